#pragma once
// Builds the emoji tables the converter reads (one line per base emoji: the
// emoji, its search keys, its variations, tab-separated) from Unicode's
// emoji-test.txt and CLDR's Japanese annotations.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emoji_tables {

struct EmojiEntry {
    std::string emoji;
    std::string name;     // CLDR short name as emoji-test.txt gives it
    int major = 0;        // emoji version, e.g. 15 and 0 for E15.0
    int minor = 0;
    bool operator==(const EmojiEntry&) const = default;
};

struct EmojiTest {
    int major = 0, minor = 0;           // the data's "# Version:" line
    std::vector<EmojiEntry> entries;    // fully-qualified emoji in file order
};

// Emoji and their annotation keywords (keywords first, then the spoken name's parts).
using Annotations = std::map<std::string, std::vector<std::string>>;

EmojiTest parseEmojiTest(std::string_view text);
// Adds the annotations of one CLDR annotation file; entries already present keep theirs.
void addAnnotations(std::string_view xml, Annotations& annotations);

// A search key as the converter compares it: lower-cased, katakana as hiragana.
std::string normalizedKey(std::string_view key);

// The table of every emoji of version major.minor or earlier. An emoji whose
// name is "<base name>: <detail>" of an earlier emoji is a variation of it.
std::string makeTable(const EmojiTest& data, const Annotations& annotations, int major, int minor);

}  // namespace emoji_tables
