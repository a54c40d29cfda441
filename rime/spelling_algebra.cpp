/*
 * Turns spelling rules into compiled patterns and applies them, in the order given, to the
 * spellings of one syllable. ruleTexts() resolves a reference to a YAML file and a key path, and
 * list() reads the rule texts found there. The constructor runs each text it is given through
 * Rule::parse(), and spellings() then passes a set of spellings through rule after rule, so the
 * order of the texts decides what a later rule sees.
 */
#include "rime/spelling_algebra.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/text_analysis/lexicon.h"
#include "platform/files.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace text = platform::text;

// Returns at least one piece, so parse() may read the first without a check. A slash at the end
// adds an empty piece: a/b/ gives a, b and an empty text.
std::vector<std::string_view> splitAtSlashes(std::string_view s) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = s.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, slash - start));
        start = slash + 1;
    }
}

std::optional<SpellingAlgebra::Rule::Pattern> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    return SpellingAlgebra::Rule::Pattern(std::move(compiled));
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Every match replaced by the template; the text unchanged when ICU refuses the template.
std::string replaced(const icu::RegexPattern& pattern, const std::string& replacement, const std::string& subject) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string rather than copying it, so the string has to stay alive as
    // long as the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) return subject;
    const icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    if (U_FAILURE(status)) return subject;
    return toUTF8(result);
}

bool matchesWhole(const icu::RegexPattern& pattern, const std::string& subject) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->matches(status);
    return U_SUCCESS(status) && found;
}

// Tabs and the Unicode space separators, not line breaks.
bool isBlank(char32_t c) { return c == U'\t' || text::generalCategory(c) == U_SPACE_SEPARATOR; }

// Cuts the comment first, then the blanks, then one pair of like quotes, because the quotes stand
// at the ends only once the rest is gone: "xform/a/b/" # note becomes xform/a/b/. Escapes inside
// the quotes are not resolved.
std::string cleanedItem(std::string_view item) {
    if (auto comment = item.find(" #"); comment != std::string_view::npos) item = item.substr(0, comment);
    std::u32string scalars = text::scalars(item);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isBlank(scalars[begin])) ++begin;
    while (end > begin && isBlank(scalars[end - 1])) --end;
    std::string cleaned = text::fromScalars(std::u32string_view(scalars).substr(begin, end - begin));
    if (text::characterCount(cleaned) > 1 && (cleaned.front() == '"' || cleaned.front() == '\'') &&
        cleaned.back() == cleaned.front())
        cleaned = cleaned.substr(1, cleaned.size() - 2);
    return cleaned;
}

}  // namespace

std::string SpellingAlgebra::Rule::patternText() const {
    auto of = [](const Pattern& p) { return p ? toUTF8(p->pattern()) : std::string(); };
    switch (kind()) {
        case Kind::transform: return of(std::get<Transform>(value).pattern);
        case Kind::derive: return of(std::get<Derive>(value).pattern);
        case Kind::erase: return of(std::get<Erase>(value).pattern);
        case Kind::transliterate: return {};
    }
    return {};
}

std::optional<SpellingAlgebra::Rule> SpellingAlgebra::Rule::parse(std::string_view ruleText) {
    const std::size_t slash = ruleText.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view kind = ruleText.substr(0, slash);
    // Each slash separates, so neither pattern nor replacement can contain one, and pieces after
    // the second are ignored. A missing second piece is an empty replacement, which makes xform
    // delete what it matches.
    const auto pieces = splitAtSlashes(ruleText.substr(slash + 1));
    const std::string left(pieces[0]);
    const std::string right(pieces.size() > 1 ? pieces[1] : std::string_view());

    if (kind == "xlit") {
        const auto from = text::characters(left);
        const auto to = text::characters(right);
        if (from.size() != to.size()) return std::nullopt;
        Transliterate map;
        // Characters pair up by position, so xlit/ab/xy/ maps a to x and b to y; a character
        // listed twice keeps its last partner. Keys are normalized to NFC, and spellings() does
        // the same before its lookup, so composed and decomposed forms meet.
        for (std::size_t i = 0; i < from.size(); ++i) map.characters[text::nfc(from[i])] = to[i];
        return Rule{std::move(map)};
    }
    const bool isErase = kind == "erase";
    if (kind != "xform" && kind != "derive" && kind != "fuzz" && !isErase) return std::nullopt;
    // The group keeps both anchors around the whole pattern: without it, a|b would mean a at the
    // start or b at the end.
    auto pattern = compile(isErase ? "^(?:" + left + ")$" : left);
    if (!pattern) return std::nullopt;
    if (kind == "xform") return Rule{Transform{std::move(*pattern), right}};
    if (isErase) return Rule{Erase{std::move(*pattern)}};
    return Rule{Derive{std::move(*pattern), right}};
}

SpellingAlgebra::SpellingAlgebra(const std::vector<std::string>& rules) {
    for (const auto& rule : rules)
        if (auto parsed = Rule::parse(rule)) rules_.push_back(std::move(*parsed));
}

