// Two processes over one learned store (the engine and the settings window):
// what one commits, the other takes up when it looks, and its own commits
// never make it read the file again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "learning/tests/failing_log.h"
#include "learning/tests/store_fixture.h"

namespace ravo {
namespace {

class StoreOfTwoProcesses : public testing::StoreTest {};

TEST_F(StoreOfTwoProcesses, WhatTheOtherCommittedIsReadOnceAndAnnounced) {
    open();
    LearnedStore window(path, testing::syllabary(), clock);
    EXPECT_FALSE(store->followOtherConnections());
    ASSERT_TRUE(window.addUserWord("bei jing", "北京", InputMode::chinese, std::nullopt));
    EXPECT_TRUE(store->lookup("beijing", InputMode::chinese).empty());  // not before it looks
    EXPECT_TRUE(store->followOtherConnections());
    EXPECT_EQ(changes, 1);
    auto found = store->lookup("beijing", InputMode::chinese);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "北京");
    EXPECT_FALSE(store->followOtherConnections());
    EXPECT_EQ(changes, 1);
    // Its own commits are its own.
    ASSERT_TRUE(store->learn(word("ni hao", "你好"), InputMode::chinese, std::nullopt));
    store->waitForWrites();  // written, so the look below sees its version
    const int afterLearning = changes;
    EXPECT_FALSE(store->followOtherConnections());
    EXPECT_EQ(changes, afterLearning);
    // A deletion in the other, and the n-grams of both, come back the same way.
    EXPECT_TRUE(window.followOtherConnections());
    ASSERT_EQ(window.lookup("nihao", InputMode::chinese).size(), 1u);
    window.deleteWords({found[0].id});
    EXPECT_TRUE(store->followOtherConnections());
    EXPECT_TRUE(store->lookup("beijing", InputMode::chinese).empty());
    EXPECT_EQ(store->allWords().size(), window.allWords().size());
}

// The engine looks before every key: while its own learning's COMMIT is held
// up by the disk, the look neither waits for it nor misses what the other
// process committed before it; the first look after it is written takes that up.
TEST_F(StoreOfTwoProcesses, ALookDuringItsOwnCommitWaitsForNothingAndMissesNothing) {
    testing::FailingLog log;
    open();
    {
        LearnedStore window(path, testing::syllabary(), clock);
        ASSERT_TRUE(window.addUserWord("bei jing", "北京", InputMode::chinese, std::nullopt));
        log.hold();
        ASSERT_TRUE(store->learn(word("ni hao", "你好"), InputMode::chinese, std::nullopt));
        log.waitForHeldWrite();
        EXPECT_FALSE(store->followOtherConnections());
        EXPECT_EQ(log.heldWrites(), 1);  // still under way: the look did not wait for it
        EXPECT_TRUE(store->lookup("beijing", InputMode::chinese).empty());
        log.release();
        store->waitForWrites();
        EXPECT_TRUE(store->followOtherConnections());
        EXPECT_EQ(store->lookup("beijing", InputMode::chinese).size(), 1u);
        EXPECT_EQ(store->lookup("nihao", InputMode::chinese).size(), 1u);
        EXPECT_TRUE(window.followOtherConnections());
        EXPECT_EQ(window.lookup("nihao", InputMode::chinese).size(), 1u);
    }
    // Connections made while the file layer lives go before it does.
    store.reset();
}

// Processes started together (the engine and the settings window at the
// first login) open a store that does not exist yet: each one's first open
// succeeds, and the file ends at the current version.
TEST_F(StoreOfTwoProcesses, ProcessesOpeningANewStoreAtOnceAllSucceed) {
    constexpr int rounds = 30, processes = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const auto file = folder / ("round" + std::to_string(round)) / "learned.sqlite";
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) != 0) ::_exit(3);  // released when the pipe closes
                int status = 0;
                try {
                    LearnedStore opened(file, testing::syllabary(), clock);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "open failed: %s\n", e.what());
                    status = 1;
                }
                ::_exit(status);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        if (::testing::Test::HasFailure()) return;
        testing::Inspector inspector(file);
        EXPECT_EQ(inspector.number("PRAGMA user_version"), LearnedStore::schemaVersion);
    }
}

}  // namespace
}  // namespace ravo
