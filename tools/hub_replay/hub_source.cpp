#include "tools/hub_replay/hub_source.h"

#include <chrono>
#include <thread>

#include "engines/engine_hub.h"
#include "platform/testing/temporary_folder.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

// What one replay's hub owns; the store goes after the hub.
struct Hub {
    platform::testing::TemporaryFolder folder{"ravo-replay-hub"};
    std::shared_ptr<LearnedStore> store;
    std::shared_ptr<EngineHub> hub;
};

// librime deploys on its own thread: the loop's clock moves on in the steps
// librime is polled at, with a moment of real time between them.
void settle(Hub& h, platform::MainLoop& loop) {
    bool done = false;
    h.hub->waitUntilReady([&] {
        h.hub->waitForLearnedWords([&] { h.hub->waitForJapaneseDictionary([&] { done = true; }); });
    });
    while (!done) {
        loop.waitForWorkers();
        loop.runUntilIdle();
        if (done) break;
        loop.advance(RimeRuntime::pollInterval);
        // Half the polling step in real time: the transcript's clock stays near real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

void addHubSource(HubData data) {
    EngineKinds::shared().addSource(
        "hub", [data](const std::vector<std::string>&, platform::MainLoop& loop,
                      const Preferences& preferences) -> std::optional<EngineSourceSetup> {
            auto h = std::make_shared<Hub>();
            EngineHub::Locations locations;
            locations.rimeShared = data.rimeShared;
            locations.rimeUser = h->folder / "Rime";
            locations.duskell = h->folder / "Duskell";
            locations.models = h->folder / "Models";
            locations.lexicon = data.lexicon;
            locations.languageModels = data.languageModels;
            try {
                h->store = std::make_shared<LearnedStore>(h->folder / "learned.sqlite", std::nullopt, loop.clock());
            } catch (const std::exception&) {
                return std::nullopt;
            }
            h->hub = EngineHub::make(locations, preferences, h->store, "replay", std::chrono::seconds(2), loop);
            EngineSourceSetup setup;
            // The source keeps the rest of the replay's hub alive.
            setup.source = std::shared_ptr<EngineSource>(h, h->hub.get());
            setup.store = std::shared_ptr<LearnedStoreInterface>(h, h->store.get());
            setup.settle = [h, &loop] { settle(*h, loop); };
            setup.apply = [h](const Preferences& p) { h->hub->apply(p); };
            setup.addWord = [h](InputMode mode, const std::string& reading, const std::string& text) {
                h->store->addUserWord(reading, text, mode,
                                      mode == InputMode::chinese ? std::optional(ChineseScript::simplified)
                                                                 : std::nullopt);
            };
            return setup;
        });
}

}  // namespace ravo::replay
