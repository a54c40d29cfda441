/*
 * Drives the model library through installs, cancellations, removals and update checks against a
 * loopback server and a temporary folder. The library works on a main loop with a manual clock, so
 * nothing is reported until a test pumps the loop, and a day passes only when a test says so.
 * Results are read back from three places: the library's states, the files with installed.json
 * beside them, and what the host and the log were told. The last tests cover the swap of the
 * rime-ice tables, including a process killed halfway, and the comparison of states and failures.
 */
#include "engines/model_library.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <mutex>

#include "core/log.h"
#include "engines/testing/model_library_fixture.h"
#include "rime/rime_schema.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using Item = ModelLibrary::Item;
using State = ModelLibrary::State;
using Failure = ModelLibrary::Failure;
using testing::sha256Hex;

// Holds a library with the world around it: disk, server, catalogue, host and clock. A test first
// puts files on the disk and listings on the server and then calls make(), because the library
// reads the disk and installed.json when it is built.
class ModelLibraryTest : public ::testing::Test {
protected:
    // The order matters: the catalogue takes its digests and sizes from the files, and the server
    // then offers those files at the catalogue's addresses. The log is shared by the whole process
    // and is emptied first, or lines of an earlier test would be counted.
    ModelLibraryTest() {
        platform::LogStore::shared().clear();
        host.where = testing::locationsUnder(root.path());
        files.rimeIce = testing::rimeIceArchive(root.path(), "pinned");
        catalogue = ModelCatalogue::decode(testing::catalogueJSON(server, files).dump());
        testing::servePinnedFiles(server, catalogue, files);
        // Answers for the upstream release API on the server's threads, so the listings and the
        // counter are used under the mutex. A path that no test has listed gets a 404, which makes
        // a failing listing the default.
        server.http().Get(R"(/api/repos/owner/.*)", [this](const httplib::Request& request, httplib::Response& r) {
            std::lock_guard lock(mutex);
            ++listingRequests;
            const std::string key = request.path + (request.has_param("per_page") ? "?per_page=10" : "");
            const auto found = listings.find(key);
            if (found == listings.end()) {
                r.status = 404;
                return;
            }
            r.set_content(found->second.dump(), "application/json");
        });
    }

    // Calling it again replaces the library over the same disk, which is how the tests play a
    // restart. The lambdas look at the catalogue when they are called, so a test may exchange it
    // after make().
    void make() {
        library = std::make_unique<ModelLibrary>(
            host, [this](Item i) { return catalogue.pinned(i); },
            [this](Item i, const platform::CancellationToken& token) {
                return catalogue.latestRelease(i, session, clock.now(), &token);
            },
            loop, session, [this](Item i) { return catalogue.unpackedLimit(i); });
        // The state is read inside the callback, so the list holds what a listener would have seen
        // at that moment.
        library->setOnChange([this](Item i) { changes.emplace_back(i, library->state(i)); });
    }

    // Runs the loop until every task, removal and check has ended.
    void settle() {
        // One pass is not enough: a worker that ends posts work to the loop, and that work may
        // start the next worker. A library that is busy with no worker running and nothing run in
        // the pass can never finish, so this fails at once instead of using up its rounds.
        for (int round = 0; round < 10000; ++round) {
            loop.waitForWorkers();
            const std::size_t ran = loop.runUntilIdle();
            if (!library->isBusy() && loop.activeWorkers() == 0) return;
            if (ran == 0 && loop.activeWorkers() == 0) {
                ADD_FAILURE() << "the library stays busy with nothing to run";
                return;
            }
        }
        ADD_FAILURE() << "the library did not settle";
    }

