#include "platform/message_catalogues.h"

#include <libintl.h>
#include <stdlib.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/files.h"
#include "platform/log.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> bound{false};
std::atomic<bool> languagesChosen{false};

Logger log() { return Logger("com.vessmark.inputmethod.Ravo", "app"); }

constexpr std::uint32_t magic = 0x950412de;

bool isPrime(std::uint32_t n) {
    if (n < 2) return false;
    for (std::uint32_t d = 2; std::uint64_t{d} * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// gettext evaluates the header's "plural=" rule, and an integer division or
// remainder by zero raises SIGFPE: each '/' and '%' must take a number other
// than 0 (as every language's rule does).
bool pluralRuleDividesSafely(std::string_view header) {
    const std::size_t at = header.find("plural=");
    if (at == std::string_view::npos) return true;
    for (std::size_t i = at + 7; i < header.size() && header[i] != ';' && header[i] != '\n'; ++i) {
        if (header[i] != '/' && header[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < header.size() && (header[j] == ' ' || header[j] == '\t')) ++j;
        bool nonzero = false;
        const std::size_t digits = j;
        for (; j < header.size() && header[j] >= '0' && header[j] <= '9'; ++j) nonzero = nonzero || header[j] != '0';
        if (j == digits || !nonzero) return false;
    }
    return true;
}

// A private folder of the sound catalogues of `folder` (<language>/LC_MESSAGES/ravo.mo),
// copied from the bytes checked; none when it cannot be made.
std::optional<fs::path> checkedCopies(const fs::path& folder) {
    std::error_code error;
    fs::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::is_directory(runtime, error))
        base = runtime;
    else
        base = fs::temp_directory_path(error);
    std::string name = (base / "ravo-catalogues-XXXXXX").string();
    if (base.empty() || ::mkdtemp(name.data()) == nullptr) {
        log().error("Message catalogues not used: no private folder for them");
        return std::nullopt;
    }
    const fs::path copies(name);
    const std::string file = std::string(MessageCatalogues::domain) + ".mo";
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path catalogue = entry->path() / "LC_MESSAGES" / file;
        std::optional<std::string> bytes;
        std::optional<std::string> damage;
        try {
            bytes = readRegularFileIfPresent(catalogue, MessageCatalogues::maximumBytes);
            if (bytes) damage = MessageCatalogues::damage(*bytes);
        } catch (const FileError& e) {
            damage = e.what();
        }
        if (damage) {
            log().error("Message catalogue %{public}s damaged, not used: %{public}s", catalogue.string(), *damage);
            continue;
        }
        if (!bytes) continue;
        const fs::path copy = copies / entry->path().filename() / "LC_MESSAGES";
        std::error_code ignored;
        fs::create_directories(copy, ignored);
        std::ofstream out(copy / file, std::ios::binary);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        if (!out.flush()) {
            // A copy cut short is no catalogue that was checked.
            out.close();
            fs::remove(copy / file, ignored);
            log().error("Message catalogue %{public}s not copied", catalogue.string());
        }
    }
    return copies;
}

}  // namespace

