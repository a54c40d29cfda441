/*
 * Compiles the rules of an input table into lookup structures and matches typed pieces against
 * them. The constructor enters each key backwards into a trie, so that bestMatch can start at the
 * newest piece and read the buffer from its end. apply takes the rule bestMatch chose, has
 * resolvedOutput turn its value into characters and swaps them for the matched end of the buffer.
 * The derived data sits in one Storage, filled completely before it becomes const and then shared
 * by copies of the table.
 */
#include "kanakanji/composing/input_table.h"

#include <algorithm>

#include "kanakanji/composing/character_utils.h"

namespace kanakanji {
namespace {

// The seed is shifted and added as well as xored, so the result depends on the order in which
// values are mixed in.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

using TrieNode = InputTable::TrieNode;

// The element at a matching depth: the new piece at depth 0, then the
// buffer's characters from its end. Frames refer to elements instead of
// copying them; the bound wildcard element is materialised only for the result.
struct Element {
    const InputPiece* piece = nullptr;      // depth 0
    const Character* character = nullptr;  // a buffer character

    bool isBound() const { return piece || character; }
    // The element must be bound. Null means a key or separator piece, which sends bestMatch to its
    // other branches.
    const Character* asCharacter() const {
        if (character) return character;
        return piece->isCharacter() ? &piece->character() : nullptr;
    }
    // Both sides must be bound. A piece that is not a character piece never equals a buffer
    // character, so a repeated wildcard cannot pair a key piece with a character.
    bool operator==(const Element& other) const {
        if (character && other.character) return *character == *other.character;
        if (piece && other.piece) return *piece == *other.piece;
        // A buffer character equals the new piece when that is the same character.
        const InputPiece& p = piece ? *piece : *other.piece;
        const Character& c = character ? *character : *other.character;
        return p.isCharacter() && p.character() == c;
    }
    // Copies the element, since frames only point into the caller's piece and buffer, while a
    // Match may outlive the call.
    InputPiece asPiece() const { return character ? InputPiece(*character) : *piece; }
};

// A search state after depth elements were consumed, so depth is also the position of the next
// element to read. any1 counts wildcard steps, keyExact steps through a key signature.
struct Frame {
    const TrieNode* node;
    Element bound;  // the element the first wildcard matched
    std::int64_t depth;
    std::int64_t any1;
    std::int64_t keyExact;
};

// The longer match wins, then the one with fewer wildcards, then the one with more exact key
// steps. A full tie gives false, which keeps the match found first.
bool better(const Frame& candidate, const Frame& best) {
    if (candidate.depth != best.depth) return candidate.depth > best.depth;
    if (candidate.any1 != best.any1) return candidate.any1 < best.any1;
    return candidate.keyExact > best.keyExact;
}

// Nodes live on the heap behind their slot, so the returned reference stays valid when the list
// holding the slot grows.
TrieNode& child(std::unique_ptr<TrieNode>& slot) {
    if (!slot) slot = std::make_unique<TrieNode>();
    return *slot;
}

}  // namespace

// Wildcards all add the same constant; equality of keys still decides between colliding entries.
std::size_t InputTable::KeyHash::operator()(const Key& key) const {
    std::size_t h = key.size();
    for (const auto& element : key) h = combine(h, element.piece ? element.piece->hash() : 0x5bd1e995u);
    return h;
}

std::size_t TrieNode::KeySignatureHash::operator()(const KeySignature& s) const {
    return combine(s.modifiers.bits(), s.intention ? std::hash<Character>{}(*s.intention) : 0);
}

// Different characters can share a hash, so the search goes to the first entry with this hash and
// compares characters through the whole run.
const TrieNode* TrieNode::CharacterChildren::find(const Character& c) const {
    if (entries_.empty()) return nullptr;
    const std::size_t hash = std::hash<Character>{}(c);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const Entry& e, std::size_t h) { return e.hash < h; });
    for (; it != entries_.end() && it->hash == hash; ++it)
        if (it->character == c) return it->node.get();
    return nullptr;
}

// Returns the slot for the character, adding an empty one if needed. The reference points into the
// vector and lasts only until the next insertion, so the constructor passes it straight to child.
std::unique_ptr<TrieNode>& TrieNode::CharacterChildren::operator[](const Character& c) {
    const std::size_t hash = std::hash<Character>{}(c);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const Entry& e, std::size_t h) { return e.hash < h; });
    for (auto same = it; same != entries_.end() && same->hash == hash; ++same)
        if (same->character == c) return same->node;
    // Inserting at the lower bound keeps the entries sorted by hash, which both binary searches
    // rely on.
    return entries_.insert(it, Entry{hash, c, nullptr})->node;
}

