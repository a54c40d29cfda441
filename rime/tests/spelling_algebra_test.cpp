/*
 * Pins down three stages of spelling algebra: parsing one rule text, applying a rule list to a
 * syllable, and reading rule lists out of YAML. The YAML tests first walk a key path through a
 * string, then resolve a reference such as x:/a/b to a file in a folder and a path inside it. A
 * missing optional means that the text was refused or the list was not found, which the tests keep
 * apart from a list that is present but empty.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "rime/spelling_algebra.h"
#include "rime/tests/support/test_folder.h"

using namespace ravo;
using Spelling = SpellingAlgebra::Spelling;
using Kind = SpellingAlgebra::Rule::Kind;

namespace ravo {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// type. A derived spelling prints as zi*, a plain one as zhi.
void PrintTo(const SpellingAlgebra::Spelling& s, std::ostream* out) { *out << s.text << (s.isDerived ? "*" : ""); }
}  // namespace ravo

namespace {

std::set<Spelling> spellings(const std::vector<std::string>& rules, const std::string& syllable) {
    return SpellingAlgebra(rules).spellings(syllable);
}

}  // namespace

TEST(SpellingAlgebraTest, ParsesTheRuleKindsItKnows) {
    struct Case {
        const char* text;
        // No kind means that parse has to refuse the text.
        std::optional<Kind> kind;
        // The pattern as the rule keeps it, which can differ from what was written: erase wraps it
        // as ^(?:x)$, so it removes the spelling x but leaves xa alone.
        const char* pattern;
    } cases[] = {
        {"xform/a//", Kind::transform, "a"},
        {"derive/^zh/z/", Kind::derive, "^zh"},
        {"fuzz/^zh/z/", Kind::derive, "^zh"},
        {"erase/^x$", Kind::erase, "^(?:^x$)$"},
        {"erase/x/", Kind::erase, "^(?:x)$"},
        {"xlit/aa/bc/", Kind::transliterate, ""},
        {"xlit//", Kind::transliterate, ""},
        {"xlit/ab/c/", std::nullopt, ""},
        {"abbrev/^(.).+$/$1/", std::nullopt, ""},
        {"XFORM/a/b/", std::nullopt, ""},
        {"xform/(/b/", std::nullopt, ""},
        {"no slash", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto rule = SpellingAlgebra::Rule::parse(c.text);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(rule.has_value(), c.kind.has_value()) << c.text;
        if (!rule) continue;
        EXPECT_EQ(rule->kind(), *c.kind) << c.text;
        EXPECT_EQ(rule->patternText(), c.pattern) << c.text;
    }
    // When a character is listed twice the later pair wins: aa to bc gives a to b, then a to c,
    // and the map holds just a to c.
    const auto later = SpellingAlgebra::Rule::parse("xlit/aa/bc/");
    EXPECT_EQ(std::get<SpellingAlgebra::Rule::Transliterate>(later->value).characters,
              (std::map<std::string, std::string>{{"a", "c"}}));
    // Texts that do not parse are dropped without failing the whole list, so one rule of three
    // remains.
    EXPECT_EQ(SpellingAlgebra({"xform/a/b/", "nonsense", "XFORM/a/b/"}).rules().size(), 1u);
}

TEST(SpellingAlgebraTest, AppliesRulesInOrderKeepingDerivedFlags) {
    struct Case {
        std::vector<std::string> rules;
        const char* syllable;
        std::set<Spelling> expected;
    } cases[] = {
        {{}, "zhi", {{"zhi", false}}},
        {{"xform/a//"}, "ba", {{"b", false}}},
        {{"derive/^zh/z/"}, "zhi", {{"zhi", false}, {"zi", true}}},
        {{"derive/^zh/z/"}, "zi", {{"zi", false}}},
        {{"derive/^zh/z/", "xform/i$/I/"}, "zhi", {{"zhI", false}, {"zI", true}}},
        {{"derive/^zh/z/", "derive/^z/c/"}, "zhi", {{"zhi", false}, {"zi", true}, {"chi", true}, {"ci", true}}},
        {{"xform/^.*$//"}, "zhi", {}},
        {{"erase/x/"}, "x", {}},
        {{"erase/x/"}, "xa", {{"xa", false}}},
        {{"xlit/āǎ/aa/"}, "xiǎn", {{"xian", false}}},
        {{"xform/^([a-z]+)(\\d)$/$2$1/"}, "ni3", {{"3ni", false}}},
        {{"xform/a/b/"}, "banana", {{"bbnbnb", false}}},
    };
    // Each rule works on all spellings left by the one before. For zhi, derive/^zh/z/ adds zi as
    // derived; derive/^z/c/ then matches both and adds chi and ci, giving four. A spelling that
    // becomes empty is dropped, so xform/^.*$// leaves an empty set.
    for (const auto& c : cases) EXPECT_EQ(spellings(c.rules, c.syllable), c.expected) << c.syllable;
}

TEST(SpellingAlgebraTest, ReadsBlockListsUnderAKeyPath) {
    const std::string yaml =
        "# comment\n"
        "toneless:\n"
        "  __append:\n"
        "    - xlit/ā/a/\n"
        "    - \"xform/a/b/\"\n"
        "    - 'derive/x/y/'\n"
        "    - xform/c/d/ # note\n"
        "\n"
        "    # between\n"
        "    - xform/e/f/\t\n"
        "lite:\n"
        "  xiaohe:\n"
        "    __append:\n"
        "      - xform/g/h/\n"
        "  other:\n"
        "    __append:\n"
        "      - xform/i/j/\n"
        "same:\n"
        "  __append:\n"
        "  - x\n"
        "commented: # x\n"
        "  __append:\n"
        "    - y\n"
        " indented:\n"
        "  __append:\n"
        "    - z\n"
        "__append:\n"
        "  - top\n";
    using Keys = std::vector<std::string>;
    using List = std::optional<std::vector<std::string>>;
    // Quotes, trailing comments and trailing tabs are stripped from the items, and neither the
    // blank line nor the comment between them ends the list.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"toneless", "__append"}, yaml),
              List({"xlit/ā/a/", "xform/a/b/", "derive/x/y/", "xform/c/d/", "xform/e/f/"}));
    // Both children of lite have their own __append, so this and the next check show that the
    // search stays inside the named branch.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"lite", "xiaohe", "__append"}, yaml), List({"xform/g/h/"}));
    EXPECT_EQ(SpellingAlgebra::list(Keys{"lite", "other", "__append"}, yaml), List({"xform/i/j/"}));
    // The items stand at the same indent as their key and are not taken as its children: the key
    // is found, but its list is empty.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"same", "__append"}, yaml), List(std::vector<std::string>{}));
    // A comment after the parent key keeps it from being matched, unlike a comment after a list
    // item.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"commented", "__append"}, yaml), std::nullopt);
    // The leading space means this key is not at the top level, where the path has to start.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"indented", "__append"}, yaml), std::nullopt);
    // The key exists, but under lite; a path is not searched for at deeper levels.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"xiaohe", "__append"}, yaml), std::nullopt);
    // The nested __append keys that come earlier in the text must not be mistaken for the one at
    // the top level.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"__append"}, yaml), List({"top"}));
    // Carriage returns must not end up in the keys or the items.
    EXPECT_EQ(SpellingAlgebra::list(Keys{"toneless", "__append"}, "toneless:\r\n  __append:\r\n    - a\r\n"),
              List({"a"}));
}

TEST(SpellingAlgebraTest, ResolvesReferencesInTheSharedFolder) {
    test::TemporaryFolder folder;
    platform::atomicWrite(folder.path() / "x.yaml", "a:\n  b:\n    __append:\n      - xform/a/b/\n__append:\n  - top\n");
    // The byte 0xff cannot occur in UTF-8, so the list under a is expected to be unavailable
    // although its structure is fine.
    platform::atomicWrite(folder.path() / "bad.yaml", std::string("a:\n  __append:\n    - \xff\n"));
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        const char* reference;
        List expected;
    } cases[] = {
        {"x:/a/b/", List({"xform/a/b/"})},
        {"x:a//b", List({"xform/a/b/"})},
        {"x:/", List({"top"})},
        {"x:", std::nullopt},
        {"x", std::nullopt},
        {":/a/b", std::nullopt},
        {"x:/c", std::nullopt},
        {"missing:/a", std::nullopt},
        {"bad:/a", std::nullopt},
    };
    // Leading, doubled and trailing slashes do not matter: x:/a/b/ and x:a//b reach the same list.
    // The reference leaves out the final __append key. x:/ names the top-level list, while x:
    // without a slash names nothing.
    for (const auto& c : cases)
        EXPECT_EQ(SpellingAlgebra::ruleTexts(c.reference, folder.path()), c.expected) << c.reference;
}