    // Pumps the loop until `done` holds (work arrives from the server's threads).
    void pumpUntil(const std::function<bool()>& done) {
        // For states that exist only while a transfer is running, where settle() would wait for
        // its end. The limit of 20 seconds is real time, not the manual clock's. A failed
        // assertion leaves this function only, and the calling test goes on.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            loop.runUntilIdle();
            std::this_thread::yield();
        }
        ASSERT_TRUE(done());
    }

    // The path is the whole key, including "?per_page=10" where the request has it. A listing may
    // be replaced while the server runs, hence the lock.
    void listRelease(const std::string& path, const json& body) {
        std::lock_guard lock(mutex);
        listings[path] = body;
    }
    int listingCount() {
        std::lock_guard lock(mutex);
        return listingRequests;
    }

    std::vector<std::string> downloadLines() const {
        std::vector<std::string> out;
        for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
            if (e.category == "downloads") out.push_back(e.message);
        return out;
    }

    std::vector<State> statesOf(Item item) const {
        std::vector<State> out;
        for (const auto& [i, s] : changes)
            if (i == item) out.push_back(s);
        return out;
    }

    // Reads the file anew at each call and throws when there is none, so it also proves that the
    // records were written.
    json records() const { return json::parse(platform::readFile(host.where.models / "installed.json")); }
    void touch(const fs::path& path, const std::string& bytes = "x") { platform::atomicWrite(path, bytes); }

    // An upstream release asset of the given bytes, served at a path of its own.
    json asset(const std::string& name, const std::string& bytes, const std::string& path, const char* updated) {
        // Size and digest are computed from the bytes served, so the asset passes the checks of a
        // download. The upload time is left to the caller, because an update check goes by it.
        server.serve(path, bytes);
        return {{"name", name},
                {"size", static_cast<std::int64_t>(bytes.size())},
                {"digest", "sha256:" + sha256Hex(bytes)},
                {"updated_at", updated},
                {"browser_download_url", server.url(path)}};
    }
    static json release(const std::string& tag, std::vector<json> assets) {
        return {{"tag_name", tag}, {"draft", false}, {"prerelease", false}, {"assets", assets}};
    }

    platform::testing::TemporaryFolder root{"ravo-library"};
    testing::LoopbackServer server;
    URLSession session = server.session();
    testing::ModelFiles files;
    ModelCatalogue catalogue;
    testing::ScriptedHost host;
    // The ages of releases are counted from this moment: one uploaded on 2026-11-30 is a day old,
    // one from 2026-11-17 is fourteen days old.
    platform::ManualClock clock{*parseISO8601("2026-12-01T00:00:00Z")};
    platform::MainLoop loop{clock};
    // Declared after the host, the session and the loop it was given, so it is destroyed before
    // them.
    std::unique_ptr<ModelLibrary> library;
    std::vector<std::pair<Item, State>> changes;
    std::mutex mutex;
    std::map<std::string, json> listings;
    int listingRequests = 0;
};

TEST_F(ModelLibraryTest, StartsFromWhatIsOnDiskAndTheRecordsFile) {
    touch(host.where.pellornModel());
    make();
    for (Item item : allCases<Item>())
        EXPECT_EQ(library->state(item), item == Item::pellornModel ? State::installed() : State::notInstalled());
    EXPECT_EQ(library->states().size(), 4u);
    // No record: the pinned release stands in.
    EXPECT_EQ(library->installedRecord(Item::pellornModel),
              (ModelLibrary::Installed{"pell-v3.1-small", sha256Hex(files.pellorn)}));
    EXPECT_FALSE(library->installedRecord(Item::rimeIce));
    // Building the library only reads: a record that was filled in from the catalogue is not
    // written to the disk.
    EXPECT_FALSE(fs::exists(host.where.models / "installed.json"));
}

TEST_F(ModelLibraryTest, ABrokenRecordDropsAllAndUnknownKeysSurviveRewrites) {
    touch(host.where.pellornModel());
    touch(host.where.models / "installed.json",
          R"({"pellornModel":{"version":"old","sha256":"aa"},"loanwordDictionary":{"version":"x"}})");
    // The loanword record has no digest, and that spoils the whole file: the pellorn record next
    // to it is well formed, yet its version "old" is gone and the pinned one is reported.
    make();
    EXPECT_EQ(library->installedRecord(Item::pellornModel)->version, "pell-v3.1-small");

    touch(host.where.models / "installed.json", R"({"pellornModel":{"version":"old","sha256":"aa"},"future":{"version":"1","sha256":"bb"}})");
    make();
    EXPECT_EQ(library->installedRecord(Item::pellornModel)->version, "old");
    // Any install rewrites the file. The key "future" belongs to no item and still has to come out
    // as it went in.
    library->install(Item::loanwordDictionary);
    settle();
    const json written = records();
    EXPECT_EQ(written["future"], (json{{"version", "1"}, {"sha256", "bb"}}));
    EXPECT_EQ(written["loanwordDictionary"], (json{{"version", "2026-11-28"}, {"sha256", sha256Hex(files.loanwords)}}));
}

TEST_F(ModelLibraryTest, InstallsAPinnedItemReportingEachStateOnceAndTellingTheHost) {
    make();
    library->install(Item::pellornModel);
    library->install(Item::pellornModel);  // ignored while the first runs
    // The state changes within install(), before the loop has run, so a button can follow it
    // immediately.
    EXPECT_EQ(library->state(Item::pellornModel), State::downloading(0));
    settle();
    EXPECT_EQ(platform::readFile(host.where.pellornModel()), files.pellorn);
    EXPECT_EQ(library->state(Item::pellornModel), State::installed());
    EXPECT_EQ(host.changed, std::vector<Item>{Item::pellornModel});
    const auto seen = statesOf(Item::pellornModel);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), State::downloading(0));
    EXPECT_EQ(seen.back(), State::installed());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_FALSE(seen[i] == seen[i - 1]);
    // Progress is reported in steps and not for each piece received, so the number of reports
    // stays bounded however large the file is.
    EXPECT_LE(seen.size(), 102u);
    EXPECT_EQ(records()["pellornModel"], (json{{"version", "pell-v3.1-small"}, {"sha256", sha256Hex(files.pellorn)}}));
    EXPECT_TRUE(downloadLines().empty());
    // This item follows no upstream, so its install goes straight to the pinned file.
    EXPECT_EQ(listingCount(), 0);
}

