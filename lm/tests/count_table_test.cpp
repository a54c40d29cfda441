#include "lm/count_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace ravo {
namespace {

// Against a node-based map under random sets and removals over few keys, so
// probe runs collide, wrap around the array and lose entries from their middle.
TEST(CountTable, AgreesWithAMapThroughGrowthAndRemovals) {
    for (const std::uint64_t keys : {5ull, 40ull, 3000ull}) {
        SCOPED_TRACE(keys);
        std::mt19937_64 random(keys);
        CountTable table;
        std::unordered_map<std::uint64_t, std::int64_t> expected;
        for (int step = 0; step < 60000; ++step) {
            // Key 0 and keys apart only in their high bits are ordinary keys.
            std::uint64_t key = random() % keys;
            if (key % 7 == 3) key <<= 40;
            const std::int64_t count = static_cast<std::int64_t>(random() % 5) - 1;
            table.set(key, count);
            if (count > 0)
                expected[key] = count;
            else
                expected.erase(key);
            ASSERT_EQ(table.size(), expected.size());
            if (step % 997 == 0) {
                for (std::uint64_t k = 0; k < keys; ++k) {
                    const std::uint64_t probe = k % 7 == 3 ? k << 40 : k;
                    auto it = expected.find(probe);
                    ASSERT_EQ(table.find(probe), it == expected.end() ? 0 : it->second) << probe;
                }
            }
        }
        table.clear();
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(table.find(1), 0);
    }
}

}  // namespace
}  // namespace ravo
