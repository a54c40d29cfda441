/*
 * Builds conversion candidates, expands the template tags in their texts and cuts a first clause
 * out of a list of words. Expansion runs in two passes, dates and then random values, and the
 * instance form stores the result only if the text changed. The clause cut walks the words in
 * order and stops where the dictionary's class rules see a boundary.
 */
#include "kanakanji/conversion/candidate.h"

#include <regex>

#include "kanakanji/composing/character.h"
#include "kanakanji/conversion/template_literal.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kanakanji {

int rubyCountOf(const std::vector<DicdataElement>& data) {
    int count = 0;
    for (const auto& element : data) count += static_cast<int>(kanakanji::characterCount(element.ruby));
    return count;
}

// The reading length is counted from this->data because the parameter has been moved from by then.
// This relies on `data` being declared before rubyCount_. Later changes to `data` do not update
// the count.
Candidate::Candidate(std::string text, float value, ComposingCount composingCount, int lastMid,
                     std::vector<DicdataElement> data, std::vector<CompleteAction> actions, bool inputable,
                     bool isLearningTarget, bool isPrediction)
    : text(std::move(text)),
      value(value),
      composingCount(std::move(composingCount)),
      lastMid(lastMid),
      data(std::move(data)),
      actions(std::move(actions)),
      isLearningTarget(isLearningTarget),
      isPrediction(isPrediction),
      inputable_(inputable),
      rubyCount_(rubyCountOf(this->data)) {}

namespace {

// Replaces the first match until none is left; a value may itself hold a tag,
// which is then expanded too (each level of nesting is escaped once more, so this ends).
template <typename Preview>
std::string replaceAll(std::string text, const std::regex& pattern, Preview preview) {
    std::smatch match;
    while (std::regex_search(text, match, pattern)) {
        // The match refers into `text`, so position and length are read before replace()
        // invalidates it. The next search starts again from the beginning.
        const auto position = static_cast<std::size_t>(match.position(0));
        const auto length = static_cast<std::size_t>(match.length(0));
        text.replace(position, length, preview(match.str(0)));
    }
    return text;
}

}  // namespace

std::string Candidate::parseTemplate(const std::string& text, const platform::Clock& clock) {
    // Both tags begin with '<', so a text without one skips the regex work.
    if (text.find('<') == std::string::npos) return text;
    static const std::regex datePattern(
        R"re(<date format=".*?" type=".*?" language=".*?" delta=".*?" deltaunit=".*?">)re");
    static const std::regex randomPattern(R"re(<random type=".*?" value=".*?">)re");
    // Dates go first, so a random tag that comes out of this pass is still expanded by the next
    // one.
    auto expanded = replaceAll(text, datePattern, [&](const std::string& tag) {
        return DateTemplateLiteral::importFrom(tag).previewString(clock);
    });
    return replaceAll(expanded, randomPattern,
                      [](const std::string& tag) { return RandomTemplateLiteral::importFrom(tag).previewString(); });
}

std::string Candidate::parseTemplate(const std::string& text) {
    return parseTemplate(text, platform::SystemClock::shared());
}

void Candidate::parseTemplate(const platform::Clock& clock) {
    auto expanded = parseTemplate(text, clock);
    // A text that merely contains '<' comes back unchanged and stays a learning target.
    if (expanded != text) {
        text = std::move(expanded);
        isLearningTarget = false;
    }
}

void Candidate::parseTemplate() { parseTemplate(platform::SystemClock::shared()); }

Candidate Candidate::makePrefixClauseCandidate(const std::vector<DicdataElement>& data) {
    std::string text;
    int surfaceCount = 0;
    int lastMid = 501;
    std::vector<DicdataElement> taken;
    std::int64_t previousRcid = 0;
    for (const auto& word : data) {
        // Class 0 before the first word is never a boundary.
        if (DicdataStore::isClause(previousRcid, word.lcid)) break;
        text += word.word;
        surfaceCount += static_cast<int>(kanakanji::characterCount(word.ruby));
        // Words with mid 500 or outside the meaning calculation keep the earlier value: mids 120,
        // 500 leave 120, and 501 remains if no word qualifies.
        if (word.mid != 500 && DicdataStore::includeMMValueCalculation(word)) lastMid = static_cast<int>(word.mid);
        taken.push_back(word);
        // Set after the boundary test, which compares the previous word's right class with this
        // word's left class.
        previousRcid = word.rcid;
    }
    // The value is a fixed -5, not a sum over the words, and the count is in reading characters.
    // Empty data gives an empty text with count 0.
    return Candidate(std::move(text), -5, ComposingCount::surfaceCount(surfaceCount), lastMid, std::move(taken), {},
                     true, true, false);
}

}  // namespace kanakanji