// Were the install accepted, each final state would start another download and the library would
// never settle. One final state and one word to the host show that it was refused.
TEST_F(ModelLibraryTest, AnInstallAskedFromTheFinalStatesCallbackIsIgnored) {
    make();
    int finals = 0;
    library->setOnChange([&](Item i) {
        if (library->state(i) == State::installed()) {
            ++finals;
            library->install(i);  // the finished task still counts as running
        }
    });
    library->install(Item::loanwordDictionary);
    settle();
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(library->state(Item::loanwordDictionary), State::installed());
    EXPECT_EQ(host.changed.size(), 1u);
}

// Nothing is listed, so the one request gets a 404. The install then falls back to the pinned
// release without a failed state or a line in the log.
TEST_F(ModelLibraryTest, RimeIceInstallsThePinnedTablesWhenTheListingFails) {
    make();
    library->install(Item::rimeIce);
    settle();
    ASSERT_EQ(library->state(Item::rimeIce), State::installed());
    EXPECT_EQ(listingCount(), 1);
    EXPECT_TRUE(downloadLines().empty());
    for (std::string_view t : RimeSchema::rimeIceTables)
        EXPECT_EQ(platform::readFile(host.where.rimeUser / "rime-ice" / (std::string(t) + ".dict.yaml")),
                  "# " + std::string(t) + " pinned\n");
    // The manifest names the version that went in, here the pinned one, and its presence is what
    // makes rime-ice count as installed.
    EXPECT_EQ(platform::readFile(host.where.rimeIceManifest()), RimeSchema::rimeIceManifest("2026.06.30"));
    EXPECT_FALSE(fs::exists(host.where.models / "rime-ice-install"));
    const auto seen = statesOf(Item::rimeIce);
    EXPECT_NE(std::find(seen.begin(), seen.end(), State::installing()), seen.end());
}

// The tables are checked in a working folder before the installed ones are touched. A bad archive
// therefore costs nothing but the download, and the working folder goes even when an earlier run
// had left things in it.
TEST_F(ModelLibraryTest, ARimeIceArchiveWithoutATableFailsAndLeavesTheOldInstallation) {
    touch(host.where.rimeIceManifest(), "old manifest");
    touch(host.where.rimeUser / "rime-ice/base.dict.yaml", "old base");
    touch(host.where.models / "rime-ice-install/left-over", "from an earlier run");
    // The newest upstream release lacks the table "others".
    listRelease("/api/repos/owner/rime-ice/releases?per_page=10",
                json::array({release("2026.10.01", {asset("cn_dicts.zip", testing::rimeIceArchive(root.path(), "broken", false),
                                                          "/assets/broken.zip", "2026-10-01T00:00:00Z")})}));
    make();
    library->install(Item::rimeIce);
    settle();
    const State state = library->state(Item::rimeIce);
    ASSERT_EQ(state.kind, State::Kind::failed);
    EXPECT_EQ(state.failure.kind, Failure::Kind::other);
    EXPECT_EQ(platform::readFile(host.where.rimeIceManifest()), "old manifest");
    EXPECT_EQ(platform::readFile(host.where.rimeUser / "rime-ice/base.dict.yaml"), "old base");
    EXPECT_FALSE(fs::exists(host.where.models / "rime-ice-install"));
    const auto lines = downloadLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("rimeIce failed: ", 0), 0u) << lines[0];
    // The host is told of changes to the files, and a failed install has made none.
    EXPECT_TRUE(host.changed.empty());
}

TEST_F(ModelLibraryTest, ServerStatusAndLackOfSpaceBecomeTheirFailures) {
    // Ten bytes are free, fewer than the file needs, so the install ends before there is a file at
    // its place.
    session.availableCapacity = [](const fs::path&) -> std::optional<std::int64_t> { return 10; };
    make();
    library->install(Item::loanwordDictionary);
    settle();
    EXPECT_EQ(library->state(Item::loanwordDictionary), State::failed(Failure::notEnoughSpace()));
    EXPECT_FALSE(fs::exists(host.where.loanwordDictionary()));

    session.availableCapacity = URLSession::volumeAvailableCapacity;
    // A new text gives a new digest and so a new address at the maker's server, where nothing is
    // served. The failure shown is the server's status and not a general one.
    files.grammar = "another grammar";  // the catalogue now names a file the server does not have
    catalogue = ModelCatalogue::decode(testing::catalogueJSON(server, files).dump());
    library->install(Item::grammarModel);  // primary and fallback both 404 (the fallback is the repository asset)
    settle();
    EXPECT_EQ(library->state(Item::grammarModel), State::failed(Failure::server(404)));
    EXPECT_EQ(downloadLines().back(), "grammarModel failed: The server answered with HTTP status 404.");
    EXPECT_TRUE(host.changed.empty());
    EXPECT_FALSE(library->isBusy());
}

