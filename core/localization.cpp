/*
 * Translates English texts and fills in their placeholders. The lookup comes first, so
 * `substituted` works on the translated format and follows its order of arguments.
 */
#include "core/localization.h"

#include <vector>

#include "platform/message_catalogues.h"

namespace ravo {

std::string localized(std::string_view english) { return platform::MessageCatalogues::translate(english); }

std::string localized(std::string_view english, std::initializer_list<std::string_view> arguments) {
    return substituted(localized(english), arguments);
}

std::string localizedCount(std::string_view singular, std::string_view plural, std::int64_t count,
                           std::string_view shown) {
    // `count` only selects the form; the digits come from `shown`.
    return substituted(platform::MessageCatalogues::translate(singular, plural, count), {shown});
}

std::string substituted(std::string_view format, std::initializer_list<std::string_view> arguments) {
    const std::vector<std::string_view> given(arguments);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (format[i + 1] == 's') {
            // A missing argument leaves nothing in the output. Inserted text is not scanned again,
            // so a percent sign in it stays.
            if (next < given.size()) out += given[next];
            ++next;
            ++i;
        } else {
            // "%N$s": the N-th argument.
            std::size_t j = i + 1, number = 0;
            // The limit stops the number at four digits, so it cannot overflow.
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && number < 1000)
                number = number * 10 + static_cast<std::size_t>(format[j++] - '0');
            if (j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == 's') {
                // With arguments `a` and `b`, `%2$s %1$s` gives `b a`; `next` does not move.
                if (number >= 1 && number <= given.size()) out += given[number - 1];
                i = j + 1;
            } else {
                // Only the percent sign is written here, and the following characters are copied
                // by later rounds, so `%d` stays `%d`.
                out += '%';
            }
        }
    }
    return out;
}

}  // namespace ravo
