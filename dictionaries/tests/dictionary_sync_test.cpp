// Stores syncing through one shared folder on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/tests/sync_fixture.h"
#include "platform/files.h"
#include "platform/notification_center.h"

namespace ravo::testing {
namespace {
namespace fs = std::filesystem;
using std::chrono::seconds;

// Three runs are enough because a run merges the others' files before it writes its own: b's file
// already holds both sets when a reads it.
TEST_F(SyncTest, TwoDevicesExchangeWordsCountsAndPins) {
    Device& a = device("a");
    Device& b = device("b");
    for (int i = 0; i < 3; ++i) a.store.learn(wordCommit("kyou", "今日"), InputMode::japanese, std::nullopt);
    ASSERT_TRUE(a.store.addUserWord("ravo", "Ravo", InputMode::english, std::nullopt));
    // Ids belong to one store and are not carried in the files, so each device looks the word up
    // in its own store.
    a.store.setPinned(true, a.word("kyou", "今日", InputMode::japanese)->id);
    for (int i = 0; i < 5; ++i) b.store.learn(wordCommit("ni", "你"), InputMode::chinese, std::nullopt);

    run(a);
    run(b);  // takes a's words and writes its own file with them
    run(a);  // takes b's

    for (Device* d : {&a, &b}) {
        const auto kyou = d->word("kyou", "今日", InputMode::japanese);
        ASSERT_TRUE(kyou);
        // Merging takes the higher count, not the sum. a reads its own 3 back from b's file and
        // stays at 3, where adding would give 6.
        EXPECT_EQ(kyou->count, 3);
        EXPECT_TRUE(kyou->pinned);
        const auto ravo = d->word("ravo", "Ravo", InputMode::english);
        ASSERT_TRUE(ravo);
        // The kind travels with the word; it decides later whether the word may be shared when
        // learned words stay at home.
        EXPECT_EQ(ravo->kind, LearnedWord::Kind::user);
        ASSERT_TRUE(d->word("ni", "你", InputMode::chinese));
        EXPECT_EQ(d->word("ni", "你", InputMode::chinese)->count, 5);
        EXPECT_FALSE(d->sync->lastError());
        EXPECT_TRUE(d->sync->lastSync());
    }

    // A higher count on one side wins on both.
    clock.advance(seconds(120));
    // b already holds 3 from the merge, so four more make 7, and a replaces its 3 with that.
    for (int i = 0; i < 4; ++i) b.store.learn(wordCommit("kyou", "今日"), InputMode::japanese, std::nullopt);
    run(b);
    run(a);
    EXPECT_EQ(a.word("kyou", "今日", InputMode::japanese)->count, 7);
}

TEST_F(SyncTest, ThreeDevicesKeepADeletedWordDeleted) {
    Device& a = device("a");
    Device& b = device("b");
    Device& c = device("c");
    a.store.learn(wordCommit("hello", "Hello"), InputMode::english, std::nullopt);
    run(a);
    run(b);
    run(c);
    ASSERT_TRUE(b.word("hello", "Hello", InputMode::english));
    ASSERT_TRUE(c.word("hello", "Hello", InputMode::english));

    // Moves the clock so that the deletion is later than the word's last use.
    clock.advance(seconds(60));
    b.store.deleteWords({b.word("hello", "Hello", InputMode::english)->id});
    // c had not written its file when b last ran, so b merges c's copy of the word for the first
    // time here, after its own deletion, and must not revive it.
    run(b);
    // a's and c's files still hold the word; neither brings it back to b.
    run(a);
    run(b);
    run(c);
    run(b);
    for (Device* d : {&a, &b, &c}) {
        EXPECT_FALSE(d->word("hello", "Hello", InputMode::english));
        // The same deletion arrives through several files but is kept once.
        EXPECT_EQ(d->store.allDeletions().size(), 1u);
    }
    // Every file now carries the tombstone and no word.
    for (Device* d : {&a, &b, &c}) {
        // Reads the exported bytes and not the store, to show that a deleted word also leaves the
        // files through which it could spread again.
        const auto contents = RavoDictionaryFile::decodeContents(platform::readFile(shared() / d->ownFile()));
        EXPECT_TRUE(contents.words.empty());
        EXPECT_EQ(contents.deletions.size(), 1u);
    }
    // Typed again after the deletion, it comes back everywhere.
    clock.advance(seconds(60));
    // This use is later than the deletion, which is what lets the word win this time.
    c.store.learn(wordCommit("hello", "Hello"), InputMode::english, std::nullopt);
    run(c);
    run(a);
    EXPECT_TRUE(a.word("hello", "Hello", InputMode::english));
}

TEST_F(SyncTest, AnUnchangedFolderIsNotDecodedAgain) {
    Device& a = device("a");
    Device& b = device("b");
    a.store.learn(wordCommit("kaze", "風"), InputMode::japanese, std::nullopt);
    run(a);
    run(b);
    ASSERT_TRUE(b.word("kaze", "風", InputMode::japanese));
    // Expiry removes it without a tombstone: decoding a's file again would bring it back.
    clock.advance(seconds(3 * 86400));
    // Returns how many words it removed; exactly one shows that the word is really gone before the
    // next run.
    ASSERT_EQ(b.store.expire(1), 1u);
    // The file gets a new modification time but the same bytes, so its digest still matches the
    // one b recorded.
    run(a);  // rewrites a's file with the same content
    int changes = 0;
    // Tied to b's store, so that a's activity cannot be counted.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        LearnedStore::didChangeNotification, &b.store, [&](const platform::Notification&) { ++changes; });
    run(b);
    // No notification shows that the run left the store alone, which the missing word by itself
    // would not prove.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(b.word("kaze", "風", InputMode::japanese));
    // Forgetting the merged files (the learned-words choice changed) merges again.
    b.store.expire(0);
    // The digests are kept in the defaults under this key; without them a's unchanged file looks
    // new at the next run.
    b.defaults.remove("SyncMergedFiles");
    run(b);
    EXPECT_TRUE(b.word("kaze", "風", InputMode::japanese));
}

TEST_F(SyncTest, DamagedAndHalfWrittenFilesMergeOnlyWholeRows) {
    Device& a = device("a");
    a.store.learn(wordCommit("yama", "山"), InputMode::japanese, std::nullopt);
    // Another device's file, cut in the middle of its second row's shown text.
    LearnedWord tree = LearnedWord::make(0, InputMode::japanese, "ki", "木", LearnedWord::Kind::user, 2, false,
                                         Date{100}, Date{200});
    LearnedWord sea = LearnedWord::make(0, InputMode::japanese, "umi", "海", LearnedWord::Kind::user, 2, false,
                                        Date{100}, Date{200}, std::string("海原"));
    // Encoding sorts by reading, so "ki" is written before "umi" although it is passed second. The
    // cut below therefore hits the "umi" row and leaves "ki" whole.
    const std::string whole = RavoDictionaryFile::encode(std::vector{sea, tree}, {});
    const std::string cut = whole.substr(0, whole.size() - 4);  // "海原" loses two bytes and the line end
    platform::atomicWrite(shared() / "OTHER.ravodict", cut);
    // The length is given because the first byte is NUL, where a plain C string would end.
    platform::atomicWrite(shared() / "JUNK.ravodict", std::string("\x00\xff\xfe garbage \x01\n\x02", 16));

    run(a);
    // Damaged content is not a failure: rows that cannot be used are dropped and the run still
    // succeeds.
    EXPECT_FALSE(a.sync->lastError());
    EXPECT_TRUE(a.word("ki", "木", InputMode::japanese));
    EXPECT_FALSE(a.word("umi", "海", InputMode::japanese));  // its row was not whole
    const auto merged = a.defaults.value("SyncMergedFiles");
    ASSERT_TRUE(merged);
    // With its digest recorded, the junk is not decoded again on each run.
    EXPECT_TRUE(merged->contains("JUNK.ravodict"));  // recorded, decoded to nothing

    // Completed later, the file has a new digest and its last row arrives whole.
    platform::atomicWrite(shared() / "OTHER.ravodict", whole);
    run(a);
    const auto umi = a.word("umi", "海", InputMode::japanese);
    ASSERT_TRUE(umi);
    // The shortened text never reached the store, so the full one has nothing to correct.
    EXPECT_EQ(umi->shown, "海原");
}

TEST_F(SyncTest, UnreadableDeviceFilesFailTheRunButTheRestIsMerged) {
    Device& a = device("a");
    Device& b = device("b");
    b.store.addUserWord("sora", "空", InputMode::japanese, std::nullopt);
    run(b);
    // Names that list as device files but cannot be read.
    fs::create_symlink(folder / "nowhere-1", shared() / "GONE-1.ravodict");
    fs::create_symlink(folder / "nowhere-2", shared() / "GONE-2.ravodict");
    run(a);
    EXPECT_TRUE(a.word("sora", "空", InputMode::japanese));
    // The run still writes its own file: others receive this device's words even while some file
    // in the folder is unreadable.
    EXPECT_TRUE(fs::exists(shared() / a.ownFile()));
    ASSERT_TRUE(a.sync->lastError());
    try {
        // An exception_ptr can be inspected only by throwing it again; an exception of another
        // type would escape and fail the test.
        std::rethrow_exception(a.sync->lastError());
    } catch (const fs::filesystem_error& e) {
        // The links have no target, yet the run reports unreadable files under this one code. It
        // names the first of them in sorted order, as a bare file name without its folder.
        EXPECT_EQ(e.code(), std::errc::permission_denied);
        EXPECT_EQ(e.path1(), "GONE-1.ravodict");
    }
    // Two unreadable files make one failed run, so the wait grows by one step and not two.
    EXPECT_EQ(a.sync->failures(), 1);
}

TEST_F(SyncTest, FailuresBackOffAndOneSuccessResetsTheInterval) {
    Device& a = device("a");
    fs::remove_all(shared());
    // The wait doubles from 300 seconds; the fifth step would be 4800 and is held at 3600.
    const double expected[] = {300, 600, 1200, 2400, 3600, 3600, 3600};
    for (double wait : expected) {
        ASSERT_TRUE(a.sync->pullIfDue());
        settle(loop);
        ASSERT_TRUE(a.sync->nextPull());
        // Exact equality works because the clock is manual and does not move while the run
        // settles.
        EXPECT_EQ(*a.sync->nextPull() - clock.now(), platform::seconds(wait));
        EXPECT_FALSE(a.sync->pullIfDue());  // not due yet
        // Advancing by exactly the wait makes the next pull due, so the due time itself counts as
        // reached.
        clock.advance(platform::seconds(wait));
    }
    EXPECT_TRUE(a.sync->lastError());
    EXPECT_FALSE(fs::exists(shared()));  // the folder is never made

    fs::create_directories(shared());
    ASSERT_TRUE(a.sync->pullIfDue());
    settle(loop);
    EXPECT_FALSE(a.sync->lastError());
    EXPECT_EQ(a.sync->failures(), 0);
    // After one success the wait is back at 300, not at the next lower step.
    EXPECT_EQ(*a.sync->nextPull() - clock.now(), platform::seconds(300));
}

TEST(SyncBackoffTest, TheWaitDoublesUpToTheCapWithoutOverflowing) {
    // The wait is 300 times 2 to the power of failures - 1, capped at 3600. The large counts probe
    // where a careless formula breaks: 64 and 65 reach the width of a 64-bit shift, 1025 passes
    // the range of a double, and the last two are the integer limits.
    const struct {
        std::int64_t failures;
        double wait;
    } cases[] = {{1, 300},   {2, 600},     {3, 1200},       {4, 2400}, {5, 3600},
                 {6, 3600},  {64, 3600},   {65, 3600},      {1025, 3600},
                 {std::numeric_limits<std::int32_t>::max(), 3600},
                 {std::numeric_limits<std::int64_t>::max(), 3600}};
    for (const auto& c : cases) EXPECT_EQ(DictionarySync::backoff(c.failures), c.wait) << c.failures;
}

TEST_F(SyncTest, ARunInProgressDeclinesASecondOne) {
    Device& a = device("a");
    auto first = a.sync->syncNow();
    // The run has started but not finished, because the loop is not driven until settle(). Both
    // calls that follow must find it in progress and start nothing.
    ASSERT_TRUE(first);
    EXPECT_FALSE(a.sync->syncNow());
    EXPECT_FALSE(a.sync->pullIfDue());
    settle(loop);
    EXPECT_TRUE(first->isFinished());
    // Declined for another reason than before: the finished run set the next pull, and the clock
    // has not moved.
    EXPECT_FALSE(a.sync->pullIfDue());  // due again in 300 seconds
}

TEST_F(SyncTest, StoreChangesAreWrittenOnceAfterTheLastOnesDelay) {
    Device& a = device("a");
    run(a);
    const fs::path own = shared() / a.ownFile();
    // The run above wrote the file; removing it makes the delayed export visible as the file's
    // return.
    fs::remove(own);
    auto first = a.sync->storeDidChange();
    loop.advance(platform::seconds(15));
    auto second = a.sync->storeDidChange();
    // A new change replaces the waiting export instead of adding a second one.
    EXPECT_TRUE(first->isCancelled());
    // With a delay of 20 seconds, the first export would have been due at 20 and the second is due
    // at 35. This reaches 34, past the first but short of the second, so the file must still be
    // missing; one more second brings it.
    loop.advance(platform::seconds(19));
    settle(loop);
    EXPECT_FALSE(fs::exists(own));
    loop.advance(platform::seconds(1));
    settle(loop);
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(second->isFinished());

    // A run cancels a pending export and writes the file itself.
    auto pending = a.sync->storeDidChange();
    run(a);
    // Otherwise the export would write the same content once more after its delay.
    EXPECT_TRUE(pending->isCancelled());
}

TEST_F(SyncTest, ChangingTheFolderDisownsTheRunInFlight) {
    Device& a = device("a");
    Device& b = device("b");
    b.store.addUserWord("tsuki", "月", InputMode::japanese, std::nullopt);
    run(b);
    const fs::path other = folder / "other";
    fs::create_directories(other);
    // Left unsettled on purpose, so that the folder changes while this run's result is still on
    // its way.
    auto old = a.sync->syncNow();
    ASSERT_TRUE(old);
    int calls = 0;
    a.sync->onChange = [&] { ++calls; };
    a.preferences.update([&](Preferences& p) { p.syncFolderPath = other.string(); });
    a.sync->preferencesDidChange();
    // The change itself is announced at once, before any run has ended.
    EXPECT_EQ(calls, 1);
    settle(loop);
    // A disowned run still finishes, so whoever holds it does not wait forever.
    EXPECT_TRUE(old->isFinished());
    EXPECT_FALSE(a.word("tsuki", "月", InputMode::japanese));  // the old run merged nothing
    EXPECT_FALSE(fs::exists(shared() / a.ownFile()));        // and wrote nothing
    EXPECT_TRUE(fs::exists(other / a.ownFile()));            // the new folder's run did
    // The second call comes from the new folder's run; the old run ends without one.
    EXPECT_EQ(calls, 2);

    // Stopping sync clears the last-synced information and starts nothing.
    a.preferences.update([&](Preferences& p) { p.syncFolderPath.reset(); });
    a.sync->preferencesDidChange();
    // The last sync described a folder that is no longer in use.
    EXPECT_FALSE(a.sync->lastSync());
    // Without a folder both calls return nothing, even when asked for directly.
    EXPECT_FALSE(a.sync->syncNow());
    EXPECT_FALSE(a.sync->storeDidChange());
}

TEST_F(SyncTest, LearnedWordsStayHomeUnlessChosen) {
    Device& a = device("a");
    Device& b = device("b");
    // Only a opts out, so the test sees both directions: what a refuses to take from b, and what
    // it leaves out of its own file.
    a.preferences.update([](Preferences& p) { p.syncLearnedWords = false; });
    a.sync->preferencesDidChange();
    settle(loop);
    a.store.learn(wordCommit("ame", "雨"), InputMode::japanese, std::nullopt);
    a.store.addUserWord("yuki", "雪", InputMode::japanese, std::nullopt);
    b.store.learn(wordCommit("hoshi", "星"), InputMode::japanese, std::nullopt);
    run(b);
    run(a);
    EXPECT_FALSE(a.word("hoshi", "星", InputMode::japanese));  // b's learned word not taken
    run(b);
    EXPECT_TRUE(b.word("yuki", "雪", InputMode::japanese));
    // b still accepts learned words, so the word is missing because a never wrote it.
    EXPECT_FALSE(b.word("ame", "雨", InputMode::japanese));

    // Choosing learned words again: due at once, every file merged anew.
    a.preferences.update([](Preferences& p) { p.syncLearnedWords = true; });
    a.sync->preferencesDidChange();
    // The clock has not moved since a's last run, so being due here comes from the changed choice
    // alone.
    ASSERT_TRUE(a.sync->pullIfDue());
    settle(loop);
    EXPECT_TRUE(a.word("hoshi", "星", InputMode::japanese));
}

TEST_F(SyncTest, TheScanSkipsWhatIsNoOtherDevicesCurrentFile) {
    Device& a = device("a");
    run(a);
    // The files below mostly share this valid content, so only a name or a date can be the reason
    // for leaving one out.
    const std::string word = RavoDictionaryFile::encode(
        std::vector{LearnedWord::make(0, InputMode::english, "x", "x", LearnedWord::Kind::user, 1, false, Date{1},
                                      Date{2})},
        {});
    platform::atomicWrite(shared() / "GOOD.ravodict", word);
    // The extension is compared with case, so this is no device file.
    platform::atomicWrite(shared() / "LOUD.RAVODICT", word);
    platform::atomicWrite(shared() / "notes.txt", word);
    // A placeholder is neither read nor listed as unreadable, so its digest is forgotten further
    // down.
    platform::atomicWrite(shared() / ".GHOST.ravodict.icloud", "");
    // What a writer leaves while it works: skipped by its name.
    platform::atomicWrite(platform::temporaryPath(shared() / "BUSY.ravodict", true), word.substr(0, 10));
    platform::atomicWrite(shared() / "OLD.ravodict", word);
    // 366 days is one day past the cutoff of 31'536'000 seconds, which is 365 days.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 366);
    fs::last_write_time(shared() / "OLD.ravodict", old);

    // The scan's cut-off runs on the real file times here.
    const auto snapshot = SyncFolder::scan(shared(), a.ownFile(), std::chrono::system_clock::now() - seconds(31'536'000));
    ASSERT_EQ(snapshot.files.size(), 1u);
    EXPECT_EQ(snapshot.files[0].name, "GOOD.ravodict");
    // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(snapshot.files[0].digest.size(), 64u);
    EXPECT_TRUE(snapshot.unreadable.empty());

    // Starts with digests for two names the snapshot does not contain. The merge must drop both
    // and add the one file it took.
    SyncFolder syncFolder(shared(), "A", a.store, {{"GHOST.ravodict", "1"}, {"OLD.ravodict", "2"}}, loop);
    EXPECT_EQ(syncFolder.merge(snapshot, true), 1);
    EXPECT_EQ(syncFolder.merged(), (std::map<std::string, std::string>{{"GOOD.ravodict", snapshot.files[0].digest}}));
    // A known digest is not merged again.
    EXPECT_EQ(syncFolder.merge(snapshot, true), 0);
}

TEST_F(SyncTest, ExportingIntoAMissingFolderFailsAndMakesNothing) {
    Device& a = device("a");
    fs::remove_all(shared());
    SyncFolder syncFolder(shared(), "A", a.store, {}, loop);
    std::exception_ptr error;
    // The callback writes to a local variable, which is still alive because settle() runs the
    // callback before the test returns.
    syncFolder.exportFile(true, [&](std::exception_ptr e) { error = e; });
    settle(loop);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    // Creating the folder would hide that the real one is gone, for instance when a drive is not
    // mounted.
    EXPECT_FALSE(fs::exists(shared()));
}

TEST_F(SyncTest, TheDeviceIdentityFollowsTheMachine) {
    Device& a = device("a");
    run(a);
    // Read after the first run, which is what creates the identity.
    const std::string id = *a.defaults.string("SyncDeviceID");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(a.defaults.string("SyncDeviceMachine"), "machine-a");
    run(a);
    // A later run on the same machine keeps the identity; a new one would leave the old file
    // behind in the folder as if it were another device's.
    EXPECT_EQ(a.defaults.string("SyncDeviceID"), id);

    // Defaults carried to another machine: a new identity with that machine's stamp.
    DictionarySync moved(a.store, a.preferences, a.defaults, loop, 20, "machine-z");
    // The same defaults under another machine's stamp. The identity names the device's file, so
    // keeping it would make two machines write the same one.
    ASSERT_TRUE(moved.syncNow());
    settle(loop);
    EXPECT_NE(a.defaults.string("SyncDeviceID"), id);
    EXPECT_EQ(a.defaults.string("SyncDeviceMachine"), "machine-z");

    // An identity without a stamp keeps itself and gains the stamp.
    a.defaults.remove("SyncDeviceMachine");
    // This is the identity the other machine's run has just made. With no stamp to contradict it,
    // a adopts it and marks it as its own.
    const std::string kept = *a.defaults.string("SyncDeviceID");
    clock.advance(seconds(300));
    ASSERT_TRUE(a.sync->syncNow());
    settle(loop);
    EXPECT_EQ(a.defaults.string("SyncDeviceID"), kept);
    EXPECT_EQ(a.defaults.string("SyncDeviceMachine"), "machine-a");
}

TEST(SyncStampTest, TheMachineIdIsHashedNeverStored) {
    platform::testing::TemporaryFolder folder("ravo-stamp");
    platform::atomicWrite(folder / "id", "0123456789abcdef\n");
    const auto stamp = DictionarySync::machineStamp(folder / "id");
    ASSERT_TRUE(stamp);
    // The length of a SHA-256 digest in hexadecimal, whatever the length of the id.
    EXPECT_EQ(stamp->size(), 64u);
    EXPECT_EQ(stamp->find("0123456789abcdef"), std::string::npos);
    platform::atomicWrite(folder / "same", "0123456789abcdef");
    // The line break at the end of the file is not part of the id, so both files give the same
    // stamp.
    EXPECT_EQ(DictionarySync::machineStamp(folder / "same"), stamp);
    platform::atomicWrite(folder / "empty", "\n");
    // Nothing is left after the line break is removed, and an empty id gives no stamp; hashing it
    // would give all such machines the same one.
    EXPECT_FALSE(DictionarySync::machineStamp(folder / "empty"));
    EXPECT_FALSE(DictionarySync::machineStamp(folder / "missing"));
    // Holds on a machine without that file too, since both sides are then empty.
    EXPECT_EQ(DictionarySync::hardwareStamp(), DictionarySync::machineStamp("/etc/machine-id"));
}

}  // namespace
}  // namespace ravo::testing
