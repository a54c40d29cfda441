#pragma once
// librime's spelling-algebra notation (the subset the schema's algebra files
// use), read from those files and applied to one syllable at a time, so that
// the program knows which keys spell a syllable and which spellings exist only
// through a fuzzy or alternative rule.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace ravo {

class SpellingAlgebra {
public:
    struct Rule {
        // A compiled ICU pattern; shared, since compiled patterns are only read.
        using Pattern = std::shared_ptr<const icu::RegexPattern>;

        struct Transform {
            Pattern pattern;
            std::string replacement;
        };
        struct Derive {
            Pattern pattern;
            std::string replacement;
        };
        struct Erase {
            Pattern pattern;  // anchored to the whole spelling
        };
        struct Transliterate {
            std::map<std::string, std::string> characters;
        };
        enum class Kind { transform, derive, erase, transliterate };

        std::variant<Transform, Derive, Erase, Transliterate> value;

        Kind kind() const { return static_cast<Kind>(value.index()); }
        // The pattern as written after parsing (empty for a transliteration).
        std::string patternText() const;

        // "xform", "derive", "fuzz", "erase" and "xlit" rules; none for anything else.
        static std::optional<Rule> parse(std::string_view text);
    };

    struct Spelling {
        std::string text;
        bool isDerived = false;
        bool operator==(const Spelling&) const = default;
        auto operator<=>(const Spelling&) const = default;
    };

    // Texts that do not parse are left out.
    explicit SpellingAlgebra(const std::vector<std::string>& rules);
    SpellingAlgebra() = default;

    const std::vector<Rule>& rules() const { return rules_; }
    std::set<Spelling> spellings(std::string_view syllable) const;

    // The rule texts a schema reference ("ravo_algebra:/toneless") names in the
    // shared data folder; none when it cannot be resolved.
    static std::optional<std::vector<std::string>> ruleTexts(std::string_view reference,
                                                             const std::filesystem::path& sharedData);
    // The items of the block sequence under the key path of a YAML text (a line
    // reader for the algebra files, not a YAML parser); none when the path is absent.
    static std::optional<std::vector<std::string>> list(const std::vector<std::string>& keys, std::string_view yaml);

private:
    std::vector<Rule> rules_;
};

}  // namespace ravo
