/*
 * Checks prefix completion from word lists, first on small lists written to a scratch folder, then
 * on the lists the shared checker finds for itself. A checker maps a language code to a list file,
 * and each query gives a prefix and a language tag.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/spell_checker.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
struct ListFolder {
    // The process id keeps parallel runs apart; tests within one process reuse the path, so each
    // must remove it before the next begins.
    fs::path path = fs::temp_directory_path() / ("ravo-spell-" + std::to_string(::getpid()));
    ListFolder() { fs::create_directories(path); }
    ~ListFolder() { fs::remove_all(path); }
};
}  // namespace

TEST(SpellChecker, CompletesFromTheWordListShortestFirstWithoutTheWordItself) {
    ListFolder folder;
    atomicWrite(folder.path / "en.txt", "helmet\nhello\nhel\nHelen\nhelp\nhello's\nworld\n");
    WordListSpellChecker checker({{"en", folder.path / "en.txt"}}, 3);
    const auto words = checker.completions("hel", "en-US");
    ASSERT_TRUE(words);
    // Of the five other words starting with "hel" in either case, the limit of 3 drops "helmet"
    // and "hello's". Helen and hello tie at five letters and don't keep file order.
    EXPECT_EQ(*words, (std::vector<std::string>{"help", "Helen", "hello"}));
    EXPECT_EQ(checker.completions("xyz", "en-US"), std::vector<std::string>{});
    // No list for the language gives nullopt, while a list without a match gives an empty vector.
    EXPECT_EQ(checker.completions("hel", "fr"), std::nullopt);
}

TEST(SpellChecker, ConvertsLegacyEncodingsAndSkipsTheHunspellCount) {
    ListFolder folder;
    // "2", then λέξη and λέξεις in ISO-8859-7.
    atomicWrite(folder.path / "el.dic", "2\n\xEB\xDD\xEE\xE7\n\xEB\xDD\xEE\xE5\xE9\xF2\n");
    WordListSpellChecker checker({{"el", folder.path / "el.dic", "ISO-8859-7", true}});
    EXPECT_EQ(checker.completions("λέ", "el"), (std::vector<std::string>{"λέξη", "λέξεις"}));
    EXPECT_EQ(checker.completions("2", "el-GR"), std::vector<std::string>{});
}

TEST(SpellChecker, PackagedListsServeEnglishAndGreek) {
    auto checker = SpellChecker::shared();
    const auto english = checker->completions("hel", "en-US");
    ASSERT_TRUE(english);
    EXPECT_NE(std::find(english->begin(), english->end(), "help"), english->end());
    const auto greek = checker->completions("καλη", "el");
    ASSERT_TRUE(greek);
    EXPECT_FALSE(greek->empty());
}