std::set<SpellingAlgebra::Spelling> SpellingAlgebra::spellings(std::string_view syllable) const {
    std::set<Spelling> current = {Spelling{std::string(syllable), false}};
    for (const Rule& rule : rules_) {
        // Each rule reads the finished set of the rule before and writes a new one, so it never
        // works on its own output. For zhang, derive/^zh/z/ followed by derive/ang$/an/ gives
        // zhang and zang, then also zhan and zan; all but zhang are marked as derived.
        std::set<Spelling> next;
        for (const Spelling& spelling : current) {
            switch (rule.kind()) {
                case Rule::Kind::transform: {
                    const auto& t = std::get<Rule::Transform>(rule.value);
                    next.insert({replaced(*t.pattern, t.replacement, spelling.text), spelling.isDerived});
                    break;
                }
                case Rule::Kind::derive: {
                    const auto& d = std::get<Rule::Derive>(rule.value);
                    next.insert(spelling);
                    std::string derived = replaced(*d.pattern, d.replacement, spelling.text);
                    // A rule that changes nothing must not add a derived twin, because the set
                    // compares the mark as well as the text and would hold both.
                    if (derived != spelling.text) next.insert({std::move(derived), true});
                    break;
                }
                case Rule::Kind::erase:
                    if (!matchesWhole(*std::get<Rule::Erase>(rule.value).pattern, spelling.text)) next.insert(spelling);
                    break;
                case Rule::Kind::transliterate: {
                    const auto& map = std::get<Rule::Transliterate>(rule.value).characters;
                    std::string out;
                    for (const auto& character : text::characters(spelling.text)) {
                        auto it = map.find(text::nfc(character));
                        out += it == map.end() ? character : it->second;
                    }
                    next.insert({std::move(out), spelling.isDerived});
                    break;
                }
            }
        }
        // A replacement can remove the whole text, and an empty spelling must not reach later
        // rules or the caller. If nothing is left, the result is an empty set.
        std::erase_if(next, [](const Spelling& s) { return s.text.empty(); });
        current = std::move(next);
    }
    return current;
}

std::optional<std::vector<std::string>> SpellingAlgebra::ruleTexts(std::string_view reference,
                                                                   const std::filesystem::path& sharedData) {
    // The stem is the first non-empty stretch that ends at a colon.
    std::string_view stem;
    std::string_view path;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = reference.find(':', start);
        if (colon == std::string_view::npos) return std::nullopt;
        // Empty stretches are passed over, so a leading colon does not end the search. For
        // ravo_algebra:/toneless the file is ravo_algebra.yaml and the keys are toneless and
        // __append.
        if (colon > start) {
            stem = reference.substr(start, colon - start);
            path = reference.substr(colon + 1);
            break;
        }
        start = colon + 1;
    }
    if (path.empty()) return std::nullopt;
    std::optional<std::string> contents;
    try {
        contents = platform::readFileIfPresent(sharedData / (std::string(stem) + ".yaml"));
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    if (!contents || text::fromScalars(text::scalars(*contents)) != *contents) return std::nullopt;  // not UTF-8
    std::vector<std::string> keys;
    for (auto piece : splitAtSlashes(path))
        if (!piece.empty()) keys.emplace_back(piece);
    keys.emplace_back("__append");
    return list(keys, *contents);
}

std::optional<std::vector<std::string>> SpellingAlgebra::list(const std::vector<std::string>& keys,
                                                              std::string_view yaml) {
    // With no keys the depth would equal the key count from the start, and items would be pushed
    // into a result that was never created.
    if (keys.empty()) return std::nullopt;
    std::size_t depth = 0;
    // Holds the indents of the matched keys, one per level of depth. For the keys a and b, a: at
    // indent 0 and b: at indent 2 raise the depth to 2, an item at indent 4 is added, and a line
    // at indent 2 or less returns the list.
    std::vector<std::size_t> indents;
    std::optional<std::vector<std::string>> result;
    for (std::string_view line : Lexicon::lines(yaml)) {
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        const std::string_view rest = line.substr(indent);
        if (rest.empty() || rest.front() == '#') continue;
        // A line indented no deeper than a matched key closes that key. Blank and comment lines
        // were passed over above, so they cannot end a list early.
        while (!indents.empty() && indents.back() >= indent) {
            indents.pop_back();
            --depth;
            if (result) return result;
        }
        if (depth == keys.size()) {
            if (rest.starts_with("- ")) result->push_back(cleanedItem(rest.substr(2)));
        } else if (rest.size() == keys[depth].size() + 1 && rest.starts_with(keys[depth]) && rest.back() == ':' &&
                   (depth > 0 || indent == 0)) {
            indents.push_back(indent);
            ++depth;
            if (depth == keys.size()) result.emplace();
        }
    }
    // Reached when the list runs to the end of the text, or with none when the path was not
    // completed; a complete path without items gives an empty list.
    return result;
}

}  // namespace ravo
