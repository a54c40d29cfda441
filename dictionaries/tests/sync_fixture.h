/*
 * Lets a test play several machines within one process. The test adds them with SyncTest::device,
 * puts words in their stores, for example with wordCommit, and calls run for one device at a time.
 * Each run starts a sync and drives the loop, which all devices share, until nothing is left to
 * do.
 */
#pragma once
// Devices that sync through one temporary folder on a manual clock: each its
// own learned store (a real SQLite file), user defaults and preferences.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dictionaries/dictionary_sync.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::testing {

// Takes the reading first, like the other helpers here, while Commit wants the text first.
inline Commit wordCommit(const std::string& reading, const std::string& text) {
    return Commit(text, reading, {}, true);
}

// Runs posted work and waits for workers until nothing is left.
inline void settle(platform::MainLoop& loop) {
    // One pass is not enough: a finished worker may post work, and posted work may start a worker.
    // The loop ends after a round that ran nothing and left no worker active.
    for (;;) {
        loop.waitForWorkers();
        if (loop.runUntilIdle() == 0 && loop.activeWorkers() == 0) return;
    }
}

struct Device {
    Device(const std::filesystem::path& home, const std::filesystem::path& shared, platform::MainLoop& loop,
           std::string machine)
        : defaults("sync", home),
          preferences(defaults, {"en"}),
          store(home / "learned.sqlite", std::nullopt, loop.clock()) {
        // Set before the sync object is made, so it finds the folder and the switch for learned
        // words in place from the start.
        preferences.update([&](Preferences& p) {
            p.syncFolderPath = shared.string();
            p.syncLearnedWords = true;
        });
        sync = std::make_unique<DictionarySync>(store, preferences, defaults, loop, 20, std::move(machine));
    }
    std::optional<LearnedWord> word(const std::string& reading, const std::string& text, InputMode mode) const {
        for (const LearnedWord& w : store.allWords(mode))
            if (w.reading == reading && w.text == text) return w;
        return std::nullopt;
    }
    // Call it once the device has its "SyncDeviceID" in the defaults, because the optional is
    // dereferenced as it is.
    std::string ownFile() const { return *defaults.string("SyncDeviceID") + ".ravodict"; }

    platform::UserDefaults defaults;
    PreferencesStore preferences;
    LearnedStore store;
    // Declared last, so it is destroyed before the store, preferences and defaults it was given.
    std::unique_ptr<DictionarySync> sync;
};

class SyncTest : public ::testing::Test {
protected:
    SyncTest() : loop(clock) { std::filesystem::create_directories(shared()); }
    std::filesystem::path shared() const { return folder / "shared"; }
    Device& device(const std::string& name) {
        // Held by pointer so that the references handed out earlier stay valid when the vector
        // grows.
        devices.push_back(std::make_unique<Device>(folder / name, shared(), loop, "machine-" + name));
        return *devices.back();
    }
    // One complete run of the device, waited for.
    void run(Device& d) {
        auto task = d.sync->syncNow();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(task);
        settle(loop);
        ASSERT_TRUE(task->isFinished());
    }

    platform::testing::TemporaryFolder folder{"ravo-sync"};
    platform::ManualClock clock;
    platform::MainLoop loop;
    // Declared after the loop, clock and folder, so the devices go first and the databases are
    // closed before their folder goes.
    std::vector<std::unique_ptr<Device>> devices;
};

}  // namespace ravo::testing
