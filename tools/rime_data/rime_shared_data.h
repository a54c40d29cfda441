#pragma once
// The read-only shared data folder librime and the pinyin decoder read:
// the Chinese tables, the algebra files, the OpenCC data with the generated
// configurations and the emoji dictionary, "default.yaml" and the dictionary manifests.

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::RimeSharedData {

// The tables installed under "dicts/" and imported by the "ravo" dictionary, in this order.
inline constexpr std::array<std::string_view, 2> importedTables = {"zi", "ci"};
// The same tables without tone marks, which the "ravo_toneless" dictionary of
// the pinyin keyboards imports, made from the tone-marked ones.
inline constexpr std::array<std::string_view, 2> tonelessTables = {"zi_toneless", "ci_toneless"};
static_assert(tonelessTables.size() == importedTables.size());
// The spelling-algebra rule that takes the tone marks out (ü becomes v).
inline constexpr std::string_view tonelessRule =
    "xlit/āáǎàōóǒòēéěèīíǐìūúǔùǖǘǚǜüńňǹḿ/aaaaooooeeeeiiiiuuuuvvvvvnnnm/";
// Where the tables and the pinyin algebra come from, named in the manifest.
inline constexpr std::string_view tableSources =
    "Debian's rime data: terra_pinyin (LGPL-3.0; readings after CC-CEDICT, CC BY-SA 3.0), "
    "rime-essay (LGPL-3.0) and luna_pinyin (LGPL-3.0), https://github.com/rime";

// The one-step simplified-to-shinjitai dictionaries "s2jp.json" names, made in the OpenCC folder.
inline constexpr std::string_view s2jpPhrases = "S2JPPhrases.ocd2";
inline constexpr std::string_view s2jpCharacters = "S2JPCharacters.ocd2";
void writeS2JPDictionaries(const std::filesystem::path& openCC);

// Fills `to` from the table folder (its "dicts" tables and "wanxiang_algebra.yaml"),
// an OpenCC data folder and CLDR annotation documents. Throws platform::FileError.
void write(const std::filesystem::path& to, const std::filesystem::path& tables, const std::filesystem::path& openCC,
           const std::vector<std::string>& emojiAnnotations, std::string_view version);

// File texts.
std::string s2jpConfiguration();
std::string defaultYAML();
std::string dictionaryManifest(std::string_view version);
std::string tonelessManifest(std::string_view version);
// A table with its codes written by `tonelessRule`, under another name; rows
// that then read alike (好 hǎo, 好 hào) become one, their weights added up.
std::string tonelessTable(std::string_view tonedTable, std::string_view name);
// One row per syllable (ascending), its character from the map.
std::string syllablesDictionary(const std::map<std::string, std::string>& syllableCharacters, std::string_view version);
std::string algebraYAML();

}  // namespace ravo::RimeSharedData
