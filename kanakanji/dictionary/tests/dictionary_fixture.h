#pragma once
// Temporary folders and small dictionaries written with the project's own builder.

#include <filesystem>
#include <string>
#include <vector>

#include "kanakanji/dictionary/dictionary_builder.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace kanakanji::testing {

using TemporaryFolder = platform::testing::TemporaryFolder;

// The characters of a small fixture dictionary: katakana, then a few letters.
inline const std::string fixtureCharacters =
    "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌネノ"
    "ハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロヮワヰヱヲンヴヵヶー"
    "ABCabc0123";

inline CharIDMap fixtureCharIDs() { return *parseCharacterIDTable(fixtureCharacters); }

// Writes louds/charID.chid and the words, split by first character, into `folder`.
inline void writeFixtureDictionary(const std::filesystem::path& folder,
                                   const std::vector<DicdataElement>& words) {
    std::filesystem::create_directories(folder / "louds");
    platform::atomicWrite(folder / "louds" / "charID.chid", fixtureCharacters);
    DictionaryBuilder::exportDictionary(words, folder / "louds", "", true, fixtureCharIDs());
}

// Writes one un-split word list named `baseName` (user dictionary, shortcuts).
inline void writeFixtureList(const std::filesystem::path& folder, const std::string& baseName,
                             const std::vector<DicdataElement>& words) {
    std::filesystem::create_directories(folder);
    DictionaryBuilder::exportDictionary(words, folder, baseName, false, fixtureCharIDs());
}

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

inline std::string readBytes(const std::filesystem::path& file) { return platform::readFile(file); }

}  // namespace kanakanji::testing