InputTable::InputTable() {
    // Tables without rules share this one storage, so creating them allocates nothing more and
    // comparing them ends at the pointer check.
    static const auto none = std::make_shared<const Storage>();
    storage_ = none;
}

InputTable::InputTable(BaseMapping baseMapping) {
    auto storage = std::make_shared<Storage>();
    storage->baseMapping = std::move(baseMapping);

    for (const auto& [key, value] : storage->baseMapping) {
        storage->maxKeyCount = std::max<std::int64_t>(storage->maxKeyCount, static_cast<std::int64_t>(key.size()));

        // Unstable suffixes: the characters of every prefix of the key.
        CharacterList projection;
        bool onlyCharacters = true;
        // The key k, y, a adds the projections k, ky and kya. An element that is no character
        // leaves the projection as it was, so a key starting with one adds the empty list.
        for (const auto& element : key) {
            if (element.piece && element.piece->isCharacter())
                projection.push_back(element.piece->character());
            else
                onlyCharacters = false;
            storage->maxUnstableSuffixLength =
                std::max<std::int64_t>(storage->maxUnstableSuffixLength, static_cast<std::int64_t>(projection.size()));
            storage->unstableSuffixes.insert(projection);
        }

        // Possible nexts, for keys made only of characters.
        if (onlyCharacters && projection.size() > 1) {
            // Wildcards in the value have no text of their own and are left out.
            std::string valueText;
            for (const auto& element : value)
                if (element.character) valueText += element.character->text();
            const std::string katakana = toKatakana(valueText);
            std::string prefix;
            // Stops before the full key: a rule from kya to きゃ lists キャ under k and ky. The rules
            // come from an unordered map, so the order within a list is not fixed.
            for (std::size_t i = 0; i + 1 < projection.size(); ++i) {
                prefix += projection[i].text();
                storage->possibleNexts[prefix].push_back(katakana);
            }
        }

        // The trie, walked from the key's last element to its first.
        TrieNode* node = &storage->root;
        for (auto it = key.rbegin(); it != key.rend(); ++it) {
            if (!it->piece) {
                node = &child(node->any1Child);
                continue;
            }
            const InputPiece& piece = *it->piece;
            switch (piece.kind()) {
                case InputPiece::Kind::character:
                    node = &child(node->charChildren[piece.character()]);
                    break;
                case InputPiece::Kind::compositionSeparator:
                    node = &child(node->separatorChild);
                    break;
                case InputPiece::Kind::key:
                    node = &child(node->keyChildren[TrieNode::KeySignature{piece.intention(), piece.modifiers()}]);
                    break;
            }
        }
        // An empty key would put its value on the root, which bestMatch never selects because it
        // only considers children.
        node->output = value;
    }
    storage_ = std::move(storage);
}

InputTable::InputTable(const std::vector<InputTable>& tables, Ordering)
    : InputTable([&] {
          BaseMapping merged;
          // Tables are merged in the order given, so insert_or_assign lets the later value replace
          // the earlier; the trie is then built anew from the merged rules.
          for (const auto& table : tables)
              for (const auto& [key, value] : table.baseMapping()) merged.insert_or_assign(key, value);
          return merged;
      }()) {}

