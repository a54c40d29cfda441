#pragma once
// The pieces of the conversion lattice that the dictionary lookup makes: a word
// with its span, and the shared back-pointer chains of kept paths.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/lattice_index.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/node_blocks.h"

namespace kanakanji {

using SharedDicdataElement = std::shared_ptr<const DicdataElement>;

// One step of a kept path; never changed once made and shared by every path
// that contains it. The word is the lattice node's own, shared, not copied:
// a build makes path entries by the ten thousand.
struct RegisteredNode {
    SharedDicdataElement data;
    std::shared_ptr<const RegisteredNode> prev;
    float totalValue = 0;
    LatticeRange range;
    int rubyCount = -1;  // characters of the word's reading; -1: not counted
    // The word model's last word of this entry's word (the context of the
    // next word but one), -1 where the model lacks it, sentenceStart for the start entry.
    std::int32_t modelWord = -1;
    static constexpr std::int32_t sentenceStart = -2;

    // The start entry of every path from the beginning of the sentence.
    static std::shared_ptr<const RegisteredNode> beginningOfSentence() {
        // The element lives as long as the program: nothing owns it.
        static const SharedDicdataElement bos(std::shared_ptr<void>(), &DicdataElement::bosElement());
        return std::make_shared<const RegisteredNode>(
            RegisteredNode{bos, nullptr, 0, LatticeRange::input(0, 0), -1, sentenceStart});
    }
};

using RegisteredNodeRef = std::shared_ptr<const RegisteredNode>;

// A word found at some place of the composition; shared by the lattice and its copies.
class LatticeNode {
public:
    LatticeNode(DicdataElement data, LatticeRange range)
        : sharedData(shared(std::move(data))), values{this->data.value()}, range(range) {}
    LatticeNode(DicdataElement data, NodeVector<RegisteredNodeRef> prevs, NodeVector<float> values,
                LatticeRange range)
        : sharedData(shared(std::move(data))),
          prevs(std::move(prevs)),
          values(std::move(values)),
          range(range) {}

    // The word, held for the path entries made from this node too.
    const SharedDicdataElement sharedData;
    const DicdataElement& data = *sharedData;
    NodeVector<RegisteredNodeRef> prevs;
    NodeVector<float> values;
    LatticeRange range;

    // The word as the word model knows it, found once by the search: its first
    // and last model word (a conjugated form is its stem and ending), the one
    // before the last when it has two or more, the price of the node's own
    // words and the bigrams that follow the last; `alone` is the model's
    // log10 of the node's words with no word before them (unknownLog10 where
    // the model lacks one).
    struct ModelWords {
        bool found = false;
        std::int32_t left = -1, right = -1, beforeRight = -1;
        float own = 0, alone = -7.0f;
        std::size_t count = 0;  // model words, an unknown one counted as one
        std::uint32_t from = 0, to = 0;
    };
    mutable ModelWords modelWords;
    // The words the model knows that end where this node ends and start
    // `before` characters (or inputs) ahead of it, the likeliest few of each
    // start first: a piece that ends there, followed by this node, may only
    // cut one of them.
    struct Whole {
        std::int64_t before = 0;
        float alone = 0;
        std::size_t words = 0;  // the model's words in it
    };
    mutable std::vector<Whole> wholes;
    mutable bool wholesFound = false;
    // The trigrams that follow the node's last model word after each word
    // before it on its paths, looked up once: a node's paths stay while
    // later keys connect it to new followers.
    struct Context {
        std::int32_t before = -1;
        std::uint32_t from = 0, to = 0;
    };
    mutable NodeVector<Context> contexts;

    // Characters of the word's reading, counted once for all the paths through the node.
    int rubyCount() const {
        if (rubyCount_ < 0) rubyCount_ = static_cast<int>(characterCount(data.ruby));
        return rubyCount_;
    }

private:
    static SharedDicdataElement shared(DicdataElement&& data) {
        return std::allocate_shared<const DicdataElement>(NodeBlockAllocator<DicdataElement>(), std::move(data));
    }
    mutable int rubyCount_ = -1;
};

using LatticeNodeRef = std::shared_ptr<LatticeNode>;

// A node whose blocks come from the kept ones (node_blocks.h).
template <typename... Arguments>
LatticeNodeRef makeLatticeNode(Arguments&&... arguments) {
    return std::allocate_shared<LatticeNode>(NodeBlockAllocator<LatticeNode>(), std::forward<Arguments>(arguments)...);
}

}  // namespace kanakanji
