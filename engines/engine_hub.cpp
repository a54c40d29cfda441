/*
 * Builds the hub, hands out an engine per input mode and lets callers wait for background work.
 * The factory fills in missing backends, constructs the hub, then registers it with the store and
 * schedules the first learned-words update. Requests for Chinese also stamp the time and a counter
 * that tell when the engine was last wanted. Waits are chained through task fields and hold the
 * hub weakly, so a pending wait does not keep it alive.
 */
#include "engines/engine_hub.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "platform/process_memory.h"

namespace ravo {

EngineHub::Backends EngineHub::defaultBackends() {
    Backends b;
    b.makeChineseRuntime = [](const Locations& locations, platform::MainLoop& loop) {
        return std::make_unique<RimeChineseRuntime>(RimeRuntime::Directories{locations.rimeShared, locations.rimeUser},
                                                    loop);
    };
    b.makeJapanese = [](const DuskellEngine::Configuration& configuration) {
        return std::make_shared<DuskellEngine>(configuration);
    };
    b.loadMemoryDictionary = [] { return DuskellEngine::loadMemoryDictionary(); };
    b.loadPellorn = [](std::filesystem::path model, std::filesystem::path folder) {
        return DuskellEngine::loadPellorn(std::move(model), std::move(folder));
    };
    return b;
}

std::shared_ptr<EngineHub> EngineHub::make(Locations locations, Preferences preferences,
                                           std::shared_ptr<LearnedStore> store, std::string version,
                                           platform::Duration chineseWordsDelay, platform::MainLoop& loop,
                                           Backends backends) {
    const Backends defaults = defaultBackends();
    // Each slot is filled on its own: a caller that scripts only makeJapanese still gets librime
    // and the default loaders.
    if (!backends.makeChineseRuntime) backends.makeChineseRuntime = defaults.makeChineseRuntime;
    if (!backends.makeJapanese) backends.makeJapanese = defaults.makeJapanese;
    if (!backends.loadMemoryDictionary) backends.loadMemoryDictionary = defaults.loadMemoryDictionary;
    if (!backends.loadPellorn) backends.loadPellorn = defaults.loadPellorn;
    // The constructor is private, so make_shared cannot reach it. Registration needs a shared_ptr
    // to the hub, which is why it comes after construction and not inside the constructor.
    std::shared_ptr<EngineHub> hub(new EngineHub(std::move(locations), std::move(preferences), std::move(store),
                                                 std::move(version), chineseWordsDelay, loop, std::move(backends)));
    if (hub->store_) hub->store_->setChineseForms(hub);
    hub->scheduleChineseWordsUpdate();
    return hub;
}

EngineHub::EngineHub(Locations locations, Preferences preferences, std::shared_ptr<LearnedStore> store,
                     std::string version, platform::Duration chineseWordsDelay, platform::MainLoop& loop,
                     Backends backends)
    : loop_(loop),
      backends_(std::move(backends)),
      locations_(std::move(locations)),
      version_(std::move(version)),
      store_(std::move(store)),
      preferences_(std::move(preferences)),
      chineseWordsDelay_(chineseWordsDelay),
      chineseScript_(preferences_.chineseScript) {
    // Uses the members, since the parameters of the same kind have been moved from by now.
    runtime_ = backends_.makeChineseRuntime(locations_, loop_);
}

EngineHub::~EngineHub() {
    // Engines hold the runtime: they go first.
    chinese_.reset();
    japanese_.reset();
}

std::shared_ptr<CompositionEngine> EngineHub::engine(InputMode mode) {
    // The start reads the personal n-grams on a worker; no conversion runs without them.
    if (mode != InputMode::english && preferences_.learnsPhrases && store_ && store_->loadingNGrams())
        store_->waitForNGrams();
    switch (mode) {
        case InputMode::chinese:
            // Asked for when a composition begins: a reload of the user dictionary waits for a pause.
            chineseLastBusy_ = now();
            ++chineseRequests_;
            return chineseEngine();
        case InputMode::japanese: return japaneseEngine();
        case InputMode::english: return nullptr;
    }
    return nullptr;
}

// Readies a mode ahead of use. Unlike engine(), it leaves the busy time and request count alone,
// so readying does not pass for a composition. English needs nothing.
void EngineHub::prepare(InputMode mode) {
    if (mode == InputMode::chinese) prepareChinese();
    else if (mode == InputMode::japanese) japaneseEngine();
}

void EngineHub::waitUntilReady(std::function<void()> done) {
    prepareChinese();
    awaitPreparation(std::move(done));
}

void EngineHub::awaitPreparation(std::function<void()> done) { awaitTask(&EngineHub::preparing_, std::move(done)); }

// Takes a pointer to the member rather than a task, so that each round reads the field afresh.
// With no task or a finished one, `done` runs at once, before this returns.
void EngineHub::awaitTask(HubTask EngineHub::*field, std::function<void()> done) {
    const HubTask& task = this->*field;
    if (!task.isValid() || task.isDone()) return done();
    // The field may name a newer task by the time this one ends: that one is waited for too.
    std::weak_ptr<EngineHub> self = weak();
    task.whenDone([self, field, done = std::move(done)]() mutable {
        if (auto hub = self.lock()) hub->awaitTask(field, std::move(done));
        else done();
    });
}

// Whole seconds keep one decimal, others lose their trailing zeros: 5 s gives "5.0 seconds", 250
// ms goes from "0.250000000" to "0.25 seconds".
std::string EngineHub::durationText(platform::Duration duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    char buffer[64];
    if (seconds == std::floor(seconds) && std::fabs(seconds) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.1f seconds", seconds);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.9f", seconds);
    std::string text = buffer;
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    return text + " seconds";
}

std::optional<std::string> EngineHub::chineseErrorDescription() const {
    if (!chineseError_) return std::nullopt;
    // An exception_ptr shows its content only when rethrown and caught.
    try {
        std::rethrow_exception(chineseError_);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

}  // namespace ravo

namespace ravo {

void EngineHub::releaseFreedMemory() {
    // Neither callback captures the hub, so the work may end after it. The bool only gives the
    // task a result to pass on.
    loop_.runInBackground<bool>(
        [](const platform::CancellationToken&) {
            platform::releaseFreedMemory();
            return true;
        },
        [](bool) {});
}

}  // namespace ravo