TEST_F(ModelLibraryTest, UpdateChecksRunAtMostOnceADayAndOnlyForItemsOnDisk) {
    make();
    const auto start = clock.now();
    // With nothing on disk there is nothing to ask, but the check still counts as the day's.
    library->checkForUpdates(start);
    settle();
    EXPECT_EQ(listingCount(), 0);  // nothing on disk
    EXPECT_TRUE(changes.empty());

    touch(host.where.rimeIceManifest());
    // A day is 86400 seconds: 86399 after the last check is too early, and so is a time before it,
    // as after a clock set back. At exactly 86400 the check runs.
    library->checkForUpdates(start + std::chrono::seconds(86399));
    library->checkForUpdates(start - std::chrono::seconds(1));
    settle();
    EXPECT_EQ(listingCount(), 0);
    library->checkForUpdates(start + std::chrono::seconds(86400));
    library->checkForUpdates(start + std::chrono::seconds(200000));  // one runs already
    settle();
    EXPECT_EQ(listingCount(), 1);
}

TEST_F(ModelLibraryTest, AnUpstreamGrammarUpdateIsFoundInstalledExactlyAndReplacesTheOldFiles) {
    const std::string newer = std::string(30000, 'n');
    // Two generations of the file, one named without a digest and one with. Both have to be gone
    // after the update, or the engine would find several models.
    touch(host.where.grammarModel("wanxiang-lts-zh-hans"), "oldest");
    touch(host.where.grammarModel("wanxiang-lts-zh-hans-00000000"), "older");
    listRelease("/api/repos/owner/rime-wanxiang-data/releases/tags/LTS",
                release("LTS", {asset("wanxiang-lts-zh-hans.gram", newer, "/assets/new.gram", "2026-11-17T00:00:00Z")}));
    make();
    library->checkForUpdates(clock.now());
    settle();
    ASSERT_EQ(library->updates().count(Item::grammarModel), 1u);
    EXPECT_EQ(library->updates().at(Item::grammarModel).download.sha256, sha256Hex(newer));
    // Finding an update is reported as a change of the item even though its state stays installed.
    EXPECT_EQ(changes.size(), 1u);

    // A day later the same answer changes nothing.
    clock.advance(std::chrono::hours(24));
    // The check does run, as a day has passed, but the release it finds equals the recorded one.
    // Listeners are told of differences only.
    library->checkForUpdates(clock.now());
    settle();
    EXPECT_EQ(changes.size(), 1u);
    const int asked = listingCount();

    library->install(Item::grammarModel);
    settle();
    // Installing what the check had found makes sure that the user gets the release that was
    // offered, even if upstream has moved on since.
    EXPECT_EQ(listingCount(), asked);  // the recorded update, not a new listing
    EXPECT_EQ(library->state(Item::grammarModel), State::installed());
    EXPECT_TRUE(library->updates().empty());
    const auto models = host.where.grammarModels();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].filename(), "wanxiang-lts-zh-hans-" + sha256Hex(newer).substr(0, 8) + ".gram");
    EXPECT_EQ(platform::readFile(models[0]), newer);
    EXPECT_EQ(records()["grammarModel"], (json{{"version", "LTS"}, {"sha256", sha256Hex(newer)}}));
    EXPECT_EQ(host.changed, std::vector<Item>{Item::grammarModel});
}

// Three ways to an answer: rime-ice by the age of its listed releases, the loanword table by
// comparing its record with the pinned digest, and the pellorn model, where a missing record is
// taken for the pinned release and so offers nothing.
TEST_F(ModelLibraryTest, UpdatesFollowDigestsAgeAndListingFailures) {
    touch(host.where.rimeIceManifest());
    touch(host.where.loanwordDictionary());
    touch(host.where.pellornModel());
    // The loanword table was installed from an older pinned file; the pellorn model has no record.
    touch(host.where.models / "installed.json", json{{"loanwordDictionary", {{"version", "2025-01-01"}, {"sha256", std::string(64, 'e')}}}}.dump());
    const std::string young = "young tables", old = "old enough tables";
    listRelease("/api/repos/owner/rime-ice/releases?per_page=10",
                json::array({release("2026.11.30", {asset("cn_dicts.zip", young, "/assets/young.zip", "2026-11-30T00:00:00Z")}),
                             release("2026.11.17", {asset("cn_dicts.zip", old, "/assets/old.zip", "2026-11-17T00:00:00Z")})}));
    make();
    library->checkForUpdates(clock.now());
    settle();
    ASSERT_EQ(library->updates().count(Item::rimeIce), 1u);
    // The release of 2026.11.30 is newer but only a day old and is passed over. The one of
    // 2026.11.17, fourteen days old, is taken.
    EXPECT_EQ(library->updates().at(Item::rimeIce).version, "2026.11.17");
    ASSERT_EQ(library->updates().count(Item::loanwordDictionary), 1u);
    EXPECT_EQ(library->updates().at(Item::loanwordDictionary), catalogue.pinned(Item::loanwordDictionary));
    EXPECT_EQ(library->updates().count(Item::pellornModel), 0u);

    // The listing fails a day later: the update found before goes, with word of it.
    {
        std::lock_guard lock(mutex);
        listings.clear();
    }
    changes.clear();
    clock.advance(std::chrono::hours(24));
    library->checkForUpdates(clock.now());
    settle();
    EXPECT_EQ(library->updates().count(Item::rimeIce), 0u);
    // One change only: the loanword update rests on the catalogue, so a failed listing does not
    // touch it and nothing is said about it.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, Item::rimeIce);
}

