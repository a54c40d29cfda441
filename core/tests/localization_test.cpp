/*
 * Checks how arguments are filled into a format text and what the lookup functions return when no
 * translation is loaded. Both halves meet in localized(), which substitutes into the English text
 * it falls back to.
 */
#include <gtest/gtest.h>

#include "core/localization.h"

namespace ravo {
namespace {

TEST(Localization, ArgumentsTakeTheirPlacesInTheText) {
    struct Case {
        const char* format;
        std::initializer_list<std::string_view> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"Added %s words.", {"12"}, "Added 12 words."},
        {"%2$s, then %1$s", {"a", "b"}, "b, then a"},
        {"100%% of %s", {"it"}, "100% of it"},
        {"%s and %s", {"one"}, "one and "},      // a missing argument leaves nothing
        {"%3$s", {"a"}, ""},                     // nor does a number past the arguments
        {"ends in %", {}, "ends in %"},
        {"%d stays", {"x"}, "%d stays"},         // only %s is replaced
        {"plain", {"unused"}, "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(substituted(c.format, c.arguments), c.expected) << c.format;
}

TEST(Localization, WithoutCataloguesTheEnglishTextShows) {
    EXPECT_EQ(localized("Settings…"), "Settings…");
    EXPECT_EQ(localized("Remove “%s”?", {"rime-ice"}), "Remove “rime-ice”?");
    // The number only chooses the form, and 0 takes the plural; the digits shown come from the
    // separate text argument, so the caller must pass both.
    EXPECT_EQ(localizedCount("%s byte", "%s bytes", 1, "1"), "1 byte");
    EXPECT_EQ(localizedCount("%s byte", "%s bytes", 0, "0"), "0 bytes");
    EXPECT_STREQ(localizable("Chinese"), "Chinese");
}

}  // namespace
}  // namespace ravo
