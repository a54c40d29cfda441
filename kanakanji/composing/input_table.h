#pragma once
// An input table turns typed pieces into kana: rules map short sequences of
// input elements to output characters, and the newest piece together with
// the characters just before it in a buffer is matched against them through a
// trie over the reversed keys.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/input_piece.h"

namespace kanakanji {

class InputTable {
public:
    // One element of a key: an input piece matched exactly, or the wildcard.
    struct KeyElement {
        std::optional<InputPiece> piece;  // nothing for the wildcard

        KeyElement(InputPiece p) : piece(std::move(p)) {}
        static KeyElement any1() { return KeyElement(); }
        bool isAny1() const { return !piece; }
        friend bool operator==(const KeyElement&, const KeyElement&) = default;

    private:
        KeyElement() = default;
    };

    // One element of a value: a character, or the character the wildcard matched.
    struct ValueElement {
        std::optional<Character> character;  // nothing for the wildcard

        ValueElement(Character c) : character(std::move(c)) {}
        static ValueElement any1() { return ValueElement(); }
        bool isAny1() const { return !character; }
        friend bool operator==(const ValueElement&, const ValueElement&) = default;

    private:
        ValueElement() = default;
    };

    using Key = std::vector<KeyElement>;
    using Value = std::vector<ValueElement>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    using BaseMapping = std::unordered_map<Key, Value, KeyHash>;
    using CharacterListSet = std::unordered_set<CharacterList, CharacterListHash>;

    enum class Ordering { lastInputWins };

    // A node of the trie over reversed keys; immutable once the table is built.
    struct TrieNode {
        struct KeySignature {
            std::optional<Character> intention;
            InputPiece::ModifierSet modifiers;
            friend bool operator==(const KeySignature&, const KeySignature&) = default;
        };
        struct KeySignatureHash {
            std::size_t operator()(const KeySignature& s) const;
        };
        // The element the first wildcard on the path matched.
        struct State {
            std::optional<InputPiece> resolvedAny1;
        };

        // Edges for characters: a flat list ordered by hash, as matching
        // looks them up for every typed piece.
        class CharacterChildren {
        public:
            const TrieNode* find(const Character& c) const;
            std::unique_ptr<TrieNode>& operator[](const Character& c);
            bool empty() const { return entries_.empty(); }
            std::size_t size() const { return entries_.size(); }

        private:
            struct Entry {
                std::size_t hash;
                Character character;
                std::unique_ptr<TrieNode> node;
            };
            std::vector<Entry> entries_;
        };

        std::optional<Value> output;
        CharacterChildren charChildren;
        std::unique_ptr<TrieNode> separatorChild;
        std::unique_ptr<TrieNode> any1Child;
        std::unordered_map<KeySignature, std::unique_ptr<TrieNode>, KeySignatureHash> keyChildren;
    };

    struct Match {
        const TrieNode* node;  // owned by the table's trie
        TrieNode::State state;
        std::int64_t depth;
    };

    // The table without rules.
    InputTable();
    explicit InputTable(BaseMapping baseMapping);
    // The union of the tables' rules, a later table's value winning for an equal key.
    InputTable(const std::vector<InputTable>& tables, Ordering order);

    // The built-in tables, each built once on first use.
    static const InputTable& empty();
    static const InputTable& defaultRomanToKana();
    static const InputTable& defaultAZIK();
    static const InputTable& defaultKanaJIS();
    static const InputTable& defaultKanaUS();

    const BaseMapping& baseMapping() const { return storage_->baseMapping; }
    // The character projection of every prefix of every key.
    const CharacterListSet& unstableSuffixes() const { return storage_->unstableSuffixes; }
    std::int64_t maxUnstableSuffixLength() const { return storage_->maxUnstableSuffixLength; }
    std::int64_t maxKeyCount() const { return storage_->maxKeyCount; }
    // For every proper prefix of a character-only key, the katakana values of
    // the rules whose key begins with it.
    const std::unordered_map<std::string, std::vector<std::string>>& possibleNexts() const {
        return storage_->possibleNexts;
    }
    const TrieNode& trieRoot() const { return storage_->root; }

    // Applies a piece to the end of `buffer`; returns how many characters were
    // taken back from the buffer's end before the output was appended.
    int apply(const InputPiece& piece, CharacterList& buffer) const;
    // The best rule completed by the piece and the buffer's end, if any.
    std::optional<Match> bestMatch(const InputPiece& piece, const CharacterList& buffer) const;
    // The node's output with the wildcard resolved; nothing when it has none.
    static std::optional<CharacterList> resolvedOutput(const TrieNode& node, const TrieNode::State& state);

    // Equal when the rules are equal.
    friend bool operator==(const InputTable& a, const InputTable& b) {
        return a.storage_ == b.storage_ || a.baseMapping() == b.baseMapping();
    }

private:
    struct Storage {
        BaseMapping baseMapping;
        CharacterListSet unstableSuffixes;
        std::int64_t maxUnstableSuffixLength = 0;
        std::int64_t maxKeyCount = 0;
        std::unordered_map<std::string, std::vector<std::string>> possibleNexts;
        TrieNode root;
    };
    std::shared_ptr<const Storage> storage_;
};

// A table built from string pairs (each key character a character piece, each
// value character a character element) and extra rules.
InputTable::BaseMapping stringPairRules(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace kanakanji
