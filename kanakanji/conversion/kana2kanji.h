#pragma once
// The lattice algorithms over one dictionary store: full builds and the
// best-path search, incremental updates, constrained builds, path to
// candidate, joining candidates, predictions and post-composition suggestions.

#include <memory>
#include <optional>
#include <vector>

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/lattice.h"
#include "kanakanji/conversion/post_composition_prediction_candidate.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/word_model.h"

namespace kanakanji {

class DicdataStoreState;

// The clauses and words of the path that ends with this entry.
CandidateData candidateData(const RegisteredNodeRef& entry);
// One per kept path of the node, in the order of its paths.
std::vector<CandidateData> pathCandidateData(const LatticeNode& node);
// Takes the place of the beginning of the sentence for the input left after a commit.
RegisteredNodeRef committedStartEntry(const Candidate& committed);
// The readings of the path's words joined, as a candidate of it would join them.
std::string pathReading(const RegisteredNode& entry);
// Appends the reading length at the end of each clause of the path, as
// candidateData splits them: the whole reading's length last.
void appendClauseEnds(const RegisteredNode& entry, std::vector<int>& ends);

// What ranking reads of the whole-sentence and the first-clause candidate of
// a path: the same text, value and reading length as those candidates, found
// without copying the path's words.
struct PathFigures {
    struct Figures {
        std::string text;
        float value = 0;
        int rubyCount = 0;
    };
    Figures whole, firstClause;
    // The first clause's last word's entry: paths that share it share the
    // whole first clause. Null when the path has no word.
    const RegisteredNode* firstClauseEnd = nullptr;
};

struct Kana2Kanji {
    std::shared_ptr<DicdataStore> dicdataStore;

    // The word model's part of a path's score: each word's lift over the
    // words before it (log10, times `weight`), its unigram times `unigram`,
    // and `unknown` for a word the model lacks, which then cuts the context.
    // The lift is the bigram's, plus `context` times what the word before
    // that adds where the model counted the three: log p(w | u v) - log p(w | v).
    // Each word also pays `perWord`: the connection costs reward a cut (間が得る
    // for 考える) by more than the words' own prices hold it back.
    // Two neighbours that together span a word the model knows, in fewer
    // of its words, pay `cut` for each log10 by which the model rates that
    // word above the two (the second after the first), beyond `cutMargin`:
    // the connection costs of a short noun and a particle (日+と for 人)
    // reward the cut far more than the words' own prices and the model's
    // share hold it back. Everyday sentences through the session, first, at
    // margins 1 / 1.5 / 2 / 2.5 / 3: 58.09 / 58.27 / 58.33 / 58.27 / 58.21 %
    // (58.21 % without the price); measured again later at margin 2, 59.05 %
    // against 58.93 % without, the technical sentences 78.51 against 78.39 %.
    struct WordLinks {
        std::shared_ptr<const WordModel> model;
        float weight = 0, unigram = 0, unknown = 0;
        float context = 1, perWord = -0.5f;
        float cut = 1, cutMargin = 2;
        bool operator==(const WordLinks&) const = default;
    };
    WordLinks wordLinks;
    // The node's words as the model knows them, found on first use.
    const LatticeNode::ModelWords& modelWords(const LatticeNode& node) const;
    // The model's score of `to` following `from`; of a node starting or ending the sentence.
    float wordLink(const LatticeNode& from, const LatticeNode& to) const;
    float startLink(const LatticeNode& to) const;
    float endLink(const LatticeNode& from) const;
    // The model word before `node`'s last one on its path i (the start mark
    // for the first word), unknown where there is none.
    std::int32_t contextWord(const LatticeNode& node, std::size_t path) const;
    // Notes on each node of the lattice not seen before the words that end
    // with it (LatticeNode::wholes); the searches do it themselves.
    void findWholeWords(const Lattice& lattice) const;
    // What `to` after `from` pays for cutting a word the model knows;
    // `lift` is the model's lift of `to`'s first word after `from`'s last.
    float cutPrice(const LatticeNode& from, const LatticeNode& to, float lift) const;
    float cutPrice(const LatticeNode& from, const LatticeNode& to) const;

    // The end-of-sentence node, whose paths are the complete paths, and the lattice.
    struct Result {
        LatticeNodeRef eos;
        Lattice lattice;
    };

    // Constraint of one round of the neural conversion.
    struct PrefixConstraint {
        std::vector<std::uint8_t> constraint;  // UTF-8 the conversion must begin with
        bool hasEOS = false;                   // the conversion must equal it
        bool ignoreMemoryAndUserDictionary = false;
        bool operator==(const PrefixConstraint&) const = default;
    };

