/*
 * Installs, removes and checks for updates of optional data items, dividing the work between the
 * main loop and a worker. An install starts in Core::install, runs InstallJob on the worker, which
 * posts its progress back, and ends in finishInstall, where record, pending update and state are
 * settled together. A removal waits for a running install of the same item before it deletes
 * files. Tasks, removals and records are touched on the main loop alone; a worker gets copies of
 * the release and the folder layout. Rime-ice consists of several files, so it goes in by a chain
 * of renames, and a broken chain must be recovered before the disk is probed.
 */
#include "engines/model_library.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "downloads/downloader.h"
#include "downloads/zip_archive.h"
#include "engines/model_catalogue.h"
#include "platform/files.h"
#include "platform/json.h"
#include "rime/rime_schema.h"

namespace ravo {
namespace fs = std::filesystem;
using Item = ModelLibrary::Item;
using State = ModelLibrary::State;
using Failure = ModelLibrary::Failure;

// setState drops a state equal to the stored one, so this decides whether listeners are called.
// Only the payload of the kind counts: downloading(0.5) differs from downloading(0.6), while two
// installed states are always equal.
bool State::operator==(const State& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::downloading) return fraction == other.fraction;  // NaN != NaN
    if (kind == Kind::failed) return failure == other.failure;
    return true;
}

// Rethrowing is how the type of a stored exception is found again. The handlers go from special to
// general, so a DownloadError keeps its kind, and a server error its status, before the rest are
// reduced to text. The pointer must not be null.
Failure Failure::from(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        switch (e.kind()) {
            case DownloadError::Case::server: return server(e.status());
            case DownloadError::Case::checksumMismatch: return checksumMismatch();
            case DownloadError::Case::extractionFailed: return extraction();
            case DownloadError::Case::notEnoughSpace: return notEnoughSpace();
        }
        return other(e.what());
    } catch (const std::exception& e) {
        return other(e.what());
    } catch (...) {
        return other("Unknown error.");
    }
}

namespace {

// The error code overload does not throw for a file that cannot be deleted, so tidying up neither
// replaces an error already on its way nor fails an install whose files are in place.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void removeAllQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// A path with a trailing slash has an empty file name: "a/tables/" becomes "a/tables", and
// "a/tables" stays as it is. Without this, previousOf would put the old folder inside the tables
// folder, as "a/tables/.previous".
fs::path folderPath(const fs::path& p) { return p.has_filename() ? p : p.parent_path(); }

// One malformed entry discards the whole file, not just itself. Losing the records is bearable:
// installedRecord then answers with the pinned release for an item that is on disk.
std::map<std::string, ModelLibrary::Installed> readRecords(const fs::path& file) {
    std::map<std::string, ModelLibrary::Installed> records;
    try {
        const auto bytes = platform::readFileIfPresent(file);
        if (!bytes) return {};
        const auto document = platform::parseJSON(*bytes);
        if (!document.is_object()) return {};
        for (const auto& [key, value] : document.items()) {
            if (!value.is_object()) return {};
            const auto version = value.find("version");
            const auto sha = value.find("sha256");
            if (version == value.end() || sha == value.end() || !version->is_string() || !sha->is_string()) return {};
            records[key] = {version->get<std::string>(), sha->get<std::string>()};
        }
    } catch (const std::exception&) {
        return {};  // unreadable or not the record shape: no records
    }
    return records;
}

// The install body's file work, on the worker. `post` reaches the main loop.
struct InstallJob {
    Item item;
    Release release;
    EngineHubLocations locations;
    // Borrowed, and used until the worker ends, which can be after the library is destroyed.
    const URLSession* session;
    std::function<void(State)> report;  // posts a state to the main loop
    platform::CancellationToken cancellation;
    std::uint64_t unpackedLimit;  // what the archive may write at most

