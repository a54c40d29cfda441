/*
 * Keeps the learned store and a sync folder in step. A full run reads the folder, merges what it
 * found and then writes this device's file; a change in the store only schedules a delayed write.
 * Writes are chained through lastWrite_, so one starts only after the one before has finished.
 * Asynchronous callbacks test alive_ before they touch a member, and those that record results
 * also compare generation_, which moves on when the folder changes, so late results of an old
 * folder are dropped.
 */
#include "dictionaries/dictionary_sync.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/log.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/uuid.h"

namespace ravo {
namespace fs = std::filesystem;

namespace {
// Fixed for good: a new prefix would give every device a new identity once.
constexpr std::string_view stampPrefix = "ravo-sync:";
// The build stops if an edit changes the prefix's length.
static_assert(stampPrefix.size() == 10);

}  // namespace

// Only the first call has an effect, so a task ended early by its replacement can be finished
// again by its own late callback. The flag is set and the list moved out before the waiters run:
// one that calls whenFinished again runs its work at once instead of growing the list being
// walked.
void DictionarySync::Task::finish(std::exception_ptr error) const {
    if (state_->finished) return;
    state_->finished = true;
    state_->error = std::move(error);
    auto waiters = std::move(state_->waiters);
    for (auto& work : waiters) work();
}

void DictionarySync::Task::whenFinished(std::function<void()> work) const {
    if (state_->finished) {
        work();
        return;
    }
    state_->waiters.push_back(std::move(work));
}

// Marks the shared state and stops the timer, but does not finish the task; waiters hear nothing
// until finish is called.
void DictionarySync::Task::cancel() const {
    state_->cancelled = true;
    state_->timer.cancel();
}

std::optional<std::string> DictionarySync::machineStamp(const fs::path& machineIDFile) {
    std::optional<std::string> id;
    try {
        // A machine id is 33 bytes; the file is the system's, so read as any outside file.
        id = platform::readRegularFileIfPresent(machineIDFile, 4096);
    } catch (const std::exception&) {
        // A failed read counts as having no machine id, which currentDeviceID can work with.
        return std::nullopt;
    }
    if (!id) return std::nullopt;
    while (!id->empty() && std::isspace(static_cast<unsigned char>(id->back()))) id->pop_back();
    // Hashing an empty id would give every machine with a blank file the same stamp.
    if (id->empty()) return std::nullopt;
    return platform::sha256Hex(std::string(stampPrefix) + *id);
}

const std::optional<std::string>& DictionarySync::hardwareStamp() {
    static const std::optional<std::string> stamp = machineStamp("/etc/machine-id");
    return stamp;
}

// With p for pullInterval, 0 or 1 failures give p, 2 give 2p and 4 give 8p, as long as that is
// below the cap. The final min cuts a last doubling that overshoots.
double DictionarySync::backoff(std::int64_t failures) {
    // Doubling stops at the cap, so no count of failures can overflow it.
    double wait = pullInterval;
    for (std::int64_t n = 1; n < failures && wait < maximumBackoff; ++n) wait *= 2;
    return std::min(wait, maximumBackoff);
}

DictionarySync::DictionarySync(LearnedStore& store, PreferencesStore& preferences, platform::UserDefaults& defaults,
                               platform::MainLoop& loop, double exportDelay, std::optional<std::string> machine)
    : store_(store), preferences_(preferences), defaults_(defaults), loop_(loop), exportDelay_(exportDelay),
      machine_(std::move(machine)) {
    // The starting values that preferencesDidChange compares against. Construction itself starts
    // no sync.
    const Preferences current = preferences_.preferences();
    syncedFolder_ = current.syncFolderPath;
    syncedLearned_ = current.syncLearnedWords;
}

DictionarySync::~DictionarySync() {
    if (pendingExport_) pendingExport_->cancel();
}

std::optional<fs::path> DictionarySync::folder() const {
    const auto path = preferences_.preferences().syncFolderPath;
    if (!path) return std::nullopt;
    // Appending an empty path adds a trailing separator: /home/sync becomes /home/sync/.
    return fs::path(*path) / "";
}

std::optional<Date> DictionarySync::lastSync() const {
    const auto value = defaults_.number(std::string(lastDateKey));
    if (!value) return std::nullopt;
    return Date{*value};
}

// Keeps the stored identity unless its machine stamp differs from this machine's, as when settings
// were copied to a second computer; two devices would otherwise share one identity. A stored id
// without a stamp is adopted by this machine, and an unknown machine keeps what is stored.
std::string DictionarySync::currentDeviceID() {
    const std::string idKey(deviceIDKey), machineKey(deviceMachineKey);
    if (const auto stored = defaults_.string(idKey)) {
        const auto storedMachine = defaults_.string(machineKey);
        if (!storedMachine) {
            if (machine_) defaults_.set(machineKey, *machine_);
            return *stored;
        }
        if (!machine_ || *machine_ == *storedMachine) return *stored;
    }
    // No identity, or one carried over from another machine.
    const std::string id = platform::makeUUID();
    defaults_.set(idKey, id);
    // A stamp left over from before must not stay beside the new id, or a later start that knows
    // its machine could see a mismatch and replace the id.
    if (machine_)
        defaults_.set(machineKey, *machine_);
    else
        defaults_.remove(machineKey);
    return id;
}

std::shared_ptr<SyncFolder> DictionarySync::makeFolder() {
    const auto url = folder();
    if (!url) return nullptr;
    std::map<std::string, std::string> merged;
    if (const auto stored = defaults_.value(std::string(mergedFilesKey)); stored && stored->is_object()) {
        for (const auto& [name, digest] : stored->items()) {
            // One value of the wrong type discards the whole record, and the folder starts with no
            // merged files.
            if (!digest.is_string()) {
                merged.clear();
                break;
            }
            merged[name] = digest.get<std::string>();
        }
    }
    return std::make_shared<SyncFolder>(*url, currentDeviceID(), store_, std::move(merged), loop_);
}

// Starts a run unless one is under way or no folder is set; both cases give nullopt. The steps run
// as callbacks, so the returned task is how a caller learns of the end.
std::optional<DictionarySync::Task> DictionarySync::syncNow() {
    if (running_) return std::nullopt;
    auto folder = makeFolder();
    if (!folder) return std::nullopt;
    // Fixed for this run's merge. The write reads the preference again when it starts.
    const bool includeLearned = preferences_.preferences().syncLearnedWords;
    const std::uint64_t generation = generation_;
    Task task;
    running_ = task;
    std::weak_ptr<int> alive = alive_;
    folder->read([this, alive, folder, includeLearned, generation, task](SyncFolder::ReadResult read) {
        // alive comes first, since generation_ belongs to an object that may be gone. running_ is
        // left alone because after a reset it may already hold a newer run.
        if (alive.expired() || generation != generation_) return task.finish();
        std::exception_ptr error = read.error;
        if (!error) {
            try {
                folder->merge(read.snapshot, includeLearned);
                // Saved only once the merge has returned, so a merge that throws leaves the
                // earlier record in place.
                defaults_.set(std::string(mergedFilesKey), nlohmann::json(folder->merged()));
                // Raised last, so one unreadable file does not hold back the others, yet the run
                // still counts as failed and is tried again.
                if (!read.snapshot.unreadable.empty())
                    throw fs::filesystem_error("A device file could not be read", read.snapshot.unreadable.front(),
                                               std::make_error_code(std::errc::permission_denied));
            } catch (...) {
                error = std::current_exception();
            }
        }
        // This run writes the device file itself.
        if (pendingExport_) {
            pendingExport_->cancel();
            pendingExport_->finish();
            pendingExport_.reset();
        }
        // Runs even when reading or merging failed, so this device's words still go out. If both
        // halves fail, the earlier error is the one reported.
        write(folder, [this, alive, generation, task, error](std::exception_ptr writeError) {
            if (!alive.expired() && generation == generation_) {
                if (error)
                    recordFailure(error);
                else if (writeError)
                    recordFailure(writeError);
                else
                    recordSuccess();
                // Cleared before the task finishes, so a waiter may call syncNow and get a new
                // run.
                running_.reset();
            }
            task.finish(error ? error : writeError);
        });
    });
    return task;
}

// Becomes lastWrite_ at once, before it has started: of three writes A, B and C, B waits for A and
// C for B. A failed write also finishes its task, so it does not block the next. Both branches
// post to the loop, so the export never starts inside the caller's own call.
void DictionarySync::write(std::shared_ptr<SyncFolder> folder, std::function<void(std::exception_ptr)> done) {
    const std::optional<Task> predecessor = lastWrite_;
    Task task;
    lastWrite_ = task;
    std::weak_ptr<int> alive = alive_;
    auto start = [this, alive, folder, task, done = std::move(done)] {
        if (alive.expired()) return task.finish();
        folder->exportFile(preferences_.preferences().syncLearnedWords,
                           [task, done](std::exception_ptr error) {
                               // Releases the next write before `done` runs; that write is only
                               // posted, so `done` still comes first.
                               task.finish(error);
                               done(error);
                           });
    };
    if (predecessor)
        predecessor->whenFinished([this, alive, start] {
            if (!alive.expired()) loop_.post(start);
        });
    else
        loop_.post(std::move(start));
}

void DictionarySync::recordSuccess() {
    const platform::TimePoint now = loop_.clock().now();
    try {
        defaults_.set(std::string(lastDateKey), Date::from(now).secondsSinceReferenceDate);
    } catch (const std::exception& e) {
        // The words are already synced, so a date that cannot be saved is logged and the run still
        // counts as a success.
        Log::sync().error("Sync date not saved: %{public}s", e.what());
    }
    failures_ = 0;
    nextPull_ = platform::saturatingAdd(now, platform::seconds(pullInterval));
    lastError_ = nullptr;
    changed();
}

void DictionarySync::recordFailure(std::exception_ptr error) {
    Log::sync().error("Sync failed: %{public}s", platform::describeError(error));
    // Stops at the maximum instead of overflowing. Counting before the backoff makes the first
    // failure wait one pullInterval and the second twice that.
    if (failures_ < std::numeric_limits<std::int64_t>::max()) ++failures_;
    nextPull_ = platform::saturatingAdd(loop_.clock().now(), platform::seconds(backoff(failures_)));
    lastError_ = std::move(error);
    changed();
}

void DictionarySync::changed() const {
    if (onChange) onChange();
}

std::optional<DictionarySync::Task> DictionarySync::pullIfDue() {
    if (!folder()) return std::nullopt;
    // An empty nextPull_ means a pull is due now. A direct syncNow does not look at this time.
    if (nextPull_ && loop_.clock().now() < *nextPull_) return std::nullopt;
    return syncNow();
}

// Gathers bursts of changes: each call replaces the waiting export and starts the delay anew. With
// a delay of 5 seconds, changes at 0 and 3 seconds lead to one write, at 8.
std::optional<DictionarySync::Task> DictionarySync::storeDidChange() {
    if (!folder()) return std::nullopt;
    if (pendingExport_) {
        pendingExport_->cancel();
        pendingExport_->finish();
    }
    const std::uint64_t generation = generation_;
    Task task;
    pendingExport_ = task;
    std::weak_ptr<int> alive = alive_;
    // The timer lives in the state that copies of the task share, so cancelling through
    // pendingExport_ reaches it.
    task.state_->timer = loop_.postAfter(platform::seconds(exportDelay_), [this, alive, generation, task] {
        if (alive.expired() || task.isCancelled()) return task.finish();
        auto folder = makeFolder();
        if (!folder) return task.finish();
        write(folder, [this, alive, generation, task](std::exception_ptr error) {
            // Only a failure is recorded. A successful export has pulled nothing, so the last sync
            // date and the failure count stay as they are.
            if (!alive.expired() && error && generation == generation_) recordFailure(error);
            task.finish(error);
        });
    });
    return task;
}

void DictionarySync::preferencesDidChange() {
    const Preferences current = preferences_.preferences();
    if (current.syncFolderPath != syncedFolder_) {
        syncedFolder_ = current.syncFolderPath;
        // Updated along with the folder, so the same switch is not taken for a second change at
        // the next call.
        syncedLearned_ = current.syncLearnedWords;
        resetState();
        changed();
        syncNow();
        return;
    }
    if (current.syncLearnedWords == syncedLearned_) return;
    syncedLearned_ = current.syncLearnedWords;
    // The record comes from merges under the old setting, so it is dropped and a pull becomes due.
    // Only the export is scheduled here; the pull waits for pullIfDue.
    defaults_.remove(std::string(mergedFilesKey));
    nextPull_.reset();
    storeDidChange();
}

void DictionarySync::resetState() {
    // Makes callbacks still in flight stale, which is why running_ can be cleared while an old
    // read goes on. lastWrite_ is kept, so a write to the new folder still waits for one to the
    // old.
    ++generation_;
    running_.reset();
    if (pendingExport_) {
        pendingExport_->cancel();
        pendingExport_->finish();
        pendingExport_.reset();
    }
    defaults_.remove(std::string(lastDateKey));
    defaults_.remove(std::string(mergedFilesKey));
    nextPull_.reset();
    failures_ = 0;
    lastError_ = nullptr;
}

}  // namespace ravo