    // The forward search over a filled lattice whose nodes hold reset paths.
    Result search(const ComposingText& inputData, Lattice lattice, int N_best) const {
        auto eos = forwardPass(inputData, lattice, N_best);
        return {std::move(eos), std::move(lattice)};
    }
    // Full build; a given lattice (with reset paths) is connected as it is.
    Result buildLatticeFromScratch(const ComposingText& inputData, int N_best, bool needTypoCorrection,
                                   std::optional<Lattice> lattice, DicdataStoreState& state) const;
    // Registers the node's kept paths into every acceptable follower.
    void connectNextNodes(const LatticeNode& node, const std::vector<LatticeNodeRef>& inputFollowers,
                          const std::vector<LatticeNodeRef>& surfaceFollowers, int N_best) const;

    Result reuseLatticeForSameInput(const ComposingText& previousInputData, Lattice lattice) const;
    Result updateLatticeAfterCommit(const ComposingText& inputData, const Candidate& completedData, int N_best,
                                    const ComposingText& previousInputData, Lattice lattice) const;
    struct EditCounts {
        int deletedInput = 0, addedInput = 0, deletedSurface = 0, addedSurface = 0;
    };
    Result updateLatticeAfterEdit(const ComposingText& inputData, int N_best, EditCounts counts,
                                  const ComposingText& previousInputData, Lattice lattice, bool needTypoCorrection,
                                  DicdataStoreState& state) const;

    Result buildConstrainedLattice(const ComposingText& inputData, int N_best, const PrefixConstraint& constraint,
                                   std::optional<Lattice> lattice, DicdataStoreState& state) const;
    Lattice updateConstrainedLattice(const ComposingText& inputData, const std::optional<ComposingText>& cachedInput,
                                     const std::optional<Lattice>& cachedLattice, DicdataStoreState& state) const;

    Candidate makeCandidate(const CandidateData& data) const;
    // `chain` is scratch room, reused from path to path. Without `wholeText`
    // the whole sentence's text is left empty, without `clauseText` the first clause's.
    PathFigures pathFigures(const RegisteredNode& entry, std::vector<const RegisteredNode*>& chain,
                            bool wholeText = true, bool clauseText = true) const;
    Candidate joinCandidates(const Candidate& left, const Candidate& right) const;

    // Candidates that keep `prepart`'s clauses and replace `lastClause` by a longer word.
    std::vector<Candidate> trailingClausePredictions(const CandidateData& prepart, const ClauseDataUnit& lastClause,
                                                     const ComposingText& composingText, int N_best,
                                                     DicdataStoreState& state) const;

    std::vector<PostCompositionPredictionCandidate> nextWordCandidates(const std::vector<Candidate>& after,
                                                                       int limit) const;
    std::vector<PostCompositionPredictionCandidate> completionCandidates(const Candidate& leftSideCandidate,
                                                                         int N_best, DicdataStoreState& state) const;

private:
    // The forward sweep over a filled lattice, in position order.
    LatticeNodeRef forwardPass(const ComposingText& inputData, const Lattice& lattice, int N_best) const;
    void extend(LatticeNode& node, bool isHead) const;
    // Adds the node's paths to the end-of-sentence node, or connects them onwards.
    void advance(const LatticeNode& node, const Lattice& lattice, const LatticeDualIndexMap& map, int inputCount,
                 int surfaceCount, int N_best, LatticeNode& eos) const;
    // Every position looked up, the windows limited to words that end at or after the given counts.
    Lattice lookUpAll(const ComposingText& inputData, int commonInput, int commonSurface, bool needTypoCorrection,
                      DicdataStoreState& state) const;
};

// A start count with the ranges folded in: runs of one kind add up, another kind opens a composite.
ComposingCount foldRanges(const std::vector<LatticeRange>& ranges, ComposingCount start = ComposingCount::inputCount(0));

// The words whose reading (katakana) continues the given one.
std::vector<DicdataElement> predictiveEntries(DicdataStore& store, std::string_view reading, DicdataStoreState& state);
std::vector<DicdataElement> dynamicUserPredictions(std::string_view reading, const DicdataStoreState& state);

// Inserts behind every entry at least as good; drops the newcomer at the limit.
template <typename T, typename Value>
void insertSorted(std::vector<T>& list, T item, int limit, Value value) {
    if (limit <= 0) return;
    std::size_t k = list.size();
    const float v = value(item);
    while (k > 0 && value(list[k - 1]) < v) --k;
    if (k >= static_cast<std::size_t>(limit)) return;
    if (list.size() >= static_cast<std::size_t>(limit)) list.pop_back();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(k), std::move(item));
}

}  // namespace kanakanji
