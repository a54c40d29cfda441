/*
 * Checks what opening a learned store does to the file it finds: none, an older or newer schema,
 * damage, or something that cannot be opened at all. The tests prepare the file through a separate
 * SQLite connection or plain file writes, open the store on it, and then compare what the store
 * loaded with what the file and its folder hold. Where a test plants rows in an existing store, it
 * opens once so the schema exists, closes the store, and opens again, because the rows are picked
 * up on opening. The last test instead covers how text is converted for storage.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/log.h"
#include "learning/tests/store_fixture.h"
#include "platform/files.h"
#include "platform/log.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using testing::day;

class StoreOpenTest : public testing::StoreTest {
protected:
    // The first scripts of the schema as older versions wrote them.
    void writeVersion1File() {
        // Needed because no store has been opened yet, so nothing has made the folder for the
        // connection below.
        fs::create_directories(path.parent_path());
        testing::Inspector old(path);
        // Has no shown or script column and no n-gram tables, so an open must run every later
        // script. The one row lets a test see that data survives.
        old.exec(
            "CREATE TABLE words (id INTEGER PRIMARY KEY, mode TEXT NOT NULL, reading TEXT NOT NULL, text TEXT NOT "
            "NULL, kind INTEGER NOT NULL, count INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, first_used REAL "
            "NOT NULL, last_used REAL NOT NULL, UNIQUE (mode, reading, text));"
            "CREATE TABLE events (word_id INTEGER NOT NULL REFERENCES words(id) ON DELETE CASCADE, at REAL NOT "
            "NULL);"
            "CREATE INDEX events_at ON events(at);"
            "CREATE TABLE deletions (mode TEXT NOT NULL, reading TEXT NOT NULL, text TEXT NOT NULL, kind INTEGER NOT "
            "NULL, deleted_at REAL NOT NULL, PRIMARY KEY (mode, reading, text));"
            "INSERT INTO words VALUES (1, 'chinese', 'nihao', '你好', 0, 3, 0, 100, 200);"
            "PRAGMA user_version = 1;");
    }
    // Sorted by name so that a test can compare the whole list.
    std::vector<std::string> tables() {
        return inspect().rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    }
    std::vector<std::string> damagedCopies() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path.parent_path()))
            if (e.path().filename().string().find(".damaged-") != std::string::npos)
                names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them as a list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StoreOpenTest, CreatesTheFolderAndAnEmptyVersion3Database) {
    LearnedStore& s = open();
    EXPECT_EQ(s.count(), 0u);
    EXPECT_FALSE(s.hasNGrams());
    EXPECT_EQ(inspect().number("PRAGMA user_version"), 3);
    EXPECT_EQ(tables(), (std::vector<std::string>{"deletions", "events", "ngram_events", "ngrams", "words"}));
    EXPECT_EQ(inspect().rows("SELECT name FROM pragma_table_info('words')"),
              (std::vector<std::string>{"id", "mode", "reading", "text", "kind", "count", "pinned", "first_used",
                                        "last_used", "shown", "script"}));
    // Private to its user.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreOpenTest, MigratesOlderVersionsInOneTransaction) {
    writeVersion1File();
    LearnedStore& s = open();
    EXPECT_EQ(inspect().number("PRAGMA user_version"), 3);
    // Three tables came from version 1; the migration adds ngrams and ngram_events.
    EXPECT_EQ(tables().size(), 5u);
    const auto words = s.allWords();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].shown, "你好");
    EXPECT_FALSE(words[0].script);
    EXPECT_EQ(words[0].count, 3);
    EXPECT_EQ(words[0].firstUsed, Date{100});
    // The two columns are joined by a bar, so a lone bar means both are empty in the file. The
    // store still reports the word's text as its shown form, so that fallback happens on reading
    // and is not written back.
    EXPECT_EQ(inspect().rows("SELECT shown, script FROM words"), (std::vector<std::string>{"|"}));
}

TEST_F(StoreOpenTest, FailedMigrationKeepsTheOldVersion) {
    writeVersion1File();
    // Script 3 cannot add a column that exists already.
    inspect().exec("ALTER TABLE words ADD COLUMN script TEXT; PRAGMA user_version = 2;");
    // The error reaches the caller. Had the file been set aside as damaged, the open would have
    // succeeded with a fresh version 3 file.
    EXPECT_THROW(open(), SQLiteDatabase::Error);
    EXPECT_EQ(inspect().number("PRAGMA user_version"), 2);
}

TEST_F(StoreOpenTest, NewerVersionsAreUsedAsTheyAreAndOldTombstonesPruned) {
    open();
    store->addUserWord("a", "A", InputMode::english, std::nullopt);
    // The two ages, 366 and 364 days, lie on either side of the pruning limit, so one row must go
    // and the other stay. Version 7 is stamped on an otherwise current layout.
    inspect().exec(
        "INSERT INTO deletions VALUES ('english', 'old', 'old', 0, " +
        std::to_string(now().adding(-366 * 86400.0).secondsSinceReferenceDate) +
        "), ('english', 'young', 'young', 0, " + std::to_string(now().adding(-364 * 86400.0).secondsSinceReferenceDate) +
        "); PRAGMA user_version = 7;");
    store.reset();
    // The log is shared by the whole process; clearing it ensures that the message found below
    // comes from the next open.
    platform::LogStore::shared().clear();
    LearnedStore& s = open();
    EXPECT_EQ(inspect().number("PRAGMA user_version"), 7);
    EXPECT_EQ(s.count(), 1u);
    const auto deletions = s.allDeletions();
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].reading, "young");
    bool logged = false;
    for (const auto& entry : platform::LogStore::shared().entries(Log::subsystem))
        logged = logged || entry.message == "Learned store from a newer Ravo (schema 7), used as it is";
    EXPECT_TRUE(logged);
}

TEST_F(StoreOpenTest, SetsDamagedFilesAsideWithoutOverwritingEarlierCopies) {
    fs::create_directories(path.parent_path());
    const std::string junk(10000, 'j');
    platform::atomicWrite(path, junk);
    platform::atomicWrite(fs::path(path.string() + "-wal"), "wal");
    // 4 h 54 min 8.75 s into the day becomes T045408 in the copy's name: the fraction is dropped,
    // not rounded up.
    clock.set(day(12, 21).adding(4 * 3600 + 54 * 60 + 8.75).timePoint());
    LearnedStore& s = open();
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(inspect().number("PRAGMA user_version"), 3);
    const std::string stamp = "learned.sqlite.damaged-2026-12-21T045408";
    // The companion files take the same stamp, with their own suffix after it, so a copy and its
    // log stay together. A -shm copy is expected although the test wrote none.
    EXPECT_EQ(damagedCopies(), (std::vector<std::string>{stamp, stamp + "-shm", stamp + "-wal"}));
    EXPECT_EQ(platform::readFile(path.parent_path() / stamp), junk);
    EXPECT_EQ(platform::readFile(path.parent_path() / (stamp + "-wal")), "wal");

    // Damaged again within the same second: the first copy stays.
    store.reset();
    // Closes the inspecting connection too, so nothing still has the old database open when its
    // file is replaced.
    inspector.reset();
    // The content differs from the first junk, so the last check can tell whether the first copy
    // was overwritten.
    platform::atomicWrite(path, "junk again, a little different" + junk);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    open();
    // The clock has not moved, so the stamp is the same and the new copy gets -2. It sorts before
    // -shm because digits come before letters.
    EXPECT_EQ(damagedCopies(), (std::vector<std::string>{stamp, stamp + "-2", stamp + "-shm", stamp + "-wal"}));
    EXPECT_EQ(platform::readFile(path.parent_path() / stamp), junk);
}

TEST_F(StoreOpenTest, NegativeVersionsAreSetAsideLikeDamage) {
    fs::create_directories(path.parent_path());
    // A well-formed database, so only its version can cause the rejection. The temporary
    // connection closes at the end of this statement, before the store opens.
    testing::Inspector(path).exec("CREATE TABLE other (x); PRAGMA user_version = -4;");
    open();
    EXPECT_EQ(damagedCopies().size(), 1u);
    EXPECT_EQ(inspect().number("PRAGMA user_version"), 3);
}

TEST_F(StoreOpenTest, OtherOpenFailuresEndCreation) {
    fs::create_directories(path);  // a folder where the file should be
    EXPECT_THROW(open(), SQLiteDatabase::Error);
    // The folder stays where it is: this failure is reported, not treated as damage.
    EXPECT_TRUE(damagedCopies().empty());
}

TEST_F(StoreOpenTest, LoadingSkipsUnknownRowsAndReadsEmptyColumnsAsAbsent) {
    open();
    store.reset();
    // Row 1 has an unknown mode and row 2 an unknown kind, so both are skipped. Row 3 has an
    // unknown script, which costs it the script but not the word. Of the deletions, the first
    // fails on its mode and the second on its kind, which leaves one.
    inspect().exec(
        "INSERT INTO words (id, mode, reading, text, kind, count, pinned, first_used, last_used, shown, script) "
        "VALUES (1, 'korean', 'an', '안', 0, 1, 0, 1, 1, '', ''),"
        "       (2, 'japanese', 'かな', '仮名', 2, 1, 0, 1, 1, '', ''),"
        "       (3, 'chinese', 'xian', '先', 0, 1, 1, 1, 5, '', 'cyrillic'),"
        "       (4, 'chinese', 'xian', '西安', 1, 2, 0, 1, 4, '西安市', 'traditional');"
        "INSERT INTO deletions VALUES ('klingon', 'a', 'a', 0, 1e9), ('english', 'b', 'b', 5, 1e9),"
        "       ('english', 'c', 'c', 1, 1e9);");
    LearnedStore& s = open();
    EXPECT_EQ(s.count(), 2u);
    const auto xian = s.allWords(InputMode::chinese);
    ASSERT_EQ(xian.size(), 2u);
    // Row 3 comes first; it is both pinned and the more recently used. Its empty shown column
    // falls back to the text.
    EXPECT_EQ(xian[0].shown, "先");
    EXPECT_FALSE(xian[0].script);
    EXPECT_TRUE(xian[0].pinned);
    EXPECT_EQ(xian[1].shown, "西安市");
    EXPECT_EQ(xian[1].script, ChineseScript::traditional);
    EXPECT_EQ(xian[1].kind, LearnedWord::Kind::user);
    ASSERT_EQ(s.allDeletions().size(), 1u);
    EXPECT_EQ(s.allDeletions()[0].kind, LearnedWord::Kind::user);
}

TEST_F(StoreOpenTest, StoredTextIsSimplifiedOnlyForChineseWithAConverter) {
    LearnedStore& s = open();
    EXPECT_EQ(s.storedText("中國", InputMode::chinese), "中國");
    auto forms = std::make_shared<testing::FakeChineseForms>();
    s.setChineseForms(forms);
    EXPECT_EQ(s.storedText("中國", InputMode::chinese), "中国");
    EXPECT_EQ(s.storedText("中國", InputMode::japanese), "中國");
    // A converter that is present but unavailable leaves the text as it was, just like having
    // none.
    forms->available = false;
    EXPECT_EQ(s.storedText("中國", InputMode::chinese), "中國");
    // Held weakly: gone with its owner.
    forms->available = true;
    // The converter is available again at this point, so unchanged text below can only mean that
    // it is gone. A store that shared ownership would still convert.
    forms.reset();
    EXPECT_EQ(s.storedText("中國", InputMode::chinese), "中國");
}

}  // namespace
}  // namespace ravo
