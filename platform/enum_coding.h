#pragma once
// Enumerations stored by a raw value (a name or an integer): rawValue, fromRaw,
// allCases and JSON coding. An enumeration joins by declaring its cases next to
// its definition with a macro of its module (RAVO_ENUM_CASES,
// KANAKANJI_RAW_VALUES), which defines an `enumRawValues` function found by
// argument-dependent lookup, so any namespace can take part.

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace platform {

// Stored or exchanged data that cannot be decoded.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename E>
struct EnumTag {};

template <typename E>
concept CodedEnum = std::is_enum_v<E> && requires { enumRawValues(EnumTag<E>{}); };

template <CodedEnum E>
using RawValueType = std::remove_cvref_t<decltype(enumRawValues(EnumTag<E>{})[0].second)>;

template <CodedEnum E>
constexpr RawValueType<E> rawValue(E value) {
    for (const auto& [e, raw] : enumRawValues(EnumTag<E>{}))
        if (e == value) return raw;
    return RawValueType<E>{};
}

template <CodedEnum E>
constexpr std::optional<E> fromRaw(RawValueType<E> raw) {
    for (const auto& [e, r] : enumRawValues(EnumTag<E>{}))
        if (r == raw) return e;
    return std::nullopt;
}

template <CodedEnum E>
constexpr auto allCases() {
    constexpr auto values = enumRawValues(EnumTag<E>{});
    std::array<E, values.size()> out{};
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i].first;
    return out;
}

template <CodedEnum E>
void to_json(nlohmann::json& j, const E& value) {
    if constexpr (std::is_same_v<RawValueType<E>, std::string_view>)
        j = std::string(rawValue(value));
    else
        j = rawValue(value);
}

template <CodedEnum E>
void from_json(const nlohmann::json& j, E& value) {
    std::optional<E> decoded;
    if constexpr (std::is_same_v<RawValueType<E>, std::string_view>) {
        if (!j.is_string()) throw DecodingError("expected a string for an enumeration value");
        decoded = fromRaw<E>(j.get_ref<const std::string&>());
    } else {
        if (!j.is_number_integer()) throw DecodingError("expected an integer for an enumeration value");
        const auto raw = j.get<long long>();
        if (raw == static_cast<long long>(static_cast<RawValueType<E>>(raw)))
            decoded = fromRaw<E>(static_cast<RawValueType<E>>(raw));
    }
    if (!decoded) throw DecodingError("unknown enumeration value " + j.dump());
    value = *decoded;
}

}  // namespace platform

// Declares the cases of E with their raw values of type Raw; use it in E's namespace.
#define PLATFORM_ENUM_RAW_VALUES(E, Raw, ...)                                         \
    [[maybe_unused]] constexpr auto enumRawValues(::platform::EnumTag<E>) {            \
        return std::to_array<std::pair<E, Raw>>({__VA_ARGS__});                       \
    }                                                                                 \
    static_assert(true)