// Adds a download that starts and then hangs, so that a test can act in the middle of it. The
// model must be larger than 70000 bytes, or the first piece would already be the whole file.
class SlowModelLibraryTest : public ModelLibraryTest {
protected:
    SlowModelLibraryTest() {
        // The neural model's address (on a hub of its own) sends a little and then waits for the gate.
        json slow = testing::catalogueJSON(server, files);
        // The address moves to a path of its own, because the base class already serves the whole
        // file at the usual one.
        slow["modelHub"] = server.url("/slowhub/");
        catalogue = ModelCatalogue::decode(slow.dump());
        const std::string url = catalogue.download(Item::pellornModel).url;
        // Cuts the address down to its path: the search for the slash begins after "://", so the
        // two slashes of the scheme are skipped.
        server.http().Get(url.substr(url.find('/', url.find("://") + 3)), [this](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(files.pellorn.size(), "application/octet-stream",
                                   [this](size_t offset, size_t, httplib::DataSink& sink) {
                                       // The first call, at offset 0, sends 70000 bytes. The
                                       // second waits for the gate and then gives up, so this
                                       // transfer never completes, whether the gate opens or not.
                                       if (offset > 0) {
                                           server.gate().wait();
                                           return false;
                                       }
                                       return sink.write(files.pellorn.data(), 70000);
                                   });
        });
    }
    void startDownloading() {
        library->install(Item::pellornModel);
        // A fraction above zero means that bytes have arrived. Before that, a cancellation would
        // only meet a request that is still being made.
        pumpUntil([&] { return library->state(Item::pellornModel).fraction > 0; });
    }
};

TEST_F(SlowModelLibraryTest, CancellingFollowsTheDiskWithoutFailureOrLog) {
    make();
    startDownloading();
    library->cancel(Item::pellornModel);
    library->install(Item::pellornModel);  // ignored: the cancelled task has not ended
    settle();
    // After a cancellation the state is read from the disk: not installed when there was no file,
    // installed further down when an earlier version is there.
    EXPECT_EQ(library->state(Item::pellornModel), State::notInstalled());
    EXPECT_TRUE(host.changed.empty());

    touch(host.where.pellornModel(), "earlier version");
    startDownloading();
    library->cancel(Item::pellornModel);
    settle();
    EXPECT_EQ(library->state(Item::pellornModel), State::installed());
    EXPECT_EQ(platform::readFile(host.where.pellornModel()), "earlier version");
    // The only word to the host comes from the second cancellation, which found a usable file. The
    // first left nothing and said nothing.
    EXPECT_EQ(host.changed, std::vector<Item>{Item::pellornModel});
    EXPECT_TRUE(downloadLines().empty());
    // The download is written to a partial file next to its goal, and that file must not outlive
    // the task.
    EXPECT_FALSE(fs::exists(host.where.models / ".pellorn.gguf.partial"));
}

TEST_F(SlowModelLibraryTest, RemovingDuringADownloadEndsNotInstalledAndRefusesInstallsMeanwhile) {
    touch(host.where.pellornModel(), "earlier version");
    make();
    startDownloading();
    // The removal cannot delete while the download may still write, so it cancels the task and
    // waits for its end. Until then the item is in neither final state and refuses installs.
    library->remove(Item::pellornModel);
    library->install(Item::pellornModel);  // ignored while the removal waits
    EXPECT_FALSE(library->state(Item::pellornModel) == State::notInstalled());
    settle();
    EXPECT_EQ(library->state(Item::pellornModel), State::notInstalled());
    EXPECT_FALSE(fs::exists(host.where.pellornModel()));
    // Told by the ending install (the earlier file was still there) and by the removal.
    EXPECT_EQ(host.changed, (std::vector<Item>{Item::pellornModel, Item::pellornModel}));
    for (const State& s : statesOf(Item::pellornModel)) EXPECT_NE(s.kind, State::Kind::failed);
    EXPECT_TRUE(downloadLines().empty());

    // The refusal ends with the removal: a new install is accepted right away.
    library->install(Item::pellornModel);
    EXPECT_EQ(library->state(Item::pellornModel), State::downloading(0));
    server.gate().open();
    library->cancel(Item::pellornModel);
    settle();
}

TEST_F(ModelLibraryTest, RemovingClearsFilesRecordAndUpdateAndTellsTheHost) {
    make();
    library->install(Item::rimeIce);
    settle();
    // The working folder belongs to installs, and a removal that cleared it could take files from
    // under one.
    touch(host.where.models / "rime-ice-install/keep", "a working folder is not the removal's");
    host.changed.clear();
    library->remove(Item::rimeIce);
    library->remove(Item::loanwordDictionary);  // not installed: still cleared and told
    settle();
    EXPECT_FALSE(fs::exists(host.where.rimeIceManifest()));
    EXPECT_FALSE(fs::exists(host.where.rimeUser / "rime-ice"));
    EXPECT_TRUE(fs::exists(host.where.models / "rime-ice-install/keep"));
    EXPECT_EQ(library->state(Item::rimeIce), State::notInstalled());
    // The last record is gone, but the file stays as an empty object.
    EXPECT_EQ(records(), json::object());
    // The host hears of a removal even when there was nothing to remove, in the order in which the
    // removals were asked for.
    EXPECT_EQ(host.changed, (std::vector<Item>{Item::rimeIce, Item::loanwordDictionary}));
}