    // A normal return means that the files are in place. Every failure leaves as an exception,
    // which the worker in Core::install stores for finishInstall.
    void run() const {
        // The digest names the grammar model's file: only a well-formed one gets that far.
        if (!isSHA256Hex(release.download.sha256))
            throw std::runtime_error("The release's digest is not a SHA-256 digest.");
        const auto progress = [report = report](double f) { report(State::downloading(f)); };
        switch (item) {
            case Item::grammarModel: {
                // Listed before the download, while the folder still holds only the earlier
                // models.
                const auto previous = locations.grammarModels();
                // The first eight digits of the digest end the name, so a digest that begins
                // 0a1b2c3d gives a name ending in "-0a1b2c3d", and a new release normally lands
                // beside the old one instead of over it.
                const fs::path destination = locations.grammarModel(
                    std::string(RimeSchema::grammarLanguage) + "-" + release.download.sha256.substr(0, 8));
                Downloader::fetch(release.download, destination, *session, progress, cancellation);
                // Reached only if fetch did not throw, so a failed download leaves the earlier
                // model alone. When the same release is installed again, the destination is itself
                // in the list and must be kept.
                for (const fs::path& old : previous)
                    if (old != destination) removeQuietly(old);
                return;
            }
            case Item::pellornModel:
            case Item::loanwordDictionary: {
                // Each of these items is one file at a fixed path, so no older file under another
                // name has to be cleared away.
                const fs::path destination =
                    item == Item::pellornModel ? locations.pellornModel() : locations.loanwordDictionary();
                Downloader::fetch(release.download, destination, *session, progress, cancellation);
                return;
            }
            case Item::rimeIce: installRimeIce(progress); return;
        }
    }

    // Download, unpacking and staging all happen in a working folder, so a failure there does not
    // touch the tables in use. The folder is cleared at the start, because a killed run may have
    // left one, and again on either way out.
    void installRimeIce(const std::function<void(double)>& progress) const {
        const fs::path work = locations.models / "rime-ice-install";
        removeAllQuietly(work);
        try {
            const fs::path archive = work / "cn_dicts.zip";
            Downloader::fetch(release.download, archive, *session, progress, cancellation);
            report(State::installing());
            // Only the five tables are written, and no more of them than the item holds.
            std::set<fs::path> wanted;
            // Whole entry paths are compared: for a table named t, "cn_dicts/t.dict.yaml" is
            // unpacked, but "t.dict.yaml" at the top of the archive is not.
            for (std::string_view table : RimeSchema::rimeIceTables)
                wanted.insert(fs::path("cn_dicts") / (std::string(table) + ".dict.yaml"));
            ZipArchive::extract(archive, work / "extracted", unpackedLimit,
                                [&](const fs::path& entry) { return wanted.count(entry) != 0; });
            // The last place where a cancel takes effect. From here on the swap either completes
            // or undoes itself.
            if (cancellation.isCancelled()) throw CancellationError();
            const fs::path staged = work / "tables";
            fs::create_directories(staged);
            for (std::string_view table : RimeSchema::rimeIceTables) {
                const std::string name = std::string(table) + ".dict.yaml";
                // A table missing from the archive makes this rename throw, so an incomplete set
                // is not swapped in.
                fs::rename(work / "extracted" / "cn_dicts" / name, staged / name);
            }
            // The manifest text is made from the release's version; holdsRelease later compares
            // the file with the same text.
            swapInRimeIceTables(staged, folderPath(locations.rimeIceTables()), locations.rimeIceManifest(),
                                RimeSchema::rimeIceManifest(release.version), platform::atomicWrite);
        } catch (...) {
            removeAllQuietly(work);
            throw;
        }
        removeAllQuietly(work);
    }
};

// Whether the item's files on disk are the release's (read on a worker).
bool holdsRelease(const EngineHubLocations& locations, Item item, const Release& release) {
    const std::string& sha = release.download.sha256;
    try {
        switch (item) {
            case Item::grammarModel: {
                // The file name is cut from the digest, so a malformed one is turned away before
                // it reaches a path.
                if (!isSHA256Hex(sha)) return false;
                const fs::path file = locations.grammarModel(std::string(RimeSchema::grammarLanguage) + "-" + sha.substr(0, 8));
                // The name holds only eight digits of the digest, so the content is hashed and
                // compared in full.
                return fs::is_regular_file(file) && Downloader::sha256(file) == sha;
            }
            case Item::pellornModel: return Downloader::sha256(locations.pellornModel()) == sha;
            case Item::loanwordDictionary: return Downloader::sha256(locations.loanwordDictionary()) == sha;
            case Item::rimeIce:
                // The tables are not hashed. Their manifest is written last in a swap, so it
                // speaks for them, and a missing one does not match.
                return platform::readFileIfPresent(locations.rimeIceManifest()) ==
                       RimeSchema::rimeIceManifest(release.version);
        }
    } catch (const std::exception&) {
    }
    // Also the answer when reading threw: a file that cannot be checked is not taken for the
    // release, and the record stays as it was.
    return false;
}

// A rename, or a copy and a removal when the two lie on different volumes.
void moveItem(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) return;
    if (error != std::errc::cross_device_link) throw fs::filesystem_error("Cannot move", from, to, error);
    // A copy that fails throws before the source is removed, so the source is still whole.
    fs::copy(from, to, fs::copy_options::recursive);
    removeAllQuietly(from);
}

}  // namespace