std::optional<std::string> MessageCatalogues::damage(std::string_view bytes) {
    constexpr std::uint64_t header = 28;
    const std::uint64_t size = bytes.size();
    if (size < header) return "shorter than its header";
    if (size > maximumBytes) return "too large";
    const auto byte = [&](std::uint64_t at) { return std::uint32_t{static_cast<unsigned char>(bytes[at])}; };
    const auto little = [&](std::uint64_t at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
    const auto big = [&](std::uint64_t at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
    const bool swapped = little(0) != magic;
    if (swapped && big(0) != magic) return "no message catalogue";
    // Callers keep `at` + 4 within the bytes.
    const auto word = [&](std::uint64_t at) -> std::uint64_t { return swapped ? big(at) : little(at); };
    // gettext reads major revisions 0 and 1 alike; a minor revision adds tables this check does not know.
    const std::uint64_t revision = word(4);
    if ((revision & 0xFFFF) != 0 || (revision >> 16) > 1) return "revision " + std::to_string(revision);
    const std::uint64_t count = word(8), originals = word(12), translations = word(16);
    const std::uint64_t hashSize = word(20), hashTable = word(24);
    const auto inside = [&](std::uint64_t offset, std::uint64_t entries, std::uint64_t width) {
        return offset % 4 == 0 && offset <= size && (size - offset) / width >= entries;
    };
    if (!inside(originals, count, 8) || !inside(translations, count, 8)) return "a string table past its end";
    // Each string ends with a NUL inside the file: gettext compares and copies them as C strings.
    const auto string = [&](std::uint64_t table, std::uint64_t i) -> std::optional<std::string_view> {
        const std::uint64_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
        if (offset >= size || size - offset <= length || bytes[offset + length] != '\0') return std::nullopt;
        return bytes.substr(offset, length);
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto original = string(originals, i);
        const auto translation = string(translations, i);
        if (!original || !translation) return "string " + std::to_string(i) + " past its end";
        // Any original that starts with a NUL may be taken for the header, the empty message.
        if (original->empty() || original->front() == '\0') {
            if (!pluralRuleDividesSafely(translation->substr(0, translation->find('\0'))))
                return "a plural rule that may divide by zero";
        }
    }
    // gettext uses a table of more than two entries. It probes from each text's
    // hash by steps below its size until an empty entry: a prime size reaches
    // every entry, and one must be empty; every other names a string.
    if (hashSize > 2) {
        if (!inside(hashTable, hashSize, 4)) return "a hash table past its end";
        if (!isPrime(static_cast<std::uint32_t>(hashSize))) return "a hash table of " + std::to_string(hashSize) + " entries";
        bool empty = false;
        for (std::uint64_t i = 0; i < hashSize; ++i) {
            const std::uint64_t entry = word(hashTable + 4 * i);
            if (entry > count) return "a hash entry past the strings";
            empty = empty || entry == 0;
        }
        if (!empty) return "a full hash table";
    }
    return std::nullopt;
}

void MessageCatalogues::use(const std::filesystem::path& folder, const std::vector<std::string>& languages) {
    std::setlocale(LC_MESSAGES, "");
    if (!languages.empty()) {
        std::string list;
        for (const auto& language : languages) list += (list.empty() ? "" : ":") + language;
        ::setenv("LANGUAGE", list.c_str(), 1);
        languagesChosen = true;
        keepMessagesLocale();
    }
    const auto copies = checkedCopies(folder);
    if (!copies) return;
    ::bindtextdomain(domain, copies->c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
    // Setting the default domain again makes gettext drop the translations it
    // found for the languages before.
    ::textdomain(::textdomain(nullptr));
    // A text no catalogue holds makes gettext load the catalogue of every
    // language it tries, now; it keeps them, so the copies can go.
    ::dgettext(domain, "\x01");
    std::error_code error;
    fs::remove_all(*copies, error);
    bound = true;
}

std::string MessageCatalogues::translate(std::string_view english) {
    if (!bound) return std::string(english);
    const std::string key(english);
    return ::dgettext(domain, key.c_str());
}

std::string MessageCatalogues::translate(std::string_view singular, std::string_view plural, std::int64_t count) {
    const std::string one(singular), many(plural);
    const auto n = static_cast<unsigned long>(count < 0 ? -count : count);
    if (!bound) return n == 1 ? one : many;
    return ::dngettext(domain, one.c_str(), many.c_str(), n);
}

bool MessageCatalogues::translates(const char* english) {
    // gettext gives back the very pointer it was given when it found nothing.
    return bound && ::dgettext(domain, english) != english;
}

bool MessageCatalogues::translates(const char* singular, const char* plural) {
    return bound && ::dngettext(domain, singular, plural, 2) != plural;
}

void MessageCatalogues::keepMessagesLocale() {
    if (!languagesChosen) return;
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    if (!now || std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0) std::setlocale(LC_MESSAGES, "C.UTF-8");
}

}  // namespace platform
