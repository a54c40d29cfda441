/*
 * Judges typed Latin text by set lookups on its lowercased form, with the allow list overriding
 * the other rules.
 */
#include "input/pending/latin_inference.h"

#include "platform/text.h"

namespace ravo::standin {

LatinInference::Placement LatinInference::placement(std::string_view t) const {
    const auto lower = platform::text::lowercased(t);
    if (allowList.contains(lower)) return Placement::first;
    // Tests the text as typed: "Hello" is placed first for its capital, while "hello" in
    // englishWords goes last.
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || c == '\'')) return Placement::first;
    return syllables.empty() || englishWords.contains(lower) ? Placement::last : Placement::first;
}

bool LatinInference::isEnglishWord(std::string_view t) const {
    const auto lower = platform::text::lowercased(t);
    return allowList.contains(lower) || (lower.size() >= 3 && englishWords.contains(lower));
}

}  // namespace ravo::standin