TEST_F(ModelLibraryTest, ARemovalThatCouldNotDeleteKeepsWhatTheDiskShowsAndLogsIt) {
    // A folder with something in it where the model file should be cannot be removed as a file.
    touch(host.where.pellornModel() / "inside", "x");
    touch(host.where.models / "installed.json", json{{"pellornModel", {{"version", "v"}, {"sha256", "s"}}}}.dump());
    make();
    library->remove(Item::pellornModel);
    settle();
    // Installed means that something exists at the model's path, so the folder counts. The state
    // must not claim a removal that did not happen.
    EXPECT_EQ(library->state(Item::pellornModel), State::installed());
    EXPECT_TRUE(library->isInstalled(Item::pellornModel));
    const auto lines = downloadLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("pellornModel not removed: ", 0), 0u) << lines[0];
    // The host is told after a failed removal as well, as part of the files may be gone and it has
    // to look again.
    EXPECT_EQ(host.changed, std::vector<Item>{Item::pellornModel});
}

TEST_F(ModelLibraryTest, AFailedWriteOfTheRecordsIsLoggedAndTheInstallStillCounts) {
    // A folder at the path of installed.json makes its write fail, while the model itself can
    // still be put in place.
    touch(host.where.models / "installed.json" / "blocker", "a folder stands where the file goes");
    make();
    library->install(Item::loanwordDictionary);
    settle();
    EXPECT_EQ(library->state(Item::loanwordDictionary), State::installed());
    // The new record is kept in memory although it could not be saved.
    EXPECT_EQ(library->installedRecord(Item::loanwordDictionary)->sha256, sha256Hex(files.loanwords));
    const auto lines = downloadLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Install records not saved: ", 0), 0u) << lines[0];
}

// The name of a grammar file is built from its digest, so one with "../" in it would lead out of
// the models folder. This release comes from the callback and has not been through the catalogue's
// decoder, so the library has to check the digest itself.
TEST_F(ModelLibraryTest, AReleaseWhoseDigestIsNoShaFailsBeforeAnyFileIsNamed) {
    library = std::make_unique<ModelLibrary>(
        host, [this](Item i) { return catalogue.pinned(i); },
        [this](Item i, const platform::CancellationToken&) -> std::optional<Release> {
            Release r = catalogue.pinned(i);
            r.download.sha256 = "../../../escaped";
            return r;
        },
        loop, session);
    library->install(Item::grammarModel);
    settle();
    const State state = library->state(Item::grammarModel);
    ASSERT_EQ(state.kind, State::Kind::failed);
    EXPECT_EQ(state.failure.kind, Failure::Kind::other);
    EXPECT_FALSE(fs::exists(root / "escaped.gram"));
    EXPECT_TRUE(host.where.grammarModels().empty());
}

// The swap moves the old tables aside, brings the staged ones in and writes the manifest. When a
// step throws, it must undo the earlier ones before the error goes on to the caller, and leave no
// "previous" folder.
TEST(RimeIceSwap, PutsTheOldTablesAndManifestBackWhenTheNewOnesCannotGoIn) {
    platform::testing::TemporaryFolder root{"ravo-swap"};
    const fs::path tables = root / "Rime/rime-ice", manifest = root / "Rime/ravo_ice.dict.yaml";
    const auto prepare = [&] {
        fs::remove_all(root / "Rime");
        fs::remove_all(root / "staged");
        platform::atomicWrite(tables / "base.dict.yaml", "old base");
        platform::atomicWrite(manifest, "old manifest");
        platform::atomicWrite(root / "staged/base.dict.yaml", "new base");
    };
    // Fails for the new manifest only. Any other text is really written, so putting the old
    // manifest back is not hindered by the same error.
    const auto failingWrite = [&](const fs::path& path, std::string_view bytes) {
        if (bytes == "new manifest") throw platform::FileError(path, "Cannot write file (disk full)");
        platform::atomicWrite(path, bytes);
    };
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void(const fs::path&, std::string_view)> write;
    } cases[] = {
        {"the manifest cannot be written", [] {}, failingWrite},
        {"the staged tables are gone", [&] { fs::remove_all(root / "staged"); }, platform::atomicWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a whole old installation, as the case before it has used up or
        // removed the staged tables.
        prepare();
        c.breakIt();
        EXPECT_ANY_THROW(swapInRimeIceTables(root / "staged", tables, manifest, "new manifest", c.write));
        EXPECT_EQ(platform::readFile(tables / "base.dict.yaml"), "old base");
        EXPECT_EQ(platform::readFile(manifest), "old manifest");
        EXPECT_FALSE(fs::exists(root / "Rime/rime-ice.previous"));
    }
    prepare();
    swapInRimeIceTables(root / "staged", tables, manifest, "new manifest", platform::atomicWrite);
    EXPECT_EQ(platform::readFile(tables / "base.dict.yaml"), "new base");
    EXPECT_EQ(platform::readFile(manifest), "new manifest");
    EXPECT_FALSE(fs::exists(root / "Rime/rime-ice.previous"));

    // Tables staged on another volume are copied across.
    const fs::path shm = "/dev/shm";
    std::error_code error;
    // A rename cannot cross from one volume to another, so this part needs a second one. It is
    // skipped where /dev/shm is missing or has no more than 1 MiB free. The process id keeps runs
    // side by side apart.
    if (fs::is_directory(shm, error) && fs::space(shm, error).available > (1u << 20)) {
        const fs::path elsewhere = shm / ("ravo-swap-" + std::to_string(::getpid()));
        platform::atomicWrite(elsewhere / "base.dict.yaml", "base from elsewhere");
        swapInRimeIceTables(elsewhere, tables, manifest, "newer manifest", platform::atomicWrite);
        EXPECT_EQ(platform::readFile(tables / "base.dict.yaml"), "base from elsewhere");
        // A copy leaves its source behind, so the swap has to delete it to end as a move does.
        EXPECT_FALSE(fs::exists(elsewhere));
        fs::remove_all(elsewhere, error);
    }
}