// Searches all paths depth first and keeps the best node with an output. With a rule from n and
// the wildcard to ん and the wildcard, piece k on buffer n binds k at depth 0, follows n at depth 1
// and matches with depth 2.
std::optional<InputTable::Match> InputTable::bestMatch(const InputPiece& piece, const CharacterList& buffer) const {
    const std::int64_t maxKeyCount = storage_->maxKeyCount;
    const auto bufferLength = static_cast<std::int64_t>(buffer.size());
    // Keeps its capacity between calls on the same thread.
    thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back(Frame{&storage_->root, {}, 0, 0, 0});
    std::optional<Frame> best;
    // Three is the maximum: a key piece can follow its intention, its signature and the wildcard.
    Frame children[3];

    while (!stack.empty()) {
        // Copied, because the pushes below may reallocate the stack.
        const Frame frame = stack.back();
        stack.pop_back();
        // Depth bufferLength still reads the first buffer character; beyond that nothing is left
        // to match.
        if (frame.depth >= maxKeyCount || frame.depth > bufferLength) continue;
        Element element;
        if (frame.depth == 0)
            element.piece = &piece;
        else
            element.character = &buffer[static_cast<std::size_t>(bufferLength - frame.depth)];

        int count = 0;
        const TrieNode& node = *frame.node;
        auto add = [&](const TrieNode* next, std::int64_t any1, std::int64_t keyExact, Element bound) {
            children[count++] = Frame{next, bound, frame.depth + 1, any1, keyExact};
        };
        if (const Character* c = element.asCharacter()) {
            if (const TrieNode* next = node.charChildren.find(*c))
                add(next, frame.any1, frame.keyExact, frame.bound);
        } else if (element.piece->isKey()) {
            // A key piece also satisfies rules written with its plain character; a rule with the
            // exact signature wins at equal depth and wildcard count through keyExact.
            const auto intention = element.piece->intention();
            if (intention) {
                if (const TrieNode* next = node.charChildren.find(*intention))
                    add(next, frame.any1, frame.keyExact, frame.bound);
            }
            if (!node.keyChildren.empty()) {
                const TrieNode::KeySignature signature{intention, element.piece->modifiers()};
                if (auto it = node.keyChildren.find(signature); it != node.keyChildren.end())
                    add(it->second.get(), frame.any1, frame.keyExact + 1, frame.bound);
            }
        } else if (node.separatorChild) {
            add(node.separatorChild.get(), frame.any1, frame.keyExact, frame.bound);
        }
        // The first wildcard binds its element, and later ones on the path must meet an equal
        // element.
        if (node.any1Child && (!frame.bound.isBound() || frame.bound == element))
            add(node.any1Child.get(), frame.any1 + 1, frame.keyExact, frame.bound.isBound() ? frame.bound : element);

        for (int i = 0; i < count; ++i) {
            // A node with an output is still pushed, since a longer rule may continue from it.
            if (children[i].node->output && (!best || better(children[i], *best))) best = children[i];
            stack.push_back(children[i]);
        }
    }
    if (!best) return std::nullopt;
    TrieNode::State state;
    if (best->bound.isBound()) state.resolvedAny1 = best->bound.asPiece();
    return Match{best->node, std::move(state), best->depth};
}

std::optional<CharacterList> InputTable::resolvedOutput(const TrieNode& node, const TrieNode::State& state) {
    if (!node.output) return std::nullopt;
    CharacterList out;
    out.reserve(node.output->size());
    for (const auto& element : *node.output) {
        if (element.character) {
            // A wildcard is dropped if nothing was bound or the bound piece produces no character.
            out.push_back(*element.character);
        } else if (state.resolvedAny1) {
            if (const Character* c = state.resolvedAny1->producedCharacter()) out.push_back(*c);
        }
    }
    return out;
}

// Without a matching rule the piece's own character, if it has one, is appended. A result of 0
// therefore does not tell whether a rule matched.
int InputTable::apply(const InputPiece& piece, CharacterList& buffer) const {
    if (auto match = bestMatch(piece, buffer)) {
        if (auto output = resolvedOutput(*match->node, match->state)) {
            // The depth counts the new piece, which is not in the buffer yet: depth 2 takes back
            // one character, turning n into んk in the example at bestMatch.
            const auto taken = static_cast<std::size_t>(match->depth < 2 ? 0 : match->depth - 1);
            buffer.resize(buffer.size() - std::min(taken, buffer.size()));
            buffer.insert(buffer.end(), std::make_move_iterator(output->begin()),
                          std::make_move_iterator(output->end()));
            return static_cast<int>(taken);
        }
    }
    if (const Character* c = piece.producedCharacter()) buffer.push_back(*c);
    return 0;
}

InputTable::BaseMapping stringPairRules(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    InputTable::BaseMapping rules;
    // Leaves room for four further rules without a rehash.
    rules.reserve(pairs.size() + 4);
    for (const auto& [keyText, valueText] : pairs) {
        InputTable::Key key;
        for (auto& c : characters(keyText)) key.emplace_back(InputPiece(std::move(c)));
        InputTable::Value value;
        for (auto& c : characters(valueText)) value.emplace_back(std::move(c));
        // emplace keeps the first rule when a key text occurs twice, unlike the merging
        // constructor, where the last one wins.
        rules.emplace(std::move(key), std::move(value));
    }
    return rules;
}

}  // namespace kanakanji
