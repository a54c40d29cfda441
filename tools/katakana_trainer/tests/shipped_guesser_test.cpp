// The guesser the build trained, in the lexicon folder it ships in.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text_analysis/foreign_words.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace ravo;

namespace {

std::filesystem::path lexiconFolder() { return platform::Locations::standard().resources / "Lexicon"; }

// Stricter than the check on EDICT headwords: the middle dot, 0x30FB, falls between the two ranges
// and is refused, as the model learns from kana without dots. Empty text is refused explicitly,
// since all_of holds for it.
bool isKatakana(const std::string& text) {
    const auto scalars = platform::text::scalars(text);
    return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC;
    });
}

}  // namespace

TEST(ShippedGuesser, EnglishWordsNoTableKnowsGetKatakana) {
    const auto guesser = KatakanaGuesser::contentsOf(lexiconFolder() / ForeignWords::guesserFile);
    // 5 << 20 is 5 MiB, or 5242880 bytes.
    EXPECT_LT(std::filesystem::file_size(lexiconFolder() / ForeignWords::guesserFile), 5u << 20);
    const auto foreign = ForeignWords::load(lexiconFolder(), std::nullopt);
    ASSERT_TRUE(foreign);
    ASSERT_TRUE(foreign->guesser());
    const std::pair<const char*, const char*> cases[] = {
        {"paintbrush", "ペイントブラシ"},
        {"hyperventilation", "ハイパーベンチレーション"},
        {"Toothbrush", "トゥースブラシ"},
    };
    for (const auto& [typed, katakana] : cases) {
        const auto match = foreign->match(typed);
        ASSERT_TRUE(match) << typed;
        // No table word may match, or the guesses would not be put to the test.
        EXPECT_TRUE(match->words.empty()) << typed;
        ASSERT_EQ(match->guesses.size(), 5u) << typed;
        // The expected rendering may stand anywhere among the five, so a newly trained model that
        // only reorders them still passes.
        EXPECT_NE(std::find(match->guesses.begin(), match->guesses.end(), katakana), match->guesses.end()) << typed;
        for (const auto& guess : match->guesses) EXPECT_TRUE(isKatakana(guess)) << typed << " " << guess;
    }
    // Romaji and words the table knows are not guessed.
    EXPECT_TRUE(foreign->match("sushitabetai")->guesses.empty());
    EXPECT_TRUE(foreign->match("computer")->guesses.empty());
}
