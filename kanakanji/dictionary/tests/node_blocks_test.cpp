// Lattice nodes from kept blocks: a dropped node's blocks serve the next one,
// and a node made on one thread may be dropped on another (or outlive its
// thread) without its blocks going astray.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kanakanji/dictionary/lattice_node.h"

namespace kanakanji {
namespace {

LatticeNodeRef node(const std::string& word, int from) {
    return makeLatticeNode(DicdataElement(word, "ゴ", 1285, 1285, 501, -5), LatticeRange::input(from, from + 1));
}

TEST(NodeBlocks, ADroppedNodesBlocksServeTheNextNode) {
    auto first = node("語", 0);
    const void* block = first.get();
    const void* word = first->sharedData.get();
    first.reset();
    auto second = node("後", 1);
    EXPECT_EQ(second.get(), block);
    EXPECT_EQ(second->sharedData.get(), word);
    EXPECT_EQ(second->data.word, "後");
    EXPECT_EQ(second->range, LatticeRange::input(1, 2));
}

TEST(NodeBlocks, NodesCrossThreadsAndOutliveTheirThread) {
    std::vector<LatticeNodeRef> made;
    std::thread maker([&] {
        for (int i = 0; i < 1000; ++i) made.push_back(node("語" + std::to_string(i), i));
        // Some dropped here, on the thread that made them.
        made.resize(500);
    });
    maker.join();
    // The rest outlived their thread; dropped here, their blocks join this thread's lists.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(made[static_cast<std::size_t>(i)]->data.word, "語" + std::to_string(i));
    made.clear();
    std::vector<LatticeNodeRef> again;
    for (int i = 0; i < 1000; ++i) again.push_back(node("後", i));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(again[static_cast<std::size_t>(i)]->range.from, i);
    // A path entry keeps its word when the node is gone.
    const SharedDicdataElement word = again.front()->sharedData;
    again.clear();
    EXPECT_EQ(word->word, "後");
}

// A node's vectors take kept blocks by the room they ask for: every size a
// vector grows through must hold what it asked for (a sanitized build catches
// a block too small), the room a dropped vector gave serves the next vector of
// that room and never one of more, and vectors may be dropped on other threads.
TEST(NodeBlocks, ANodesVectorsHoldEveryRoomTheyGrowThrough) {
    const auto entry = RegisteredNode::beginningOfSentence();
    for (const std::size_t count : {1u, 2u, 3u, 7u, 10u, 16u, 17u, 40u, 80u}) {
        auto n = node("語", 0);
        n->prevs.clear();
        n->values.clear();
        for (std::size_t i = 0; i < count; ++i) {
            n->prevs.push_back(entry);
            n->values.push_back(static_cast<float>(i));
            n->contexts.push_back({static_cast<std::int32_t>(i), 0, 0});
        }
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(n->prevs[i], entry) << count;
            EXPECT_EQ(n->values[i], static_cast<float>(i)) << count;
            EXPECT_EQ(n->contexts[i].before, static_cast<std::int32_t>(i)) << count;
        }

        NodeVector<float> exact;
        exact.reserve(count);
        const float* room = exact.data();
        exact = NodeVector<float>();
        NodeVector<float> larger;
        larger.reserve(count + 4);
        EXPECT_NE(larger.data(), room) << count;
        NodeVector<float> same;
        same.reserve(count);
        if (count * sizeof(float) <= 256) EXPECT_EQ(same.data(), room) << count;
        same.assign(count, 1.0f);
        larger.assign(count + 4, 2.0f);
        EXPECT_EQ(same.back(), 1.0f);
        EXPECT_EQ(larger.back(), 2.0f);

        // Made here and dropped on another thread, and the other way round.
        NodeVector<float> made;
        std::thread([&] {
            n.reset();
            made.assign(count, 3.0f);
        }).join();
        EXPECT_EQ(made.back(), 3.0f);
    }
    EXPECT_EQ(entry.use_count(), 1);
}

}  // namespace
}  // namespace kanakanji
