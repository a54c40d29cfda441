/*
 * Keeps input tables by id and reads them from tab-separated text, one rule per line with a key
 * and a value. A lookup goes to the map first; a custom id that is missing there is loaded from
 * its file and kept, and a failed lookup falls back to the empty table. Loading is lenient and
 * skips lines it cannot use, while the format check walks the same lines and collects errors
 * without building a table. Both share the line splitter, the skip rule and the key parser, so a
 * change to one of these affects loading and checking together.
 */
#include "kanakanji/composing/input_style_manager.h"

#include <algorithm>
#include <optional>

#include "kanakanji/log.h"
#include "platform/files.h"

namespace kanakanji {
namespace {

// The tokens are written here without their braces and must match the text between the braces
// exactly, spaces included.
constexpr std::string_view separatorToken = "composition-separator";
constexpr std::string_view any1Token = "any character";
constexpr std::string_view lbracketToken = "lbracket";
constexpr std::string_view rbracketToken = "rbracket";
constexpr std::string_view shift0Token = "shift 0";
constexpr std::string_view shiftUnderscoreToken = "shift _";

bool isKeyToken(std::string_view t) {
    return t == separatorToken || t == any1Token || t == lbracketToken || t == rbracketToken ||
           t == shift0Token || t == shiftUnderscoreToken;
}
// Values accept fewer tokens than keys: a separator or shift token in a value is reported by the
// check and kept as literal text by the parser.
bool isValueToken(std::string_view t) { return t == any1Token || t == lbracketToken || t == rbracketToken; }

// Spaces and tabs: the Unicode space separators and U+0009.
bool isSpaceOrTab(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// An empty line counts as blank. A character made of several scalars does not, even if it starts
// with a space.
bool isBlank(std::string_view line) {
    for (const auto& c : characters(line)) {
        const auto scalar = c.singleScalar();
        if (!scalar || !isSpaceOrTab(*scalar)) return false;
    }
    return true;
}

// The "#" must be the very first byte; after leading spaces it is read as part of a rule.
bool isSkipped(std::string_view line) { return line.starts_with('#') || isBlank(line); }

// The index of the first "}" after `from`, if any.
std::optional<std::size_t> closingBrace(const CharacterList& chars, std::size_t from) {
    // The search starts just after the opening brace, so "{}" is a pair with empty content.
    for (std::size_t j = from + 1; j < chars.size(); ++j)
        if (chars[j].text() == "}") return j;
    return std::nullopt;
}

// Reads key or value text: brace tokens become elements through `token`, every
// other character (a lone "{", or a pair that is no token) stays literal.
template <typename Element, typename Token>
std::vector<Element> parse(std::string_view text, Token&& token) {
    const CharacterList chars = characters(text);
    std::vector<Element> out;
    std::size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].text() == "{") {
            if (const auto j = closingBrace(chars, i)) {
                // For "{shift 0}" i is 0 and j is 8, so the content is the 7 characters from index
                // 1.
                const std::string content = joined(std::span(chars).subspan(i + 1, *j - i - 1));
                if (auto element = token(content)) {
                    out.push_back(std::move(*element));
                } else {
                    // An unknown pair is copied whole, both braces included.
                    for (std::size_t k = i; k <= *j; ++k) out.emplace_back(chars[k]);
                }
                i = *j + 1;
                continue;
            }
        }
        // Also reached by a "{" with no closing brace; the characters after it are then read one
        // at a time.
        out.emplace_back(chars[i]);
        ++i;
    }
    return out;
}

// Checks the brace tokens of one side; returns whether a shift token stood
// anywhere but at the end.
bool checkBraces(std::string_view text, InputStyleManager::Side side, std::int64_t line,
                 std::vector<InputStyleManager::FormatError>& errors) {
    using Case = InputStyleManager::FormatErrorCase;
    const CharacterList chars = characters(text);
    bool shiftNotAtTail = false;
    std::size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].text() != "{") {
            ++i;
            continue;
        }
        const auto j = closingBrace(chars, i);
        if (!j) {
            errors.push_back({line, Case::unclosedBrace()});
            // With no "}" left, later braces could not close either, so one error covers the rest
            // of the text.
            break;
        }
        const std::string content = joined(std::span(chars).subspan(i + 1, *j - i - 1));
        const bool isKey = side == InputStyleManager::Side::key;
        // A pair ends at the first "}", so in "{a{b}" the content is "a{b" and the outer brace is
        // the one reported as unclosed.
        if (content.find('{') != std::string::npos) {
            errors.push_back({line, Case::unclosedBrace()});
        } else if (!(isKey ? isKeyToken(content) : isValueToken(content))) {
            errors.push_back({line, Case::unknownBraceToken(content, side)});
        } else if (isKey && (content == shift0Token || content == shiftUnderscoreToken) && *j + 1 != chars.size()) {
            // Only noted here, so the caller reports it once per line however many tokens are
            // misplaced. In "{shift 0}a" the brace closes at 8, and 9 differs from the length 10.
            shiftNotAtTail = true;
        }
        i = *j + 1;
    }
    return shiftNotAtTail;
}

}  // namespace

