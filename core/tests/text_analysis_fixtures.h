#pragma once
// Shared fixtures of the text-analysis tests: a temporary folder and a small
// katakana-guesser model.

#include <filesystem>
#include <string>
#include <vector>

#include "core/text_analysis/katakana_guesser.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::testing {

struct TempFolder {
    platform::testing::TemporaryFolder folder{"ravo-text"};
    std::filesystem::path path = folder.path();
};

// Whether loading `bytes` as a T (LoanwordTable, KatakanaGuesser) fails with invalidFormat.
template <typename T>
bool isInvalidFormat(const std::string& bytes) {
    try {
        T loaded(bytes);
        return false;
    } catch (const BinaryFormatError& e) {
        return e.code() == BinaryFormatErrorCode::invalidFormat;
    }
}

// The texts of guesses, best first.
inline std::vector<std::string> texts(const std::vector<KatakanaGuesser::Guess>& guesses) {
    std::vector<std::string> out;
    for (const auto& g : guesses) out.push_back(g.text);
    return out;
}

// Graphones for c/k·a·f·e, with a preference for カ and フェ, so that "cafe"
// gives カフェ first.
inline KatakanaGuesser::Model smallGuesserModel() {
    using G = KatakanaGuesser::Model::Graphone;
    KatakanaGuesser::Model m;
    m.graphones = {
        G{"", "", 0.0f, 1.0f},         // 0 start
        G{"", "", 0.2f, 1.0f},         // 1 end
        G{"c", "カ", 0.05f, 1.0f},     // 2
        G{"c", "ク", 0.02f, 1.0f},     // 3
        G{"a", "", 0.05f, 1.0f},       // 4 (a vowel folded into the previous kana)
        G{"a", "ア", 0.01f, 1.0f},     // 5
        G{"ca", "カ", 0.08f, 1.0f},    // 6
        G{"f", "フ", 0.03f, 1.0f},     // 7
        G{"fe", "フェ", 0.09f, 1.0f},  // 8
        G{"e", "", 0.03f, 1.0f},       // 9
        G{"e", "エ", 0.02f, 1.0f},     // 10
    };
    m.unigramBackoff = 1.0f;
    m.bigrams = {{6, 8, 0.3f}, {0, 6, 0.2f}, {8, 1, 0.4f}};
    m.trigrams = {{0, 6, 8, 0.2f}};
    m.secondOrderBackoffs = {{0, 0, 0.5f}, {0, 6, 0.5f}};
    return m;
}

}  // namespace ravo::testing
