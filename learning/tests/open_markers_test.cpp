// The whole-file check of the store runs after some process left it open
// (killed, crashed) and is skipped after clean closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "learning/open_markers.h"
#include "learning/tests/store_fixture.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;

// Looks for the trace that tells the tests whether the whole-file check ran and found damage: an
// entry with ".damaged-" in its name. The folder must exist, as the iterator throws otherwise.
bool setAside(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos) return true;
    return false;
}

// Counts by name alone, so a planted marker of a wrong shape counts like a real one.
std::size_t markers(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".open-") != std::string::npos) ++n;
    return n;
}

class OpenMarkersTest : public testing::StoreTest {
protected:
    // With close the store's destructor runs, with quickExit only handlers registered for
    // quick_exit do, and with kill nothing in the process runs.
    enum class End { close, quickExit, kill };

    // A child process opens the store, learns a word and ends as told.
    void childOpens(End end) {
        const pid_t child = ::fork();
        if (child == 0) {
            {
                // The inner block ends the store's life before _exit, which would run no
                // destructor.
                LearnedStore s(path, testing::syllabary(), clock);
                s.learn(word("ni", "你"), InputMode::chinese, std::nullopt);
                s.waitForWrites();
                if (end == End::kill) ::raise(SIGKILL);
                // As the program leaves: its objects not torn down.
                if (end == End::quickExit) std::quick_exit(0);
            }
            ::_exit(0);
        }
        int status = 0;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (end == End::kill) {
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }

    // Garbles the words table's unique index, which opening the store never
    // reads: only the whole-file check finds it.
    void damageIndex() {
        int page = 0, size = 0;
        {
            testing::Inspector raw(path);
            // Moves the log's pages into the main file, so that no newer copy in the log hides the
            // page overwritten below.
            raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            page = std::stoi(raw.rows("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'words' AND type = 'index'")
                                 .at(0));
            size = std::stoi(raw.rows("PRAGMA page_size").at(0));
        }
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Pages are numbered from 1: with 4096-byte pages, page 5 starts at byte 16384. Exactly
        // one page is overwritten, and the file keeps its length.
        file.seekp(static_cast<std::streamoff>(page - 1) * size);
        const std::string junk(static_cast<std::size_t>(size), '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
};

TEST_F(OpenMarkersTest, TheCheckRunsOnlyAfterAnOpenThatDidNotEnd) {
    struct Case {
        End end;
        bool checked;
    } const cases[] = {{End::close, false}, {End::quickExit, false}, {End::kill, true}};
    for (const auto& c : cases) {
        // Each case needs a new folder, so the fixture's steps are run by hand. The runner's own
        // TearDown afterwards finds nothing left to reset.
        SetUp();
        // This process has no store open here, so the fork carries no SQLite connection into the
        // child.
        childOpens(c.end);
        damageIndex();
        open();
        EXPECT_EQ(setAside(path.parent_path()), c.checked) << static_cast<int>(c.end);
        store.reset();
        // After the kill case this also shows that the dead process's marker was cleared.
        EXPECT_EQ(markers(path.parent_path()), 0u);
        TearDown();
    }
}

TEST_F(OpenMarkersTest, AnOpenOfAProcessStillRunningIsNotTakenForACrash) {
    fs::create_directories(path.parent_path());
    // The child writes to ready once its marker exists, then blocks on hold, which keeps it alive
    // while the parent looks.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        {
            OpenMarkers mine(path);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(hold[0], &byte, 1);
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    {
        OpenMarkers second(path);
        EXPECT_FALSE(second.uncleanBefore());
        EXPECT_EQ(markers(path.parent_path()), 2u);
    }
    // Only the second object's marker went; the running child's is left alone.
    EXPECT_EQ(markers(path.parent_path()), 1u);
    ASSERT_EQ(::write(hold[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(markers(path.parent_path()), 0u);
    OpenMarkers after(path);
    EXPECT_FALSE(after.uncleanBefore());
}

TEST_F(OpenMarkersTest, AMarkerOfAReusedOrForeignShapeCountsAsUnclean) {
    // SetUp only names this folder, and an ofstream creates no directories.
    fs::create_directories(path.parent_path());
    const std::string name = path.filename().string();
    // This very process's pid under another start time: a pid reused after a crash.
    std::ofstream(path.parent_path() / (name + ".open-" + std::to_string(::getpid()) + "-7")) << "another boot 1\n";
    {
        OpenMarkers markers(path);
        EXPECT_TRUE(markers.uncleanBefore());
    }
    std::ofstream(path.parent_path() / (name + ".open-junk")) << "x";
    OpenMarkers again(path);
    EXPECT_TRUE(again.uncleanBefore());
    // Both planted files would match the count, so 1 means they are gone and one marker of an open
    // remains.
    EXPECT_EQ(markers(path.parent_path()), 1u);
}

}  // namespace
}  // namespace ravo