namespace {

// Where a swap keeps the old install while it works; while either is there, a
// swap was under way.
fs::path previousOf(const fs::path& path) { return path.parent_path() / (path.filename().string() + ".previous"); }

}  // namespace

// Works only from which paths exist, so it can itself be stopped and run again. With only the
// manifest aside, the tables were not moved yet or are already back, and just the manifest has to
// return.
void recoverRimeIceSwap(const fs::path& tables, const fs::path& manifest) {
    const fs::path oldTables = previousOf(tables), oldManifest = previousOf(manifest);
    std::error_code error;
    // symlink_status looks at a link itself, so a link with a missing target still counts as
    // present.
    const bool haveOldTables = fs::exists(fs::symlink_status(oldTables, error));
    const bool haveOldManifest = fs::exists(fs::symlink_status(oldManifest, error));
    if (!haveOldTables && !haveOldManifest) return;
    if (fs::exists(fs::symlink_status(manifest, error))) {
        // The new manifest is written last: the swap was done but for tidying up.
        removeAllQuietly(oldTables);
        removeQuietly(oldManifest);
        return;
    }
    if (haveOldTables) {
        // Without a manifest, whatever lies here belongs to the unfinished swap. It has to go
        // first, since a folder cannot be renamed onto one that still has files.
        removeAllQuietly(tables);
        fs::rename(oldTables, tables, error);
        // Without its tables the old manifest stays aside: the item counts as not installed.
        if (error) return;
    }
    // Put back last, so that the manifest reappears only after the tables it describes.
    if (haveOldManifest) fs::rename(oldManifest, manifest, error);
}

// A kill just before step 3 leaves the new tables live without a manifest and the old pair aside;
// recovery then drops the new tables and restores the old pair. An exception thrown by `reached`
// is undone like a failure of the step itself.
void swapInRimeIceTables(const fs::path& staged, const fs::path& tables, const fs::path& manifest,
                         const std::string& manifestText,
                         const std::function<void(const fs::path&, std::string_view)>& write,
                         const std::function<void(int)>& reached) {
    // Every step is one rename, so a process killed at any point leaves the
    // old install aside in one piece, which recoverRimeIceSwap puts back.
    recoverRimeIceSwap(tables, manifest);
    const fs::path oldTables = previousOf(tables), oldManifest = previousOf(manifest);
    // Clears what recovery could not, because the rename in step 1 fails if the old folder is
    // there with files in it.
    removeAllQuietly(oldTables);
    removeQuietly(oldManifest);
    const auto step = [&](int n) {
        if (reached) reached(n);
    };
    std::error_code error;
    try {
        step(0);
        // On a first install there is neither a manifest nor a tables folder, so steps 0 and 1
        // move nothing.
        if (fs::exists(fs::symlink_status(manifest, error))) fs::rename(manifest, oldManifest);
        step(1);
        if (fs::exists(fs::symlink_status(tables, error))) fs::rename(tables, oldTables);
        step(2);
        // A rename does not create the parent folder, which may not exist before the first
        // install.
        fs::create_directories(tables.parent_path());
        moveItem(staged, tables);
        step(3);
        // This write commits the swap: once the manifest exists, recovery keeps the new tables and
        // deletes the old ones.
        write(manifest, manifestText);
    } catch (...) {
        recoverRimeIceSwap(tables, manifest);
        throw;
    }
    // A process killed before this leaves the old pair behind, and the next recovery finds the new
    // manifest and deletes them.
    removeAllQuietly(oldTables);
    removeQuietly(oldManifest);
}

