// Two processes over one learned store (the engine and the settings window):
// what one commits, the other takes up when it looks, and its own commits
// never make it read the file again.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ravo
