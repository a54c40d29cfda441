/*
 * Two table-driven tests for turning Latin text into something that can be looked up. The first
 * reads romaji as kana and notes signs that the text is not Japanese; the second folds a typed
 * loanword to a plain lowercase key. In both, an empty optional means there is no result, which
 * differs from the empty kana that empty text gives.
 */
#include <gtest/gtest.h>

#include "core/text_analysis/loanword_spelling.h"
#include "core/text_analysis/romaji_reading.h"

using namespace ravo;

TEST(RomajiReading, Readings) {
    struct Case {
        const char* text;
        std::optional<std::string> kana;
        int stray;
        bool foreign;
    };
    // An unfinished syllable and a stray letter are different outcomes: "kak" has no kana but 0
    // strays, while "cat" has 1. "va" reads as ゔぁ and still counts as foreign, and the é in "café"
    // makes all 4 letters stray.
    const Case cases[] = {
        {"", "", 0, false},
        {"sushi", "すし", 0, false},
        {"kitte", "きって", 0, false},
        {"konnichiha", "こんにちは", 0, false},
        {"kan", "かん", 0, false},
        {"kana", "かな", 0, false},
        {"nyan", "にゃん", 0, false},
        {"nn", "んん", 0, false},
        {"wi", "うぃ", 0, false},
        {"sitituhuzididu", "しちつふじぢづ", 0, false},
        {"kak", {}, 0, false},
        {"tt", {}, 0, false},
        {"hello", {}, 1, true},
        {"tic", {}, 0, false},
        {"cat", {}, 1, true},
        {"chikatetsu", "ちかてつ", 0, false},
        {"va", "ゔぁ", 0, true},
        {"Sushi", {}, 1, false},
        {"kan'i", {}, 1, false},
        {"café", {}, 4, true},
        {"matcha", {}, 1, false},
        {"onna", "おんな", 0, false},
        {"gakkou", "がっこう", 0, false},
        {"kyakka", "きゃっか", 0, false},
        {"tsatsu", "つぁつ", 0, false},
    };
    for (const auto& c : cases) {
        RomajiReading r(c.text);
        EXPECT_EQ(r.kana, c.kana) << c.text;
        EXPECT_EQ(r.strayLetters, c.stray) << c.text;
        EXPECT_EQ(r.hasForeignLetter, c.foreign) << c.text;
        // Either sign is enough: "va" qualifies with 0 strays, "matcha" without a foreign letter.
        EXPECT_EQ(r.looksForeign(), c.stray > 0 || c.foreign) << c.text;
    }
    EXPECT_EQ(RomajiReading("sushi"), RomajiReading("sushi"));
    EXPECT_NE(RomajiReading("sushi"), RomajiReading("sush"));
}

TEST(LoanwordSpelling, Keys) {
    // Spaces, hyphens, apostrophes and similar joiners vanish, and accents and full-width forms
    // fold away. One unsupported character, as in "tokyo東" or "a,b", leaves no key at all, and so
    // do digits without letters.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", {}},
        {"2024", {}},
        {"-", {}},
        {"Rock'n'Roll", "rocknroll"},
        {"rock-n-roll", "rocknroll"},
        {"rock n roll", "rocknroll"},
        {"iPhone 15", "iphone15"},
        {"Café", "cafe"},
        {"Cafe\xCC\x81", "cafe"},
        {"Straße", "strasse"},
        {"Œuvre", "oeuvre"},
        {"Łódź", "lodz"},
        {"Ｔｏｋｙｏ", "tokyo"},
        {"ﬁsh", "fish"},
        {"Þórr", "thorr"},
        {"東京", {}},
        {"tokyo東", {}},
        {"a😀", {}},
        {"a,b", {}},
        {"c++", {}},
        {"Jean・Luc\u3000Picard", "jeanlucpicard"},
        {"o’clock", "oclock"},
        {"A.B._C&D\tE", "abcde"},
    };
    for (const auto& [typed, key] : cases) EXPECT_EQ(LoanwordSpelling::key(typed), key) << typed;
}
