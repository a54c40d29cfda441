// A writer process that dies in the middle of a transaction loses nothing it
// committed and leaves nothing half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "learning/tests/store_fixture.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using Kind = LearnedWord::Kind;

constexpr int diedInside = 42;

// Ends the process the moment the store converts the text "die", which
// happens inside the store's write transactions.
class DyingForms : public ChineseForms {
public:
    std::optional<std::string> simplified(std::string_view text) override {
        if (text == "die") ::_exit(diedInside);
        return std::string(text);
    }
    std::optional<std::string> text(std::string_view text, ChineseScript) override { return std::string(text); }
};

class StoreCrashTest : public testing::StoreTest {
protected:
    // Runs `work` on a store of the same file in a child process; returns its exit status.
    int inChild(const std::function<void(LearnedStore&)>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                LearnedStore s(path, testing::syllabary(), clock);
                auto forms = std::make_shared<DyingForms>();
                s.setChineseForms(forms);
                work(s);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }
    // Runs `work` on a store of the file in a child process, which tells of its
    // progress one byte at a time; kills it once `wanted` bytes came. Returns
    // the child's status and the bytes that came.
    std::pair<int, int> killedAfter(int wanted, const std::function<void(LearnedStore&, const std::function<bool()>&)>& work) {
        int progress[2];
        if (::pipe(progress) != 0) return {0, 0};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(progress[0]);
            LearnedStore s(path, std::nullopt, clock);
            work(s, [&] {
                const char done = 1;
                return ::write(progress[1], &done, 1) == 1;
            });
            ::_exit(1);
        }
        ::close(progress[1]);
        int came = 0;
        char byte;
        while (came < wanted && ::read(progress[0], &byte, 1) == 1) ++came;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        return {status, came};
    }
    void expectHealthy() {
        SQLiteDatabase database(path);
        EXPECT_NO_THROW(database.quickCheck());
        EXPECT_EQ(inspect().rows("PRAGMA foreign_key_check"), std::vector<std::string>{});
    }
    static Commit chinese(std::vector<Commit::Clause> clauses) {
        std::string text, reading;
        for (const auto& c : clauses) {
            text += c.text;
            reading += c.reading;
        }
        return Commit(text, reading, std::move(clauses), false);
    }
};

TEST_F(StoreCrashTest, DyingWhileLearningKeepsEveryCommittedLearning) {
    open();
    store.reset();
    const int status = inChild([](LearnedStore& s) {
        for (int i = 0; i < 20; ++i) s.learn(chinese({{"ni", "你"}, {"hao", "好"}}), InputMode::chinese, std::nullopt);
        // The first clause is written, then the process dies before COMMIT.
        s.learn(chinese({{"ma", "吗"}, {"si", "die"}}), InputMode::chinese, std::nullopt);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), diedInside);
    expectHealthy();
    LearnedStore& s = open();
    EXPECT_EQ(s.lookup("ni", InputMode::chinese).at(0).count, 20);
    EXPECT_EQ(s.lookup("hao", InputMode::chinese).at(0).count, 20);
    EXPECT_TRUE(s.lookup("ma", InputMode::chinese).empty());
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), 40);
    // The file takes new writes.
    EXPECT_TRUE(s.learn(chinese({{"ma", "吗"}}), InputMode::chinese, std::nullopt));
}

