#pragma once
// The typed unit of Japanese input, how it is read, and the names of input tables.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include "kanakanji/composing/character.h"

namespace kanakanji {

class InputPiece {
public:
    enum class Kind : std::uint8_t { character, compositionSeparator, key };
    enum class Modifier : std::uint8_t { shift };

    // A set of modifiers; equality and hashing ignore insertion order.
    class ModifierSet {
    public:
        ModifierSet() = default;
        ModifierSet(std::initializer_list<Modifier> modifiers) {
            for (auto m : modifiers) insert(m);
        }
        void insert(Modifier m) { bits_ |= bit(m); }
        bool contains(Modifier m) const { return (bits_ & bit(m)) != 0; }
        bool isEmpty() const { return bits_ == 0; }
        std::uint8_t bits() const { return bits_; }
        friend bool operator==(ModifierSet, ModifierSet) = default;

    private:
        static std::uint8_t bit(Modifier m) { return static_cast<std::uint8_t>(1u << static_cast<int>(m)); }
        std::uint8_t bits_ = 0;
    };

    // A typed character.
    InputPiece(Character c) : kind_(Kind::character), character_(std::move(c)) {}
    static InputPiece compositionSeparator() { return InputPiece(Kind::compositionSeparator); }
    // A key press: the character it would normally produce (if any) and the modifiers held.
    static InputPiece key(std::optional<Character> intention, ModifierSet modifiers);

    Kind kind() const { return kind_; }
    bool isCharacter() const { return kind_ == Kind::character; }
    bool isCompositionSeparator() const { return kind_ == Kind::compositionSeparator; }
    bool isKey() const { return kind_ == Kind::key; }
    // The character of a character piece (precondition: isCharacter()).
    const Character& character() const { return character_; }
    // The intention of a key piece; nothing for other pieces.
    std::optional<Character> intention() const;
    ModifierSet modifiers() const { return modifiers_; }
    // What the piece gives on its own: the character of a character piece or
    // the intention of a key piece; nothing for a separator or a bare key.
    const Character* producedCharacter() const;

    friend bool operator==(const InputPiece& a, const InputPiece& b);
    std::size_t hash() const;

private:
    explicit InputPiece(Kind kind) : kind_(kind) {}
    Kind kind_;
    Character character_;     // the character, or a key's intention
    bool hasIntention_ = false;
    ModifierSet modifiers_;
};

// A file URL: equal when the string forms are equal (two spellings of one
// path are two URLs).
struct FileURL {
    std::string absoluteString;

    // "file://" followed by the percent-encoded absolute path.
    static FileURL fromPath(const std::string& path);
    // The path the URL names; a string without the "file://" scheme is taken as a path.
    std::string path() const;
    friend bool operator==(const FileURL&, const FileURL&) = default;
};

class InputTableID {
public:
    enum class Kind : std::uint8_t {
        defaultRomanToKana,
        defaultAZIK,
        defaultKanaJIS,
        defaultKanaUS,
        empty,
        custom,
        tableName,
    };

    // The built-in ids (any kind but custom and tableName).
    InputTableID(Kind kind);
    static InputTableID defaultRomanToKana() { return Kind::defaultRomanToKana; }
    static InputTableID defaultAZIK() { return Kind::defaultAZIK; }
    static InputTableID defaultKanaJIS() { return Kind::defaultKanaJIS; }
    static InputTableID defaultKanaUS() { return Kind::defaultKanaUS; }
    static InputTableID empty() { return Kind::empty; }
    static InputTableID custom(FileURL url);
    static InputTableID tableName(std::string name);

    Kind kind() const { return kind_; }
    bool isBuiltIn() const { return kind_ != Kind::custom && kind_ != Kind::tableName; }
    // The URL of a custom id, the name of a named id; empty otherwise.
    const std::string& payload() const { return payload_; }
    FileURL url() const { return FileURL{payload_}; }

    friend bool operator==(const InputTableID&, const InputTableID&) = default;
    std::size_t hash() const;

private:
    InputTableID(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

class InputStyle {
public:
    enum class Kind : std::uint8_t { direct, roman2kana, mapped };

    static InputStyle direct() { return InputStyle(Kind::direct); }
    static InputStyle roman2kana() { return InputStyle(Kind::roman2kana); }
    static InputStyle mapped(InputTableID id) { return InputStyle(std::move(id)); }

    Kind kind() const { return kind_; }
    // The id of a mapped style (precondition: kind() == mapped).
    const InputTableID& id() const { return id_; }
    // The table a style reads through: its own id, the romaji table for
    // roman2kana, nothing for direct.
    std::optional<InputTableID> tableID() const;

    friend bool operator==(const InputStyle& a, const InputStyle& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::mapped || a.id_ == b.id_);
    }
    std::size_t hash() const;

private:
    explicit InputStyle(Kind kind) : kind_(kind), id_(InputTableID::Kind::empty) {}
    explicit InputStyle(InputTableID id) : kind_(Kind::mapped), id_(std::move(id)) {}
    Kind kind_;
    InputTableID id_;
};

}  // namespace kanakanji

template <>
struct std::hash<kanakanji::InputPiece> {
    std::size_t operator()(const kanakanji::InputPiece& p) const { return p.hash(); }
};
template <>
struct std::hash<kanakanji::InputTableID> {
    std::size_t operator()(const kanakanji::InputTableID& id) const { return id.hash(); }
};
template <>
struct std::hash<kanakanji::InputStyle> {
    std::size_t operator()(const kanakanji::InputStyle& s) const { return s.hash(); }
};