// Lives in a shared object so that callbacks can still run after the ModelLibrary is gone.
// Install, removal and check callbacks hold it strongly, progress reports weakly, and each tests
// `alive` before it goes on to the host or a listener.
struct ModelLibrary::Core : std::enable_shared_from_this<ModelLibrary::Core> {
    Core(ModelHost& e, Pinned p, Latest l, platform::MainLoop& lp, const URLSession& s, UnpackedLimit u)
        : engines(e), pinned(std::move(p)), latest(std::move(l)), loop(lp), session(s), unpackedLimit(std::move(u)) {}

    std::map<Item, State> states;
    // Filled by consider. An install takes its release from here before it asks for a listing.
    std::map<Item, Release> updates;
    std::function<void(Item)> onChange;
    ModelHost& engines;
    Pinned pinned;
    Latest latest;
    platform::MainLoop& loop;
    const URLSession& session;
    UnpackedLimit unpackedLimit;
    struct Task {
        // Shared with the worker's cancellation token; setting it asks the install to stop, but
        // the task stays in the map until finishInstall.
        std::shared_ptr<std::atomic<bool>> cancelled;
        // Removals waiting for this task to end.
        std::vector<std::function<void()>> then;
    };
    std::map<Item, Task> tasks;
    // Marked as soon as a removal is asked for, so no install can start between the request and
    // the deletion.
    std::set<Item> removing;
    // Kept in memory only, so a newly made library may check at once.
    std::optional<platform::TimePoint> lastCheck;
    bool checking = false;
    // Keyed by the item's raw value. Keys in the file that match no item are kept and written
    // back.
    std::map<std::string, Installed> installed;
    bool alive = true;

    fs::path recordsPath() const { return engines.locations().models / std::string(recordsFile); }

    // Asks the disk each time, so files deleted by other means show here even while `states` still
    // says installed.
    bool isInstalled(Item item) const {
        const EngineHubLocations l = engines.locations();
        switch (item) {
            case Item::grammarModel: return l.hasGrammarModel();
            case Item::rimeIce: return l.hasRimeIce();
            case Item::pellornModel: return l.hasPellornModel();
            case Item::loanwordDictionary: return l.hasLoanwordDictionary();
        }
        return false;
    }

    // The state is stored before the call, so a listener that reads it back sees the new one.
    void setState(const State& state, Item item) {
        const auto found = states.find(item);
        if (found != states.end() && found->second == state) return;
        states[item] = state;
        if (onChange) onChange(item);
    }

    std::optional<Installed> installedRecord(Item item) const {
        // The disk comes first: a record whose files have gone is not reported.
        if (!isInstalled(item)) return std::nullopt;
        if (const auto found = installed.find(std::string(rawValue(item))); found != installed.end())
            return found->second;
        return Installed{pinned(item).version, pinned(item).download.sha256};
    }

    // No release means that the record is dropped. The whole map is written each time, so a save
    // that failed earlier is made good by the next one.
    void recordInstall(Item item, const std::optional<Release>& release) {
        const std::string key(rawValue(item));
        if (release) installed[key] = {release->version, release->download.sha256};
        else installed.erase(key);
        nlohmann::json document = nlohmann::json::object();
        for (const auto& [k, record] : installed) document[k] = {{"version", record.version}, {"sha256", record.sha256}};
        try {
            platform::atomicWrite(recordsPath(), document.dump());
        } catch (const std::exception& e) {
            // The records in memory stay right and are written again with the next change.
            Log::downloads().error("Install records not saved: %{public}s", e.what());
        }
    }

