#pragma once
// Raw values of the conversion package's enumerations: rawValue, fromRaw,
// allCases and JSON coding by raw value. The package keeps its own small copy
// of this machinery because it must not depend on the rest of the program.
// An enumeration joins by listing its cases and raw values with
// KANAKANJI_RAW_VALUES next to its definition (inside namespace kanakanji).

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace kanakanji {

// Stored or exchanged data that names no case.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename E>
struct RawValues;

template <typename E>
concept RawValued = std::is_enum_v<E> && requires { RawValues<E>::values; };

template <RawValued E>
using RawValueType = typename std::remove_cvref_t<decltype(RawValues<E>::values[0].second)>;

template <RawValued E>
constexpr RawValueType<E> rawValue(E value) {
    for (const auto& [e, raw] : RawValues<E>::values)
        if (e == value) return raw;
    return RawValueType<E>{};
}

template <RawValued E>
constexpr std::optional<E> fromRaw(RawValueType<E> raw) {
    for (const auto& [e, r] : RawValues<E>::values)
        if (r == raw) return e;
    return std::nullopt;
}

template <RawValued E>
constexpr auto allCases() {
    constexpr auto& values = RawValues<E>::values;
    std::array<E, values.size()> out{};
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i].first;
    return out;
}

template <RawValued E>
void to_json(nlohmann::json& j, const E& value) {
    if constexpr (std::is_same_v<RawValueType<E>, std::string_view>)
        j = std::string(rawValue(value));
    else
        j = rawValue(value);
}

template <RawValued E>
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

}  // namespace kanakanji

#define KANAKANJI_RAW_VALUES(E, Raw, ...)                                  \
    template <>                                                            \
    struct RawValues<E> {                                                  \
        static constexpr auto values =                                     \
            std::to_array<std::pair<E, Raw>>({__VA_ARGS__});               \
    }
