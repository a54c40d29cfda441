/*
 * Prepares assistant requests and defines how requests are compared and text tasks are hashed.
 */
#include "core/language_assistant.h"

#include "platform/text.h"

namespace ravo {

// The context is cut before it is stored, so requests that differ only in text before the limit
// compare equal.
CompositionRequest::CompositionRequest(InputMode mode, std::string reading, std::string conversion,
                                       std::string_view context, bool convert,
                                       std::vector<AssistLanguage> translations)
    : mode(mode),
      reading(std::move(reading)),
      conversion(std::move(conversion)),
      context(platform::text::suffix(context, contextLimit)),
      convert(convert),
      translations(std::move(translations)) {}

// Text counts as equal when it differs only in composed or decomposed form.
bool CompositionRequest::operator==(const CompositionRequest& other) const {
    using platform::text::canonicallyEqual;
    return mode == other.mode && convert == other.convert && translations == other.translations &&
           canonicallyEqual(reading, other.reading) && canonicallyEqual(conversion, other.conversion) &&
           canonicallyEqual(context, other.context);
}

}  // namespace ravo

std::size_t std::hash<ravo::TextTask>::operator()(const ravo::TextTask& t) const noexcept {
    const std::string_view raw = t.isTranslate() ? ravo::rawValue(std::get<0>(t.value))
                                                 : ravo::rawValue(std::get<1>(t.value));
    // Adding the index sets a language apart from a style even if their raw names matched.
    return std::hash<std::string_view>{}(raw) * 31 + t.value.index();
}