// A crash between a file's move into place and its record's write leaves the
// old record: the update check then finds the offered file already on disk,
// mends the record and offers nothing.
TEST_F(ModelLibraryTest, AnUpdateCheckMendsARecordThatACrashLeftBehind) {
    // These bytes are the pinned file's, while the record names another digest: the file is right
    // and the record is behind.
    touch(host.where.loanwordDictionary(), files.loanwords);
    // The archive is not kept after an install, so for rime-ice the version in the manifest has to
    // show that the offered release is already there.
    touch(host.where.rimeIceManifest(), RimeSchema::rimeIceManifest("2026.11.17"));
    touch(host.where.pellornModel(), "a file of no release");
    touch(host.where.models / "installed.json",
          json{{"loanwordDictionary", {{"version", "2025-01-01"}, {"sha256", std::string(64, 'e')}}},
               {"rimeIce", {{"version", "2026.06.30"}, {"sha256", std::string(64, 'd')}}},
               {"pellornModel", {{"version", "old"}, {"sha256", std::string(64, 'c')}}}}
              .dump());
    const std::string tables = "tables of 2026.11.17";
    listRelease("/api/repos/owner/rime-ice/releases?per_page=10",
                json::array({release("2026.11.17", {asset("cn_dicts.zip", tables, "/assets/t.zip", "2026-11-17T00:00:00Z")})}));
    make();
    library->checkForUpdates(clock.now());
    settle();
    EXPECT_EQ(library->updates().count(Item::loanwordDictionary), 0u);
    EXPECT_EQ(library->updates().count(Item::rimeIce), 0u);
    EXPECT_EQ(records()["loanwordDictionary"], (json{{"version", "2026-11-28"}, {"sha256", sha256Hex(files.loanwords)}}));
    EXPECT_EQ(records()["rimeIce"], (json{{"version", "2026.11.17"}, {"sha256", sha256Hex(tables)}}));
    // A file that is not the offered one still gets its update.
    ASSERT_EQ(library->updates().count(Item::pellornModel), 1u);
    // The file matches neither its record nor the offered digest, so the record is left alone and
    // the update stands.
    EXPECT_EQ(records()["pellornModel"]["version"], "old");
}

