/*
 * Runs the respeller on simplified text for a sentence in whichever script is asked for. The
 * sentence and the text after it are simplified first; for a script other than simplified the
 * result is converted back and merged, character by character, with the sentence. The lookup of a
 * known text simplifies it the same way.
 */
#include "rime/chinese_respelling.h"

#include "platform/text.h"

namespace ravo {

std::optional<std::string> ChineseRespelling::respelled(std::string_view sentence,
                                                        const std::vector<std::vector<std::string>>& readings,
                                                        std::string_view after, ChineseScript script) const {
    if (!respeller) return std::nullopt;
    const ScriptConverter* simplifier = converter ? converter(ChineseScript::simplified) : nullptr;
    if (script == ChineseScript::simplified) {
        // Without a converter the text goes in as it is. The result is compared with the sentence
        // as given, so simplifying alone already counts as a change.
        const std::string t = simplifier ? simplifier->convert(sentence) : std::string(sentence);
        const std::string c = simplifier ? simplifier->convert(after) : std::string(after);
        const std::string r = respeller->respelled(t, readings, c).value_or(t);
        if (r == sentence) return std::nullopt;
        return r;
    }
    if (!simplifier) return std::nullopt;
    // The closure is set here, because the simplifier came from it.
    const ScriptConverter* target = converter(script);
    if (!target) return std::nullopt;
    const std::string s = simplifier->convert(sentence);
    const std::string c = simplifier->convert(after);
    const auto r = respeller->respelled(s, readings, c);
    if (!r) return std::nullopt;
    const std::string back = target->convert(*r);

    namespace text = platform::text;
    const auto input = text::characters(sentence);
    const auto simple = text::characters(s);
    const auto kept = text::characters(*r);
    const auto converted = text::characters(back);
    // The merge goes by position, so all four texts must have the same number of characters.
    if (simple.size() != input.size() || kept.size() != input.size() || converted.size() != input.size())
        return std::nullopt;
    std::string merged;
    // Converting back can pick another form where one simplified character stands for several: a 髮
    // simplified to 发 could return as 發. Where the respeller kept 发, the 髮 of the sentence stays.
    for (std::size_t i = 0; i < input.size(); ++i) merged += kept[i] == simple[i] ? input[i] : converted[i];
    if (merged == sentence) return std::nullopt;
    return merged;
}

bool ChineseRespelling::knows(std::string_view text, std::span<const std::string> syllables) const {
    if (!respeller) return false;
    const ScriptConverter* simplifier = converter ? converter(ChineseScript::simplified) : nullptr;
    return respeller->knows(simplifier ? simplifier->convert(text) : std::string(text), syllables);
}

}  // namespace ravo