TEST_F(StoreCrashTest, DyingInAMergeOrAnImportBatchLeavesEarlierTransactions) {
    open();
    store.reset();
    const auto merged = [](const std::string& r, const std::string& t) {
        return LearnedWord::make(0, InputMode::chinese, r, t, Kind::user, 3, true, Date{1}, Date{2});
    };
    const int status = inChild([&](LearnedStore& s) {
        s.merge({merged("a", "阿"), merged("b", "不")});
        platform::MainLoop loop(clock);
        std::vector<LearnedStore::ImportEntry> entries;
        for (int i = 0; i < 2000; ++i) entries.push_back({"w", "字" + std::to_string(i), InputMode::chinese});
        entries.push_back({"x", "die", InputMode::chinese});  // in the second batch
        s.importUserWords(entries, loop, [](LearnedStore::BatchResult) {});
        loop.runUntilIdle();
        s.merge({merged("c", "从"), merged("d", "die")});
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), diedInside);
    expectHealthy();
    LearnedStore& s = open();
    EXPECT_TRUE(s.contains("a", "阿", InputMode::chinese));
    EXPECT_TRUE(s.lookup("a", InputMode::chinese).at(0).pinned);
    EXPECT_EQ(s.lookup("w", InputMode::chinese).size(), 2000u);
    EXPECT_FALSE(s.contains("c", "从", InputMode::chinese));
    EXPECT_EQ(s.count(), 2002u);
}

TEST_F(StoreCrashTest, AWriterKilledAtAnyMomentLeavesAConsistentFile) {
    open();
    store.reset();
    const auto [status, committed] = killedAfter(60, [](LearnedStore& s, const std::function<bool()>& tell) {
        for (int i = 0; i < 100000; ++i) {
            Commit c("字" + std::to_string(i), "zi" + std::to_string(i), {}, true);
            c.context = "前文";
            s.learn(c, InputMode::chinese, std::nullopt);
            // Told once its COMMIT is written; the next learning's may be cut anywhere.
            s.waitForWrites();
            if (!tell()) break;
        }
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(committed, 60);
    expectHealthy();
    LearnedStore& s = open();
    EXPECT_GE(s.count(), 60u);
    // Every word, event and n-gram came from whole learnings.
    const auto words = static_cast<std::int64_t>(s.count());
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), words);
    EXPECT_EQ(inspect().number("SELECT SUM(count) FROM words"), words);
    EXPECT_EQ(inspect().number("SELECT count FROM ngrams WHERE gram = '文字'"), words);
}

// Commits are written to the log, unsynced, on a thread of their own, and
// checkpoints on another: a process killed after its commits were written
// keeps every one of them, written back or still only in the log, and keeps an undo.
TEST_F(StoreCrashTest, AKilledProcessKeepsEveryCommitThatWasWrittenAndEveryUndo) {
    open();
    store.reset();
    const fs::path file = path;
    const auto [status, told] = killedAfter(1, [file](LearnedStore& s, const std::function<bool()>& tell) {
        const auto commit = [](const std::string& text, const std::string& reading) {
            Commit c(text, reading, {{reading, text}}, true);
            c.context = "前文";
            return c;
        };
        const auto smallFile = fs::file_size(file);
        for (int i = 0; i < 400; ++i)
            s.learn(commit("字" + std::to_string(i), "zi" + std::to_string(i)), InputMode::chinese, std::nullopt);
        // The log has been written back into the file at least once.
        for (int wait = 0; wait < 1000 && fs::file_size(file) <= smallFile; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fs::file_size(file) <= smallFile) return;
        s.learn(commit("撤", "che"), InputMode::chinese, std::nullopt);
        s.unlearn(commit("撤", "che"), InputMode::chinese);
        s.learn(commit("留", "liu"), InputMode::chinese, std::nullopt);
        s.waitForWrites();
        if (tell())
            while (true) ::pause();
    });
    ASSERT_EQ(told, 1);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The process left its log for the next opening to recover.
    EXPECT_GT(fs::file_size(path.string() + "-wal"), 0u);
    expectHealthy();
    LearnedStore& s = open();
    EXPECT_EQ(s.count(), 401u);
    EXPECT_TRUE(s.contains("zi399", "字399", InputMode::chinese));
    EXPECT_TRUE(s.contains("liu", "留", InputMode::chinese));
    EXPECT_FALSE(s.contains("che", "撤", InputMode::chinese));
    const auto deletions = s.allDeletions();
    EXPECT_TRUE(std::any_of(deletions.begin(), deletions.end(), [](const WordDeletion& d) { return d.text == "撤"; }));
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), 401);
}

}  // namespace
}  // namespace ravo
