#pragma once
// The program's message catalogues through GNU gettext: the English text is
// the message id, and <folder>/<language>/LC_MESSAGES/ravo.mo holds one
// language's translations (msgfmt builds them). Until `use` binds the folder,
// every text stays English.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MessageCatalogues {
public:
    static constexpr const char* domain = "ravo";

    // Binds the folder and sets the languages gettext tries, in order, by
    // their catalogue names ("ja", "zh_TW"); an empty list keeps the
    // environment's. The list also reaches the toolkit's own texts and the
    // programs started from here. Once, at start, before other threads run:
    // it sets the process's environment and its messages locale.
    // gettext trusts a catalogue's offsets: each one is checked first, and
    // gettext reads a copy of the bytes checked (loaded at once, then removed);
    // a damaged one is logged and its language shows English.
    static void use(const std::filesystem::path& folder, const std::vector<std::string>& languages);

    // Why gettext could not read the bytes as a catalogue without going past
    // them or stopping the process: the magic number (either byte order), the
    // revision, every string inside the file and ended by a NUL, the hash
    // table's size and place, a plural rule that may divide by zero. None for
    // a sound catalogue.
    static std::optional<std::string> damage(std::string_view bytes);
    static constexpr std::size_t maximumBytes = 8 << 20;
    // The text in the chosen language; the English text when no catalogue has it.
    static std::string translate(std::string_view english);
    // The singular or plural form for `count`, by the language's plural rule.
    static std::string translate(std::string_view singular, std::string_view plural, std::int64_t count);
    // Whether a catalogue of the chosen languages holds a translation of the text
    // (which may read as the English one).
    static bool translates(const char* english);
    static bool translates(const char* singular, const char* plural);
    // gettext takes no language in the "C" locale: after a toolkit set the
    // locale from the environment again, the messages locale is C.UTF-8 once more.
    static void keepMessagesLocale();
};

}  // namespace platform
