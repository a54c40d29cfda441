#pragma once
// One machinery for enumerations stored by their case names: rawValue, fromRaw,
// allCases and JSON coding. An enumeration joins by listing its cases with
// RAVO_ENUM_CASES next to its definition (inside namespace ravo).

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace ravo {

// Stored data that cannot be decoded.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename E>
struct EnumCases;

template <typename E>
concept CodedEnum = std::is_enum_v<E> && requires { EnumCases<E>::values; };

template <CodedEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [e, name] : EnumCases<E>::values)
        if (e == value) return name;
    return {};
}

template <CodedEnum E>
constexpr std::optional<E> fromRaw(std::string_view raw) {
    for (const auto& [e, name] : EnumCases<E>::values)
        if (name == raw) return e;
    return std::nullopt;
}

template <CodedEnum E>
constexpr auto allCases() {
    constexpr auto& values = EnumCases<E>::values;
    std::array<E, values.size()> out{};
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i].first;
    return out;
}

template <CodedEnum E>
void to_json(nlohmann::json& j, const E& value) {
    j = std::string(rawValue(value));
}

template <CodedEnum E>
void from_json(const nlohmann::json& j, E& value) {
    if (!j.is_string()) throw DecodingError("expected a string for an enumeration value");
    const auto& text = j.get_ref<const std::string&>();
    auto decoded = fromRaw<E>(text);
    if (!decoded) throw DecodingError("unknown enumeration value \"" + text + "\"");
    value = *decoded;
}

}  // namespace ravo

#define RAVO_ENUM_CASE(E, c) std::pair<E, std::string_view>{E::c, #c}
#define RAVO_ENUM_CASES(E, ...)                                                       \
    template <>                                                                       \
    struct EnumCases<E> {                                                             \
        static constexpr auto values = std::to_array<std::pair<E, std::string_view>>( \
            {__VA_ARGS__});                                                           \
    }
