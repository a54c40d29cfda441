/*
 * Finds the resource folder by probing candidate folders for a character table that reads, then
 * builds the dictionary and emoji table paths below it. The folder is settled on the first request
 * and kept in a function-local static, so both paths and the default store share one answer for
 * the life of the process. A search that finds nothing is kept as well: each later request throws
 * again without probing the disk.
 */
#include "kanakanji/dictionary/default_dictionary.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <climits>

#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/dictionary_builder.h"
#include "platform/files.h"

namespace kanakanji {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> executableFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL and returns the length, so the string below is built from
    // the count and not from the buffer alone.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    return fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

}  // namespace

std::vector<fs::path> DefaultDictionary::resourceCandidates() {
    std::vector<fs::path> candidates{platform::Locations::defaultResources()};
    if (const auto exe = executableFolder()) {
        candidates.push_back(*exe / "resources");
        candidates.push_back(*exe);
    }
    return candidates;
}

std::optional<fs::path> DefaultDictionary::locate(const std::vector<fs::path>& candidates) {
    for (const auto& folder : candidates) {
        // The folder serves when its character table reads: without it no trie can be keyed.
        if (!readCharacterIDTable(folder / "Dictionary" / "louds" / "charID.chid").empty()) return folder;
    }
    return std::nullopt;
}

const fs::path& DefaultDictionary::resourceFolder() {
    static const std::optional<fs::path> folder = locate(resourceCandidates());
    if (!folder)
        throw DefaultDictionaryError(DefaultDictionaryErrorCode::bundleNotFound,
                                     std::string("unable to find bundle named ") + bundleName);
    return *folder;
}

fs::path DefaultDictionary::dictionaryURL() { return resourceFolder() / "Dictionary"; }

std::string DefaultDictionary::emojiTableName(int emojiMajor, int emojiMinor) {
    // Newer major versions share the 16.0 table and everything below 15.1 falls to 15.0: (17, 0)
    // gives E16.0, (15, 1) gives E15.1 and (14, 0) gives E15.0.
    if (emojiMajor >= 16) return "emoji_all_E16.0.txt";
    if (emojiMajor == 15 && emojiMinor >= 1) return "emoji_all_E15.1.txt";
    return "emoji_all_E15.0.txt";
}

fs::path DefaultDictionary::emojiDictionaryURL() {
    UVersionInfo version;
    // This is the version of the Unicode data ICU carries; its major and minor numbers serve as
    // the emoji version.
    u_getUnicodeVersion(version);
    return resourceFolder() / "EmojiDictionary" / emojiTableName(version[0], version[1]);
}

std::shared_ptr<DicdataStore> DicdataStore::withDefaultDictionary(bool preloadDictionary) {
    return std::make_shared<DicdataStore>(DefaultDictionary::dictionaryURL(), preloadDictionary);
}

}  // namespace kanakanji
