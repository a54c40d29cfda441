#pragma once
// Every text a person sees is written in English in the code, and that
// English text is its key into the catalogue of the interface language
// (po/*.po, built into the resources). The build finds the texts by these
// names: a text passed to `localized` or `localizedCount`, or marked with
// `localizable` where it is kept in a table and translated later.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ravo {

// Marks a text for the catalogues; gives it back unchanged.
constexpr const char* localizable(const char* english) { return english; }

// The text in the interface language.
std::string localized(std::string_view english);
// The same with each "%s" replaced by the next argument, "%1$s", "%2$s"... by
// the one named (a translation may put them in another order), "%%" by "%".
std::string localized(std::string_view english, std::initializer_list<std::string_view> arguments);
// The singular or the plural form for `count`, as the interface language
// forms them, with "%s" replaced by the count as given in `shown`.
std::string localizedCount(std::string_view singular, std::string_view plural, std::int64_t count,
                           std::string_view shown);

// The substitution of `localized` on its own.
std::string substituted(std::string_view format, std::initializer_list<std::string_view> arguments);

}  // namespace ravo