    // Does nothing while the item has a task or awaits removal. State and task are set before the
    // worker starts, so a second call finds them.
    void install(Item item) {
        if (tasks.count(item) != 0 || removing.count(item) != 0) return;
        setState(State::downloading(0), item);
        auto flag = std::make_shared<std::atomic<bool>>(false);
        tasks[item] = Task{flag, {}};

        // An update already offered is installed as it is, without a new listing, so the user gets
        // the release that was shown.
        const std::optional<Release> recorded =
            updates.count(item) != 0 ? std::optional<Release>(updates.at(item)) : std::nullopt;
        const Release fallback = pinned(item);
        const std::uint64_t limit =
            unpackedLimit ? unpackedLimit(item) : ModelCatalogue::defaultUnpackedLimit(fallback.download.size);
        // Taken here because the host belongs to the main thread; the worker uses this copy.
        const EngineHubLocations locations = engines.locations();
        std::weak_ptr<Core> weak = weak_from_this();
        platform::MainLoop* mainLoop = &loop;
        // Called on the worker, where it only posts. The state is set on the main loop, and
        // dropped if the library has gone.
        auto report = [weak, mainLoop, item](State state) {
            mainLoop->post([weak, item, state] {
                if (auto core = weak.lock(); core && core->alive) core->setState(state, item);
            });
        };
        struct Outcome {
            std::optional<Release> release;
            std::exception_ptr error;
        };
        auto self = shared_from_this();  // the task holds the library until it ends
        loop.runInBackground<Outcome>(
            [recorded, fallback, locations, latest = latest, session = &session, report, flag, item,
             limit](const platform::CancellationToken&) {
                // Built on the task's own flag, so that cancel, remove and the destructor all
                // reach this worker.
                const platform::CancellationToken cancellation(flag);
                Outcome outcome;
                try {
                    Release release = fallback;
                    if (recorded) {
                        release = *recorded;
                    } else {
                        try {
                            if (auto upstream = latest ? latest(item, cancellation) : std::nullopt) release = *upstream;
                        } catch (...) {
                            // No listing: the pinned release serves.
                        }
                    }
                    // A cancel during the listing may have ended in the catch above, so it is
                    // tested again before anything is downloaded.
                    if (cancellation.isCancelled()) throw CancellationError();
                    InstallJob{item, release, locations, session, report, cancellation, limit}.run();
                    outcome.release = release;
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                return outcome;
            },
            [self, item](Outcome outcome) { self->finishInstall(item, std::move(outcome.release), outcome.error); });
    }

    // Settles success, cancellation or failure on the main loop, and only then lets waiting
    // removals run. An install that succeeded despite a late cancel is recorded first and then
    // removed by the removal behind it.
    void finishInstall(Item item, std::optional<Release> release, const std::exception_ptr& error) {
        if (!alive) return;
        if (!error && release) {
            // Record and pending update change before the state, so a listener called by setState
            // finds all three in agreement.
            recordInstall(item, release);
            updates.erase(item);
            setState(State::installed(), item);
            engines.modelDidChange(item);
        } else if (isCancellation(error)) {
            // A cancelled install may leave an earlier copy in place, so the disk decides which
            // state follows.
            if (isInstalled(item)) {
                setState(State::installed(), item);
                engines.modelDidChange(item);
            } else {
                setState(State::notInstalled(), item);
            }
        } else {
            Log::downloads().error("%{public}s failed: %{public}s", rawValue(item), platform::describeError(error));
            setState(State::failed(Failure::from(error)), item);
        }
        // Moved out first, because erasing the task would destroy them, and run after it, so that
        // the item no longer has a task when its files are deleted.
        auto waiting = std::move(tasks[item].then);
        tasks.erase(item);
        for (auto& next : waiting) next();
    }

    void cancel(Item item) {
        if (const auto found = tasks.find(item); found != tasks.end()) found->second.cancelled->store(true);
    }

    // While an install runs, its worker may still be writing the very files to delete, so the
    // removal queues behind it. Otherwise it is posted to the loop rather than done here.
    void remove(Item item) {
        removing.insert(item);
        auto self = shared_from_this();
        auto removal = [self, item] { self->finishRemoval(item); };
        if (const auto found = tasks.find(item); found != tasks.end()) {
            found->second.cancelled->store(true);
            found->second.then.push_back(std::move(removal));
        } else {
            loop.post(std::move(removal));
        }
    }

    // Deletes the item's files; the first deletion that failed, if any.
    std::optional<std::string> deleteFiles(Item item) const {
        const EngineHubLocations l = engines.locations();
        std::optional<std::string> failure;
        const auto erase = [&](const fs::path& path, bool whole) {
            std::error_code error;
            if (whole) fs::remove_all(path, error);
            else fs::remove(path, error);
            // A file that is already gone counts as deleted. The first real failure is kept for
            // the log, and the remaining deletions still go ahead.
            if (error && error != std::errc::no_such_file_or_directory && !failure)
                failure = path.string() + ": " + error.message();
        };
        switch (item) {
            case Item::grammarModel:
                for (const fs::path& model : l.grammarModels()) erase(model, false);
                break;
            case Item::rimeIce:
                // The manifest goes before the tables, so a deletion cut short leaves tables
                // without a manifest, which count as not installed.
                erase(l.rimeIceManifest(), false);
                erase(folderPath(l.rimeIceTables()), true);
                break;
            case Item::pellornModel: erase(l.pellornModel(), false); break;
            case Item::loanwordDictionary: erase(l.loanwordDictionary(), false); break;
        }
        return failure;
    }

    void finishRemoval(Item item) {
        if (!alive) return;
        const auto failure = deleteFiles(item);
        const bool stillThere = isInstalled(item);
        if (failure) Log::downloads().error("%{public}s not removed: %{public}s", rawValue(item), *failure);
        // A file that could not be deleted keeps its record and its pending update.
        if (!stillThere) {
            recordInstall(item, std::nullopt);
            updates.erase(item);
        }
        // Cleared before the state is set, so a listener may start a new install straight away.
        removing.erase(item);
        setState(stillThere ? State::installed() : State::notInstalled(), item);
        engines.modelDidChange(item);
    }

    // The interval is 86400 seconds: a second call after 86399 returns at once, one after exactly
    // 86400 goes on. The time is noted at the start, so a check whose listings fail uses up the
    // interval too.
    void checkForUpdates(platform::TimePoint now) {
        if (checking) return;
        if (lastCheck && std::chrono::duration<double>(now - *lastCheck).count() < minimumCheckInterval) return;
        lastCheck = now;
        checking = true;
        auto self = shared_from_this();
        loop.post([self] { self->checkFrom(0); });
    }

    // Checks the items one after another from `index`, one at a time on a
    // worker: the listing, and the file on disk when it would be offered.
    void checkFrom(std::size_t index) {
        const auto items = allCases<Item>();
        if (!alive) return;
        for (; index < items.size(); ++index) {
            const Item item = items[index];
            if (!isInstalled(item)) continue;
            const bool upstream = ModelCatalogue::followsUpstream(item);
            // An item that does not follow upstream is compared with its pinned release and needs
            // no listing.
            const std::optional<Release> shipped = upstream ? std::nullopt : std::optional<Release>(pinned(item));
            const std::optional<Installed> record = installedRecord(item);
            auto self = shared_from_this();
            struct Answer {
                std::optional<Release> release;
                bool onDisk = false;
            };
            loop.runInBackground<Answer>(
                [latest = latest, item, upstream, shipped, record,
                 locations = engines.locations()](const platform::CancellationToken& token) {
                    Answer answer{shipped};
                    if (upstream) {
                        try {
                            if (latest) answer.release = latest(item, token);
                        } catch (...) {
                            // A failed listing is no update.
                        }
                    }
                    // A crash between a file's move into place and its record's
                    // leaves the record behind: the file itself decides.
                    if (answer.release && record && answer.release->download.sha256 != record->sha256)
                        answer.onDisk = holdsRelease(locations, item, *answer.release);
                    return answer;
                },
                [self, item, index](Answer answer) {
                    if (!self->alive) return;
                    // An install may have begun, or the files gone, while the worker was reading,
                    // so both are tested again. Correcting the record first makes consider see
                    // equal digests and offer nothing.
                    if (answer.onDisk && self->tasks.count(item) == 0 && self->isInstalled(item))
                        self->recordInstall(item, answer.release);
                    self->consider(item, answer.release);
                    self->checkFrom(index + 1);
                });
            // The callback carries on with the next index, so `checking` stays set until the last
            // item is done.
            return;
        }
        checking = false;
    }

    // No candidate, or one with the record's digest, withdraws a pending update. Digests decide,
    // not versions: the same file under a new version is not offered, a different file under the
    // same version is.
    void consider(Item item, const std::optional<Release>& candidate) {
        if (tasks.count(item) != 0) return;
        const auto record = installedRecord(item);
        if (!record) return;
        std::optional<Release> entry;
        if (candidate && candidate->download.sha256 != record->sha256) entry = candidate;
        const auto present = updates.find(item);
        // Nothing changed if there was no update and is none now, or if both are equal; listeners
        // are then left alone.
        const bool same = (present == updates.end() && !entry) ||
                          (present != updates.end() && entry && present->second == *entry);
        if (same) return;
        if (entry) updates[item] = *entry;
        else updates.erase(item);
        if (onChange) onChange(item);
    }
};

ModelLibrary::ModelLibrary(ModelHost& engines, Pinned pinned, Latest latest, platform::MainLoop& loop,
                           const URLSession& session, UnpackedLimit unpackedLimit)
    : core_(std::make_shared<Core>(engines, std::move(pinned), std::move(latest), loop, session,
                                   std::move(unpackedLimit))) {
    core_->installed = readRecords(core_->recordsPath());
    // A rime-ice install that a crash stopped: its old tables back, its working folder gone.
    const EngineHubLocations locations = engines.locations();
    // Must come before the probes below: with its manifest still aside, an old install that can be
    // restored would be shown as not installed.
    recoverRimeIceSwap(folderPath(locations.rimeIceTables()), locations.rimeIceManifest());
    removeAllQuietly(locations.models / "rime-ice-install");
    for (Item item : allCases<Item>())
        core_->states[item] = core_->isInstalled(item) ? State::installed() : State::notInstalled();
}

// Does not wait for the workers. Their callbacks keep the core alive, find `alive` false and drop
// their results.
ModelLibrary::~ModelLibrary() {
    core_->alive = false;
    for (auto& [item, task] : core_->tasks) task.cancelled->store(true);
}

const std::map<Item, State>& ModelLibrary::states() const { return core_->states; }
const std::map<Item, Release>& ModelLibrary::updates() const { return core_->updates; }
void ModelLibrary::setOnChange(std::function<void(Item)> onChange) { core_->onChange = std::move(onChange); }
bool ModelLibrary::isInstalled(Item item) const { return core_->isInstalled(item); }

State ModelLibrary::state(Item item) const {
    const auto found = core_->states.find(item);
    return found == core_->states.end() ? State::notInstalled() : found->second;
}

std::optional<ModelLibrary::Installed> ModelLibrary::installedRecord(Item item) const {
    return core_->installedRecord(item);
}

void ModelLibrary::install(Item item) { core_->install(item); }
void ModelLibrary::cancel(Item item) { core_->cancel(item); }
void ModelLibrary::remove(Item item) { core_->remove(item); }
void ModelLibrary::checkForUpdates(platform::TimePoint now) { core_->checkForUpdates(now); }

bool ModelLibrary::isBusy() const { return !core_->tasks.empty() || !core_->removing.empty() || core_->checking; }

}  // namespace ravo
