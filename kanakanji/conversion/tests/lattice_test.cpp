/*
 * Tests the lattice used in conversion: the index map that joins input and surface positions, the
 * head flag, and the operations on a whole lattice. The helper below makes shared nodes, and the
 * checks compare them by pointer, so a prefix or a merged lattice is expected to hold the same
 * nodes and not copies. resetPaths changes the nodes themselves, so its effect reaches every
 * lattice that shares them.
 */
#include <gtest/gtest.h>

#include "kanakanji/conversion/lattice.h"

using namespace kanakanji;
using DualIndex = LatticeDualIndexMap::DualIndex;

namespace {
LatticeNodeRef node(LatticeRange range, float value = -5) {
    return std::make_shared<LatticeNode>(DicdataElement("語", "ゴ", 1285, 1285, 501, value), range);
}
}  // namespace

TEST(Lattice, PositionsOfABuild) {
    // In the first case input 1 has no surface partner and stands alone, and the pair 3→2 sits at
    // both counts, so it yields no position. In the second only 0→0 is paired, and the leftover
    // inputs come before the leftover surface position.
    struct Case {
        std::map<int, int> map;
        int inputCount, surfaceCount;
        std::vector<DualIndex> expected;
    } cases[] = {
        {{{0, 0}, {2, 1}, {3, 2}}, 3, 2, {DualIndex::both(0, 0), DualIndex::input(1), DualIndex::both(2, 1)}},
        {{{0, 0}}, 3, 2, {DualIndex::both(0, 0), DualIndex::input(1), DualIndex::input(2), DualIndex::surface(1)}},
        // A pair whose surface position is the surface count is an input position alone.
        {{{0, 0}, {1, 2}}, 2, 2, {DualIndex::both(0, 0), DualIndex::surface(1), DualIndex::input(1)}},
        {{{0, 0}}, 0, 2, {DualIndex::surface(0), DualIndex::surface(1)}},
        {{{0, 0}}, 0, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LatticeDualIndexMap{c.map}.indices(c.inputCount, c.surfaceCount), c.expected);
}

TEST(Lattice, OnlyBothZeroIsTheHead) {
    Lattice lattice(2, 2);
    EXPECT_TRUE(lattice.nodeArray(DualIndex::both(0, 0)).isHead);
    EXPECT_FALSE(lattice.nodeArray(DualIndex::input(0)).isHead);
    EXPECT_FALSE(lattice.nodeArray(DualIndex::surface(0)).isHead);
}

TEST(Lattice, PrefixMergeResetAndIteration) {
    Lattice lattice(3, 2);
    const auto in02 = node(LatticeRange::input(0, 2)), in13 = node(LatticeRange::input(1, 3));
    const auto s01 = node(LatticeRange::surface(0, 1)), s02 = node(LatticeRange::surface(0, 2));
    lattice.inputIndexedNodes[0] = {in02};
    lattice.inputIndexedNodes[1] = {in13};
    lattice.surfaceIndexedNodes[0] = {s01, s02};

    // A node stays only if its end fits the new size: in13 starts in a kept slot but ends at 3,
    // past 2, so its slot is left empty.
    const auto prefix = lattice.prefix(2, 1);
    ASSERT_EQ(prefix.inputIndexedNodes.size(), 2u);
    EXPECT_EQ(prefix.inputIndexedNodes[0], std::vector<LatticeNodeRef>{in02});
    EXPECT_TRUE(prefix.inputIndexedNodes[1].empty());
    ASSERT_EQ(prefix.surfaceIndexedNodes.size(), 1u);
    EXPECT_EQ(prefix.surfaceIndexedNodes[0], std::vector<LatticeNodeRef>{s01});

    // Merging grows the smaller lattice to 3 and 2 slots and appends after the nodes already
    // there. It goes by slot, not by the node's range: in13 sits in slot 0 here.
    Lattice small(2, 0);
    small.inputIndexedNodes[0] = {in13};
    small.merge(lattice);
    ASSERT_EQ(small.inputIndexedNodes.size(), 3u);
    EXPECT_EQ(small.inputIndexedNodes[0], (std::vector<LatticeNodeRef>{in13, in02}));
    EXPECT_EQ(small.surfaceIndexedNodes.size(), 2u);

    // The entry added here must be gone after the reset. Only nodes that start at 0 get the
    // beginning of the sentence back as their one predecessor.
    in13->prevs.push_back(RegisteredNode::beginningOfSentence());
    lattice.resetPaths();
    for (const auto& n : {in02, in13, s01, s02}) EXPECT_TRUE(n->values.empty());
    EXPECT_EQ(in02->prevs.size(), 1u);
    EXPECT_EQ(s02->prevs.size(), 1u);
    EXPECT_TRUE(in13->prevs.empty());
    EXPECT_EQ(*in02->prevs[0]->data, DicdataElement::bosElement());

    std::vector<std::size_t> sizes;
    for (const auto& nodes : lattice) sizes.push_back(nodes.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 0, 1, 1, 0}));  // surface 0, 1, then input 0, 1, 2
}
