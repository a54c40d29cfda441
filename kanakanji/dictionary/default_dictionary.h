#pragma once
// Where the default dictionary and the emoji tables the package ships are found.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kanakanji {

class DicdataStore;

enum class DefaultDictionaryErrorCode { bundleNotFound };

// The shipped resources are missing; the caller reports it and goes on without
// Japanese conversion.
class DefaultDictionaryError : public std::runtime_error {
public:
    DefaultDictionaryError(DefaultDictionaryErrorCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    DefaultDictionaryErrorCode code() const { return code_; }

private:
    DefaultDictionaryErrorCode code_;
};

struct DefaultDictionary {
    static constexpr const char* bundleName =
        "DuskellKanaKanjiConverter_KanaKanjiConverterModuleWithDefaultDictionary";

    // The resource folder holding "Dictionary" and "EmojiDictionary", looked for
    // once per process: the program's resources, then "resources" beside the
    // running program, then the program's own folder. Throws
    // DefaultDictionaryError when none holds the dictionary.
    static const std::filesystem::path& resourceFolder();
    // Where the package's resources are looked for, in order: the program's
    // resources, "resources" beside the running program, the program's folder.
    static std::vector<std::filesystem::path> resourceCandidates();
    // The first candidate that holds a readable default dictionary.
    static std::optional<std::filesystem::path> locate(const std::vector<std::filesystem::path>& candidates);

    static std::filesystem::path dictionaryURL();
    // The emoji table the system's emoji version can show.
    static std::filesystem::path emojiDictionaryURL();
    static std::string emojiTableName(int emojiMajor, int emojiMinor);
};

}  // namespace kanakanji
