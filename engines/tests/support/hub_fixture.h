/*
 * Runs a real engine hub inside one gtest fixture, with time, deployments and loads under the
 * test's control. A test may open a store, then calls start, which builds the hub from backends
 * that count their calls and report to the fixture's fields. Deployments wait until the test ends
 * them through the runtime pointer, while settle and advance drain the loop and the workers so
 * that checks see finished work.
 */
#pragma once
// A hub on a manual clock over a scripted librime, the real Japanese engine
// on the shipped dictionary with scripted background loads, folders in a
// temporary place, and the log read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "engines/engine_hub.h"
#include "engines/tests/support/scripted_runtime.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::test {

inline std::filesystem::path resources() { return RAVO_RESOURCE_DIR; }
inline std::filesystem::path engineSharedData() { return RAVO_RIME_ENGINE_SHARED; }

// The engine tests' sample Rime data, the shipped lexicon, writable folders under `root`.
inline EngineHub::Locations testLocations(const std::filesystem::path& root) {
    EngineHub::Locations locations;
    locations.rimeShared = engineSharedData();
    locations.rimeUser = root / "Rime";
    locations.duskell = root / "Duskell";
    locations.models = root / "Models";
    locations.lexicon = resources() / "Lexicon";
    return locations;
}

class HubFixture : public ::testing::Test {
protected:
    // The log store is shared by the whole process, so entries from earlier tests would otherwise
    // show up in logLines and logged.
    HubFixture() { platform::LogStore::shared().clear(); }
    // The hub goes first, then the work it left behind is drained while the loop, the counters and
    // the other fields that the callbacks reach through this still exist.
    ~HubFixture() override {
        hub.reset();
        settle();
    }

    // A store in the temporary folder (before `start`).
    void openStore() {
        // The hub is handed this pointer in start, so a store opened later would not reach it;
        // without this call it gets null.
        store = std::make_shared<LearnedStore>(root / "learned.sqlite", std::nullopt, clock);
    }

    void start(Preferences preferences = {}) {
        EngineHub::Backends backends;
        backends.makeChineseRuntime = [this](const EngineHub::Locations&, platform::MainLoop&) {
            auto made = std::make_unique<ScriptedChineseRuntime>();
            // The fixture keeps a plain pointer while ownership passes to the caller, so it must
            // not be used once the hub has let the runtime go.
            runtime = made.get();
            return made;
        };
        backends.loadMemoryDictionary = [this] {
            ++dictionaryLoads;
            std::promise<DuskellEngine::MemoryDictionary> promise;
            // The value is set before the future is returned, so the load is already complete when
            // the hub receives it.
            promise.set_value({kanakanji::DicdataStore::withDefaultDictionary(false)});
            return promise.get_future();
        };
        backends.loadPellorn = [this](std::filesystem::path model, std::filesystem::path) {
            ++pellornLoads;
            std::promise<std::optional<DuskellEngine::PellornConverter>> promise;
            // Read when the load is requested, so a test must clear the flag before that; a failed
            // load yields nullopt, not an exception.
            if (pellornLoadsSucceed)
                promise.set_value(DuskellEngine::PellornConverter{
                    std::make_shared<kanakanji::KanaKanjiConverter>(kanakanji::DicdataStore::withDefaultDictionary(false)),
                    model});
            else
                promise.set_value(std::nullopt);
            return promise.get_future();
        };
        hub = EngineHub::make(locations, std::move(preferences), store, "test", std::chrono::seconds(2), loop,
                              std::move(backends));
        hub->setOnEngineReady([this](InputMode mode) { ready.push_back(mode); });
        hub->setOnChineseStatusChange([this] { ++statusChanges; });
    }

    // Runs the loop and the background work until neither has anything left.
    void settle() {
        // Workers and loop tasks can start one another, so a single pass isn't enough: it ends
        // only when a pass ran no task and no worker is active.
        for (;;) {
            loop.waitForWorkers();
            if (loop.runUntilIdle() == 0 && loop.activeWorkers() == 0) return;
        }
    }
    void advance(double seconds) {
        // Pending work is drained before the clock moves, so that it still sees the old time; the
        // second drain handles what the move set off.
        settle();
        loop.advance(platform::seconds(seconds));
        settle();
    }
    // Deploys the wanted schema through the scripted runtime.
    void deploy() {
        hub->prepare(InputMode::chinese);
        settle();
        // Guards succeed, which takes the front of the queue without checking it. A failure here
        // returns from deploy only, so the calling test carries on.
        ASSERT_FALSE(runtime->running.empty());
        runtime->succeed();
        settle();
    }

    std::vector<std::string> logLines(platform::LogLevel level) const {
        std::vector<std::string> lines;
        for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
            if (e.category == "engines" && e.level == level) lines.push_back(e.message);
        return lines;
    }
    // Matches the start of a message and counts every level, unlike logLines.
    int logged(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
            if (e.category == "engines" && e.message.starts_with(prefix)) ++n;
        return n;
    }
    void touch(const std::filesystem::path& path) { platform::atomicWrite(path, "x"); }

    // Declaration order matters: locations is built from root, and loop from clock, so each must
    // follow what it uses.
    platform::testing::TemporaryFolder root;
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    EngineHub::Locations locations = testLocations(root.path());
    std::shared_ptr<LearnedStore> store;
    std::shared_ptr<EngineHub> hub;
    ScriptedChineseRuntime* runtime = nullptr;
    std::vector<InputMode> ready;
    int statusChanges = 0;
    int dictionaryLoads = 0;
    int pellornLoads = 0;
    bool pellornLoadsSucceed = true;
};

}  // namespace ravo::test
