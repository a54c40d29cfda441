#include "platform/message_catalogues.h"

#include <libintl.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::atomic<bool> bound{false};
std::atomic<bool> languagesChosen{false};

}  // namespace

void MessageCatalogues::use(const std::filesystem::path& folder, const std::vector<std::string>& languages) {
    std::setlocale(LC_MESSAGES, "");
    if (!languages.empty()) {
        std::string list;
        for (const auto& language : languages) list += (list.empty() ? "" : ":") + language;
        ::setenv("LANGUAGE", list.c_str(), 1);
        languagesChosen = true;
        keepMessagesLocale();
    }
    ::bindtextdomain(domain, folder.c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
    // Setting the default domain again makes gettext drop the translations it
    // found for the languages before.
    ::textdomain(::textdomain(nullptr));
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
