/*
 * Implements equality and hashing for typed pieces, table ids and styles, and converts between
 * paths and file URLs. Each hash mixes in just the fields that the matching equality looks at, so
 * equal values hash alike and can serve as keys in hashed containers. The URL functions work byte
 * by byte, one percent-encoding and the other decoding. A style leads to its table through an id,
 * which the caller then looks up.
 */
#include "kanakanji/composing/input_piece.h"

namespace kanakanji {
namespace {

// The seed is shifted before mixing, so the result depends on the order in which values are
// combined.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Gives 0 to 15 for a hex digit of either case, so 'b' and 'B' are both 11, and -1 for other
// bytes.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

InputPiece InputPiece::key(std::optional<Character> intention, ModifierSet modifiers) {
    InputPiece piece(Kind::key);
    if (intention) {
        piece.character_ = std::move(*intention);
        // The flag, not the character, records whether an intention exists. A bare key leaves
        // character_ at its default value.
        piece.hasIntention_ = true;
    }
    piece.modifiers_ = modifiers;
    return piece;
}

std::optional<Character> InputPiece::intention() const {
    if (kind_ == Kind::key && hasIntention_) return character_;
    return std::nullopt;
}

// The pointer refers into this piece, so it must not outlive the piece.
const Character* InputPiece::producedCharacter() const {
    if (kind_ == Kind::character || (kind_ == Kind::key && hasIntention_)) return &character_;
    return nullptr;
}

bool operator==(const InputPiece& a, const InputPiece& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case InputPiece::Kind::character:
            return a.character_ == b.character_;
        case InputPiece::Kind::compositionSeparator:
            return true;
        case InputPiece::Kind::key:
            // The characters count only when both keys have an intention; the flags must agree
            // first.
            return a.hasIntention_ == b.hasIntention_ &&
                   (!a.hasIntention_ || a.character_ == b.character_) && a.modifiers_ == b.modifiers_;
    }
    return false;
}

std::size_t InputPiece::hash() const {
    std::size_t h = static_cast<std::size_t>(kind_);
    if (kind_ == Kind::character) return combine(h, std::hash<Character>{}(character_));
    if (kind_ == Kind::key) {
        h = combine(h, modifiers_.bits());
        h = combine(h, hasIntention_ ? std::hash<Character>{}(character_) : 0);
    }
    return h;
}

FileURL FileURL::fromPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, because a negative char would make the shift below index outside the hex digits.
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High half first: a space, 0x20, becomes %20.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return FileURL{out};
}

std::string FileURL::path() const {
    static constexpr std::string_view scheme = "file://";
    if (!absoluteString.starts_with(scheme)) return absoluteString;
    std::string_view rest = std::string_view(absoluteString).substr(scheme.size());
    // An authority ("localhost") may stand before the path.
    if (!rest.starts_with('/')) {
        const auto slash = rest.find('/');
        // An authority with no slash after it leaves an empty path.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must be present and valid, otherwise the percent sign is kept as it stands.
        // For "%41" the result is 4 * 16 + 1 = 65, the letter A.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else {
            out.push_back(rest[i]);
        }
    }
    return out;
}

InputTableID::InputTableID(Kind kind) : kind_(kind) {
    // A custom or named id always carries its payload; without one it is the empty table.
    if (!isBuiltIn()) kind_ = Kind::empty;
}

InputTableID InputTableID::custom(FileURL url) { return InputTableID(Kind::custom, std::move(url.absoluteString)); }
InputTableID InputTableID::tableName(std::string name) { return InputTableID(Kind::tableName, std::move(name)); }

std::size_t InputTableID::hash() const {
    return combine(static_cast<std::size_t>(kind_), std::hash<std::string>{}(payload_));
}

std::optional<InputTableID> InputStyle::tableID() const {
    switch (kind_) {
        case Kind::direct:
            return std::nullopt;
        // Shares its table id with a style mapped to defaultRomanToKana, yet the two styles
        // compare unequal because their kinds differ.
        case Kind::roman2kana:
            return InputTableID(InputTableID::Kind::defaultRomanToKana);
        case Kind::mapped:
            return id_;
    }
    return std::nullopt;
}

std::size_t InputStyle::hash() const {
    const auto h = static_cast<std::size_t>(kind_);
    // The id is mixed in for mapped styles alone, as in the equality.
    return kind_ == Kind::mapped ? combine(h, id_.hash()) : h;
}

}  // namespace kanakanji