InputStyleManager::InputStyleManager() {
    // The built-in tables are stored up front, so looking one up needs no loading step.
    tables_.emplace(InputTableID::empty(), InputTable::empty());
    tables_.emplace(InputTableID::defaultRomanToKana(), InputTable::defaultRomanToKana());
    tables_.emplace(InputTableID::defaultAZIK(), InputTable::defaultAZIK());
    tables_.emplace(InputTableID::defaultKanaJIS(), InputTable::defaultKanaJIS());
    tables_.emplace(InputTableID::defaultKanaUS(), InputTable::defaultKanaUS());
}

InputStyleManager& InputStyleManager::shared() {
    // Built on the first call and shared by later ones; C++ guarantees that this initialisation
    // runs once even with several threads.
    static InputStyleManager manager;
    return manager;
}

// Callers get a table in every handled case: the stored one, a freshly loaded one, or the empty
// table after a logged notice.
InputTable InputStyleManager::table(const InputTableID& id) {
    if (auto it = tables_.find(id); it != tables_.end()) return it->second;
    switch (id.kind()) {
        case InputTableID::Kind::tableName:
            log().notice("Warning: Input table %{public}s not found. Register the table with "
                         "`InputStyleManager.registerInputStyle` first.",
                         id.payload());
            break;
        case InputTableID::Kind::custom:
            try {
                InputTable loaded = loadTable(id.url());
                // Stored only after a successful load. A failed file is not remembered, so the
                // next lookup tries it again, while a loaded one is not read again when the file
                // changes.
                tables_.emplace(id, loaded);
                return loaded;
            } catch (const InputTableFileError&) {
                // Covers both reasons loadTable can give, an unreadable file and text that is not
                // UTF-8.
                log().notice("Warning: Input table at the path %{public}s was not found.", id.payload());
            }
            break;
        default:
            break;
    }
    return InputTable::empty();
}

void InputStyleManager::registerInputStyle(const InputTable& table, const std::string& name) {
    // Registering a name again replaces its table. The entry goes to the shared manager, so
    // another instance would not see it.
    shared().tables_.insert_or_assign(InputTableID::tableName(name), table);
}

