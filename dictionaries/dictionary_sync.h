#pragma once
// When this device's learned words are exchanged through the sync folder:
// pulls (read, merge, write) on request, when due (every 300 seconds, backing
// off after failures up to 3600) and when the folder changes; this device's
// file 20 seconds after the last store change. Each run uses a fresh
// SyncFolder. Confined to the main loop; results of work started for an
// earlier folder are dropped by generation number.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/computed_candidates/date.h"
#include "core/preferences_store.h"
#include "dictionaries/sync_folder.h"
#include "learning/learned_store.h"
#include "platform/main_loop.h"
#include "platform/user_defaults.h"

namespace ravo {

class DictionarySync {
public:
    static constexpr double pullInterval = 300;     // seconds
    static constexpr double maximumBackoff = 3600;  // seconds
    static constexpr std::string_view deviceIDKey = "SyncDeviceID";
    static constexpr std::string_view deviceMachineKey = "SyncDeviceMachine";
    static constexpr std::string_view lastDateKey = "SyncLastDate";
    static constexpr std::string_view mergedFilesKey = "SyncMergedFiles";

    // A run or an export in flight.
    class Task {
    public:
        bool isFinished() const { return state_->finished; }
        bool isCancelled() const { return state_->cancelled; }

    private:
        friend class DictionarySync;
        struct State {
            bool finished = false;
            bool cancelled = false;
            platform::Cancellable timer;
            std::exception_ptr error;
            std::vector<std::function<void()>> waiters;
        };
        Task() : state_(std::make_shared<State>()) {}
        void finish(std::exception_ptr error = nullptr) const;
        void whenFinished(std::function<void()> work) const;
        void cancel() const;
        std::shared_ptr<State> state_;
    };

    // This device's stamp: the SHA-256 of /etc/machine-id behind a fixed
    // prefix, computed once; none when there is no machine id.
    static const std::optional<std::string>& hardwareStamp();
    static std::optional<std::string> machineStamp(const std::filesystem::path& machineIDFile);
    // The wait after the n-th failure in a row: 300 × 2^(n−1) seconds, at most 3600.
    static double backoff(std::int64_t failures);

    // The store, preferences, defaults and loop outlive the controller; "now"
    // and the export delay run on the loop's clock.
    DictionarySync(LearnedStore& store, PreferencesStore& preferences, platform::UserDefaults& defaults,
                   platform::MainLoop& loop, double exportDelay, std::optional<std::string> machine);
    ~DictionarySync();
    DictionarySync(const DictionarySync&) = delete;
    DictionarySync& operator=(const DictionarySync&) = delete;

    std::optional<std::filesystem::path> folder() const;
    std::optional<Date> lastSync() const;
    std::exception_ptr lastError() const { return lastError_; }
    std::optional<platform::TimePoint> nextPull() const { return nextPull_; }
    std::int64_t failures() const { return failures_; }
    std::function<void()> onChange;

    std::optional<Task> syncNow();
    std::optional<Task> pullIfDue();
    std::optional<Task> storeDidChange();
    void preferencesDidChange();

private:
    std::string currentDeviceID();
    std::shared_ptr<SyncFolder> makeFolder();
    void write(std::shared_ptr<SyncFolder> folder, std::function<void(std::exception_ptr)> done);
    void recordSuccess();
    void recordFailure(std::exception_ptr error);
    void resetState();
    void changed() const;

    LearnedStore& store_;
    PreferencesStore& preferences_;
    platform::UserDefaults& defaults_;
    platform::MainLoop& loop_;
    std::optional<platform::TimePoint> nextPull_;
    std::int64_t failures_ = 0;
    std::optional<Task> running_;
    std::uint64_t generation_ = 0;
    std::optional<Task> pendingExport_;
    std::optional<Task> lastWrite_;
    std::optional<std::string> syncedFolder_;
    bool syncedLearned_ = false;
    double exportDelay_;
    std::optional<std::string> machine_;
    std::exception_ptr lastError_;
    // Work posted to the loop holds this weakly, so it stops with the controller.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ravo
