/*
 * Builds the inputs that conversion tests start from (composed text, request options, dictionary
 * words) and reduces candidates or lattice paths to plain strings that can be compared with
 * expected lists. Each helper returns a fresh value and keeps no state between calls.
 */
#pragma once
// Small helpers shared by the conversion tests.

#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/kana2kanji.h"

namespace kanakanji::testing {

// Kana typed directly: one input element per character.
inline ComposingText directText(std::string_view text) {
    ComposingText composing;
    composing.insertAtCursorPosition(text, InputStyle::direct());
    return composing;
}

// Romaji typed key by key.
inline ComposingText romajiText(std::string_view keys) {
    // The element count can differ from the character count: "kan" is three inputs but two
    // characters, か and n.
    ComposingText composing;
    composing.insertAtCursorPosition(keys, InputStyle::roman2kana());
    return composing;
}

// Learning is off, so results do not depend on what earlier requests chose.
inline ConvertRequestOptions requestOptions(int N_best = 10, SpecialCandidateProviders providers = {}) {
    return ConvertRequestOptions(N_best, false, false, false, KeyboardLanguage::ja_JP, false, false, false,
                                 LearningType::nothing, 0, false, {}, {}, TextReplacer::empty(), std::move(providers),
                                 ConvertRequestOptions::PellornMode::off(), false, std::nullopt);
}

// Order and duplicates are kept, so an index here is the candidate's rank.
inline std::vector<std::string> textsOf(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.text);
    return out;
}

// The text of every complete path kept by an end-of-sentence node.
inline std::vector<std::string> pathTexts(const LatticeNode& eos) {
    std::vector<std::string> out;
    for (const auto& data : pathCandidateData(eos)) {
        std::string text;
        for (const auto& c : data.clauses) text += c.clause.text;
        out.push_back(text);
    }
    return out;
}

// One class id serves as both the left and right class. The value comes before the meaning id
// here, but after it in the constructor.
inline DicdataElement word(std::string word, std::string ruby, std::int64_t cid, float value, std::int64_t mid = 501) {
    return DicdataElement(std::move(word), std::move(ruby), cid, cid, mid, value);
}

}  // namespace kanakanji::testing