// The returned views point into the content, which must outlive them. Each break character cuts on
// its own, so "a\r\nb" gives "a", an empty line and "b", and b has index 2.
std::vector<std::string_view> InputStyleManager::lines(std::string_view content) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < content.size()) {
        const auto c = static_cast<unsigned char>(content[i]);
        std::size_t width = 0;
        // LF, vertical tab, form feed and CR.
        if (c >= 0x0A && c <= 0x0D) {
            // U+0085, the next-line character, in its two UTF-8 bytes.
            width = 1;
        } else if (c == 0xC2 && i + 1 < content.size() && static_cast<unsigned char>(content[i + 1]) == 0x85) {
            // U+2028 and U+2029, the line and paragraph separators, which differ only in their
            // third byte.
            width = 2;
        } else if (c == 0xE2 && i + 2 < content.size() && static_cast<unsigned char>(content[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(content[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(content[i + 2]) == 0xA9)) {
            width = 3;
        }
        if (width == 0) {
            ++i;
            continue;
        }
        out.push_back(content.substr(start, i - start));
        i += width;
        start = i;
    }
    // The tail is added even when empty, so empty content yields one empty line.
    out.push_back(content.substr(start));
    return out;
}

InputTable::Key InputStyleManager::parseKey(std::string_view text) {
    // Returning nothing tells the parser to keep the braces and their content as literal
    // characters.
    return parse<InputTable::KeyElement>(text, [](std::string_view token) -> std::optional<InputTable::KeyElement> {
        if (token == separatorToken) return InputTable::KeyElement(InputPiece::compositionSeparator());
        if (token == any1Token) return InputTable::KeyElement::any1();
        // The bracket tokens let a rule contain a brace that does not start or end a token.
        if (token == lbracketToken) return InputTable::KeyElement(InputPiece(Character("{")));
        if (token == rbracketToken) return InputTable::KeyElement(InputPiece(Character("}")));
        // A key press with shift held, which is a different piece from the typed character "0".
        if (token == shift0Token) return InputTable::KeyElement(InputPiece::key(Character("0"), {InputPiece::Modifier::shift}));
        if (token == shiftUnderscoreToken)
            return InputTable::KeyElement(InputPiece::key(Character("_"), {InputPiece::Modifier::shift}));
        return std::nullopt;
    });
}

InputTable::Value InputStyleManager::parseValue(std::string_view text) {
    return parse<InputTable::ValueElement>(text,
                                           [](std::string_view token) -> std::optional<InputTable::ValueElement> {
                                               if (token == any1Token) return InputTable::ValueElement::any1();
                                               if (token == lbracketToken) return InputTable::ValueElement(Character("{"));
                                               if (token == rbracketToken) return InputTable::ValueElement(Character("}"));
                                               return std::nullopt;
                                           });
}

// Throws InputTableFileError for a file that cannot be read or decoded; malformed rules inside it
// do not throw.
InputTable InputStyleManager::loadTable(const FileURL& url) {
    const std::string path = url.path();
    std::string content;
    try {
        content = platform::readFile(path);
    } catch (const platform::FileError&) {
        // Translates the platform error so that callers have a single type to catch.
        throw InputTableFileError(InputTableFileError::Reason::unreadable, path);
    }
    // Checked before splitting, since the line and character steps work on UTF-8 text.
    if (!isValidUTF8(content)) throw InputTableFileError(InputTableFileError::Reason::notUTF8, path);

    InputTable::BaseMapping rules;
    for (std::string_view line : lines(content)) {
        if (isSkipped(line)) continue;
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        // Empty fields are dropped, so a run of tabs acts as one separator: "a\t\tb" gives "a" and
        // "b".
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
            if (tab > start) parts.push_back(line.substr(start, tab - start));
        if (start < line.size()) parts.push_back(line.substr(start));
        // A rule needs a key and a value; fields after the second are ignored.
        if (parts.size() < 2) continue;
        // For a repeated key the last rule wins.
        rules.insert_or_assign(parseKey(parts[0]), parseValue(parts[1]));
    }
    return InputTable(std::move(rules));
}

// Line numbers in the errors are zero-based and count skipped lines too. One line can add several
// errors.
InputStyleManager::FormatReport InputStyleManager::checkFormat(std::string_view content) {
    std::vector<FormatError> errors;
    std::unordered_map<InputTable::Key, std::int64_t, InputTable::KeyHash> firstLines;
    const auto all = lines(content);
    for (std::size_t index = 0; index < all.size(); ++index) {
        const std::string_view line = all[index];
        if (isSkipped(line)) continue;
        const auto i = static_cast<std::int64_t>(index);

        const auto tabs = static_cast<std::int64_t>(std::count(line.begin(), line.end(), '\t'));
        if (tabs != 1) errors.push_back({i, FormatErrorCase::invalidTabCount(tabs)});
        const auto tab = line.find('\t');
        // A line with no tab has no value to examine, so the tab count is its only error. With two
        // or more tabs the checks go on.
        if (tab == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, tab);
        // Everything after the first tab, including further tabs.
        const std::string_view value = line.substr(tab + 1);

        const bool shiftNotAtTail = checkBraces(key, Side::key, i, errors);
        checkBraces(value, Side::value, i, errors);
        if (shiftNotAtTail) {
            const bool shift0 = key.find("{shift 0}") != std::string_view::npos;
            errors.push_back({i, FormatErrorCase::shiftTokenNotAtTail(std::string(shift0 ? shift0Token : shiftUnderscoreToken))});
        }

        // Duplicates are found by parsed key, the same form the loader stores rules under.
        auto parsed = parseKey(key);
        if (auto it = firstLines.find(parsed); it != firstLines.end())
            errors.push_back({i, FormatErrorCase::duplicateRule(it->second)});
        else
            firstLines.emplace(std::move(parsed), i);
    }
    if (errors.empty()) return {};
    return {FormatReport::Kind::invalidLines, std::move(errors)};
}

}  // namespace kanakanji