// The swap of the rime-ice tables killed before each of its steps: the next
// start finds the old install whole (or, after the last, the new one).
TEST_F(ModelLibraryTest, AKillAtAnyStepOfTheTableSwapLeavesRimeIceInstalled) {
    const fs::path tables = host.where.rimeUser / "rime-ice", manifest = host.where.rimeIceManifest();
    // Steps 0 to 3 are reached by the swap and kill the child there. Step 4 is never reported, so
    // that child runs to the end and shows the finished swap.
    for (int step = 0; step <= 4; ++step) {
        SCOPED_TRACE(step);
        fs::remove_all(host.where.rimeUser);
        fs::remove_all(root / "staged");
        touch(tables / "base.dict.yaml", "old base");
        touch(manifest, "old manifest");
        touch(root / "staged/base.dict.yaml", "new base");
        // The kill needs a process of its own. SIGKILL cannot be caught, so no destructor or
        // handler in the child gets to tidy up, as in a real kill.
        const pid_t child = ::fork();
        if (child == 0) {
            swapInRimeIceTables(root / "staged", tables, manifest, "new manifest", platform::atomicWrite, [step](int reached) {
                if (reached == step) ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(step < 4, WIFSIGNALED(status));
        // Building the library does the repair: it finds what the swap had set aside and puts it
        // back before it reads the states.
        make();
        EXPECT_TRUE(library->isInstalled(Item::rimeIce));
        EXPECT_EQ(library->state(Item::rimeIce), State::installed());
        // Even a kill at step 3 leads back to the old installation. Tables and manifest must
        // agree, as new tables under an old manifest would be reported as the wrong version.
        const std::string expected = step < 4 ? "old" : "new";
        EXPECT_EQ(platform::readFile(manifest), expected + " manifest");
        EXPECT_EQ(platform::readFile(tables / "base.dict.yaml"), expected + " base");
        EXPECT_FALSE(fs::exists(host.where.rimeUser / "rime-ice.previous"));
        EXPECT_FALSE(fs::exists(host.where.rimeUser / "ravo_ice.dict.yaml.previous"));
    }
}

TEST_F(ModelLibraryTest, ARimeIceArchiveUnpacksNoMoreThanTheCatalogueSaysItHolds) {
    json configuration = testing::catalogueJSON(server, files);
    // 64 KiB for the whole item, far below what the five tables of the first archive hold
    // together.
    configuration["items"]["rimeIce"]["unpackedSize"] = 64 << 10;
    catalogue = ModelCatalogue::decode(configuration.dump());
    // Each archive gets an address of its own by its name, while the listing is replaced. The
    // release is thirty days old by the test's clock and so not too young to be taken.
    const auto offer = [&](const std::vector<testing::ZipEntry>& entries, const std::string& name) {
        writeZip(root / name, entries);
        const std::string archive = platform::readFile(root / name);
        listRelease("/api/repos/owner/rime-ice/releases?per_page=10",
                    json::array({release("2026.11.01", {asset("cn_dicts.zip", archive, "/assets/" + name,
                                                              "2026-11-01T00:00:00Z")})}));
        return archive;
    };
    // Tables that unpack to a megabyte each, where the catalogue says the item holds 64 KiB.
    std::vector<testing::ZipEntry> entries = {{"cn_dicts/", "", testing::ZipEntry::Kind::folder}};
    for (std::string_view table : RimeSchema::rimeIceTables)
        entries.push_back({"cn_dicts/" + std::string(table) + ".dict.yaml", std::string(1 << 16, 'x'), {}, {}, 16});
    // The archive itself is smaller than the limit, so its download gives no hint: the limit has
    // to be applied to the bytes as they are unpacked.
    EXPECT_LT(offer(entries, "bomb.zip").size(), 64u << 10);
    make();
    library->install(Item::rimeIce);
    settle();
    EXPECT_EQ(library->state(Item::rimeIce), State::failed(Failure::extraction()));
    EXPECT_FALSE(fs::exists(host.where.models / "rime-ice-install"));
    EXPECT_FALSE(library->isInstalled(Item::rimeIce));

    // What is not among the five tables is neither written nor counted.
    entries.resize(1);
    for (std::string_view table : RimeSchema::rimeIceTables)
        entries.push_back({"cn_dicts/" + std::string(table) + ".dict.yaml", "# " + std::string(table) + "\n"});
    // 64 times 65536 bytes are 4 MiB, far over the limit. The install succeeds only if this entry
    // is skipped before it is counted.
    entries.push_back({"cn_dicts/41448.dict.yaml", std::string(1 << 16, 'y'), {}, {}, 64});
    offer(entries, "extra.zip");
    make();
    library->install(Item::rimeIce);
    settle();
    EXPECT_EQ(library->state(Item::rimeIce), State::installed());
    EXPECT_FALSE(fs::exists(host.where.rimeUser / "rime-ice/41448.dict.yaml"));
}

TEST(ModelLibraryValues, StatesAndFailuresCompareByCaseAndPayload) {
    EXPECT_EQ(State::downloading(0.5), State::downloading(0.5));
    EXPECT_NE(State::downloading(0.5), State::downloading(0.25));
    // Fractions compare as plain numbers, and NaN equals nothing, not even itself.
    EXPECT_NE(State::downloading(std::nan("")), State::downloading(std::nan("")));
    EXPECT_EQ(State::failed(Failure::other("a")), State::failed(Failure::other("a")));
    EXPECT_NE(State::failed(Failure::other("a")), State::failed(Failure::other("b")));
    EXPECT_NE(State::failed(Failure::checksumMismatch()), State::failed(Failure::extraction()));
    EXPECT_NE(State::installed(), State::installing());
    struct Case {
        std::exception_ptr error;
        Failure failure;
    } cases[] = {
        {std::make_exception_ptr(DownloadError::server(503)), Failure::server(503)},
        {std::make_exception_ptr(DownloadError::checksumMismatch()), Failure::checksumMismatch()},
        {std::make_exception_ptr(DownloadError::extractionFailed()), Failure::extraction()},
        {std::make_exception_ptr(DownloadError::notEnoughSpace()), Failure::notEnoughSpace()},
        {std::make_exception_ptr(NetworkError(7, "Could not connect")), Failure::other("Could not connect")},
    };
    // Errors of a download map to the failure of the same kind. A network error has none of its
    // own and becomes "other" with its message, without its code 7.
    for (const Case& c : cases) EXPECT_EQ(Failure::from(c.error), c.failure);
}

}  // namespace
}  // namespace ravo
