/*
 * Checks the short notation that other tests use to write key presses, where a line is either a
 * key name or text, followed by modifiers.
 */
#include <gtest/gtest.h>

#include "input/testing/key_lines.h"

namespace ravo::testing {
namespace {

TEST(KeyLines, CarryNamesTextAndModifiers) {
    auto keys = parseKeys("delete control");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].keyCode, VirtualKey::deleteKey);
    EXPECT_EQ((*keys)[0].modifiers, KeyModifiers::control);

    // The modifier applies to each letter: "A" is what Shift types, while the plain character
    // stays "a".
    keys = parseKeys("ab shift");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].characters, "A");
    EXPECT_EQ((*keys)[0].charactersIgnoringModifiers, "a");
    EXPECT_EQ((*keys)[1].keyCode, 11);

    EXPECT_FALSE(parseKeys("a hyper"));
}

}  // namespace
}  // namespace ravo::testing
