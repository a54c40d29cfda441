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

}  // namespace
}  // namespace kanakanji
