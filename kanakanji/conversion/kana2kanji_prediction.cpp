// Predictions: words that continue a reading, longer last clauses, and
// completions of a committed candidate's last words.
#include <algorithm>
#include <deque>
#include <optional>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/character_utils.h"
#include "kanakanji/composing/input_style_manager.h"
#include "kanakanji/conversion/kana2kanji.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

constexpr float missingConnectionCost = -25.0f;
// Added for each character by which a word's reading is longer than the one typed, so nearer
// completions rank higher.
constexpr float readingLengthPenalty = -3.0f;
// Passed as the hit limit of each search below a node, so a short reading cannot bring in an
// unbounded number of nodes.
constexpr int maxPredictionHits = 700;

// The nodes under the one the ids lead to from `node`; none when they lead nowhere.
std::vector<std::int64_t> descendants(const LOUDS& louds, std::int64_t node, std::span<const std::uint8_t> ids,
                                      int maxDepth) {
    // One id is one step down the trie. A missing child means no entry begins with this reading,
    // so the result is empty.
    for (const auto id : ids) {
        const auto child = louds.searchCharNodeIndex(node, id);
        if (!child) return {};
        node = *child;
    }
    return louds.prefixNodeIndices(node, 0, maxDepth, maxPredictionHits);
}

int lengthOf(std::string_view text) { return static_cast<int>(kanakanji::characterCount(text)); }

}  // namespace

// The index gives positions in the state's word list, so the two must belong together. The words
// are copied out and do not depend on the state afterwards.
std::vector<DicdataElement> dynamicUserPredictions(std::string_view reading, const DicdataStoreState& state) {
    std::vector<DicdataElement> result;
    const auto& words = state.dynamicUserDictionary();
    if (words.empty()) return result;
    for (const auto position : state.dynamicUserIndex().withPrefix(words, reading)) result.push_back(words[position]);
    return result;
}

namespace {

// The dictionaries walked down a reading's first characters once, for the
// words of every reading that continues it (one per completion of a romaji
// tail): the walk is most of a lookup.
class PredictionPrefix {
public:
    // The characters must not be empty, because the first one names the system dictionary file to
    // load. The system, user and memory dictionaries are each walked here once, and wordViews goes
    // on from the nodes reached.
    PredictionPrefix(DicdataStore& store, const CharacterList& characters, DicdataStoreState& state)
        : store_(store), state_(state), fileID_(characters.front().text()) {
        ids_.reserve(characters.size() + 2);
        for (const auto& c : characters) ids_.push_back(store.characterID(c));
        system_ = walk(store.loadLOUDS(fileID_, state));
        user_ = walk(store.loadLOUDS("user", state));
        const auto& manager = state.learningMemoryManager;
        // Learned words take part only if the memory is not collapsed and learning is not switched
        // off. This is settled here for the life of the object.
        memories_ = !manager.memoryCollapsed() && manager.config().learningType != LearningType::nothing;
        if (memories_) memory_ = walk(store.loadLOUDS("memory", state));
    }

    // The words whose readings begin with the prefix and then `rest`, in the
    // order a lookup of the whole reading gives them.
    void wordViews(const CharacterList& rest, std::vector<LOUDS::WordView>& out, std::deque<DicdataElement>& owned) {
        const auto prefixLength = ids_.size();
        // The ids of `rest` are appended to the prefix for the length of this call, because the
        // temporary memory is matched with the whole reading while the dictionaries need just the
        // rest.
        for (const auto& c : rest) ids_.push_back(store_.characterID(c));
        // Taken after the last push_back, since growth of the vector would leave the span
        // dangling.
        const std::span<const std::uint8_t> restIDs = std::span(ids_).subspan(prefixLength);
        const auto count = ids_.size();
        if (system_.louds) {
            // Very short readings have a great many continuations, so the depth is limited: 3 for
            // one character and 5 for two, counting prefix and rest together.
            const int maxDepth = count == 1 ? 3 : count == 2 ? 5 : -1;
            const auto indices = under(system_, restIDs, maxDepth);
            const auto& canEnd = DicdataStore::canEndPrediction();
            // The output may already hold words of other completions; the filter below must touch
            // just those added from here on.
            const auto first = out.size();
            store_.systemWordViews(fileID_, indices, out, owned);
            out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                     [&canEnd](const LOUDS::WordView& w) {
                                         return !canEnd[static_cast<std::size_t>(w.rcid)];
                                     }),
                      out.end());
        }
        auto appendAll = [&](std::vector<DicdataElement> words) {
            for (auto& word : words) {
                // The view refers to the stored element. A deque leaves its elements in place when
                // it grows at the end, whereas a vector could move them and break the earlier
                // views.
                owned.push_back(std::move(word));
                out.push_back(LOUDS::WordView::of(owned.back()));
            }
        };
        if (user_.louds) appendAll(store_.getDicdataFromLoudstxt3("user", under(user_, restIDs, -1), state_));
        if (memories_) {
            if (memory_.louds)
                appendAll(store_.getDicdataFromLoudstxt3("memory", under(memory_, restIDs, -1), state_));
            // Consulted even when no memory dictionary could be loaded, as it is kept apart from
            // the files.
            appendAll(state_.learningMemoryManager.temporaryMemory().prefixMatch(ids_));
        }
        // Restores the prefix, without which the next completion would be matched behind this one.
        ids_.resize(prefixLength);
    }

private:
    // Keeps two failures apart: without louds the dictionary is skipped, while louds without a
    // node gives an empty list of indices.
    struct Walk {
        std::optional<LOUDS> louds;
        std::optional<std::int64_t> node;  // none when the prefix leads nowhere
    };

    Walk walk(std::optional<LOUDS> louds) const {
        Walk walk{std::move(louds), std::nullopt};
        if (!walk.louds) return walk;
        // Walks begin at node 1, the root.
        std::int64_t node = 1;
        for (const auto id : ids_) {
            const auto child = walk.louds->searchCharNodeIndex(node, id);
            if (!child) return walk;
            node = *child;
        }
        walk.node = node;
        return walk;
    }

    // A node is set only after louds was found, so checking the node is enough before both are
    // dereferenced.
    static std::vector<std::int64_t> under(const Walk& walk, std::span<const std::uint8_t> rest, int maxDepth) {
        if (!walk.node) return {};
        return descendants(*walk.louds, *walk.node, rest, maxDepth);
    }

    // Both are held by reference and must outlive the object.
    DicdataStore& store_;
    DicdataStoreState& state_;
    std::string fileID_;
    std::vector<std::uint8_t> ids_;
    Walk system_, user_, memory_;
    bool memories_ = false;
};

}  // namespace

// An empty reading finds nothing, which also meets PredictionPrefix's need for a first character.
// The views may refer to elements in `owned`, so the caller must keep it as long as it uses `out`.
void predictiveWordViews(DicdataStore& store, std::string_view reading, DicdataStoreState& state,
                         std::vector<LOUDS::WordView>& out, std::deque<DicdataElement>& owned) {
    const auto characters = kanakanji::characters(reading);
    if (characters.empty()) return;
    PredictionPrefix(store, characters, state).wordViews({}, out, owned);
}

std::vector<DicdataElement> predictiveEntries(DicdataStore& store, std::string_view reading, DicdataStoreState& state) {
    std::vector<LOUDS::WordView> views;
    std::deque<DicdataElement> owned;
    predictiveWordViews(store, reading, state, views, owned);
    std::vector<DicdataElement> result;
    result.reserve(views.size());
    // The elements are built here, while the deque behind the views still exists.
    for (const auto& view : views) result.push_back(view.make());
    return result;
}

// Works in three steps: rebuild the reading of the last clause, make a candidate of the kept
// clauses, then score every word that continues the reading as a new ending. At most N_best
// results remain, best first.
std::vector<Candidate> Kana2Kanji::trailingClausePredictions(const CandidateData& prepart,
                                                             const ClauseDataUnit& lastClause,
                                                             const ComposingText& composingText, int N_best,
                                                             DicdataStoreState& state) const {
    // The reading of the clause to predict, in katakana.
    std::string reading;
    std::optional<CharacterList> convertTarget;  // split only for surface ranges
    for (const auto& range : lastClause.ranges) {
        if (range.isInput()) {
            // The range is clamped to the input, so one that reaches past its end yields the part
            // that exists.
            const auto from = static_cast<std::size_t>(std::clamp<std::int64_t>(range.from, 0, composingText.input.size()));
            const auto to = static_cast<std::size_t>(std::clamp<std::int64_t>(range.to, 0, composingText.input.size()));
            if (from < to)
                reading += toKatakana(ComposingText::makeConvertTarget(
                    std::span(composingText.input).subspan(from, to - from)));
        } else {
            // Surface ranges count characters, not bytes, so the text is split on first need and
            // kept for later ranges.
            if (!convertTarget) convertTarget = kanakanji::characters(composingText.convertTarget);
            for (auto i = range.from; i < range.to && i < static_cast<std::int64_t>(convertTarget->size()); ++i)
                reading += toKatakana((*convertTarget)[static_cast<std::size_t>(i)].text());
        }
    }
    const int readingLength = lengthOf(reading);

    // The words of the clauses that stay.
    std::string kept;
    // The data of `prepart` may still include the words of the clause to replace. Words are taken
    // from the front until their text equals the kept text: with 今日は kept and the words 今日, は, 晴れ,
    // the first two are taken.
    for (const auto& clause : prepart.clauses) kept += clause.clause.text;
    std::vector<DicdataElement> prefixWords;
    if (!kept.empty()) {
        std::string joined;
        for (const auto& word : prepart.data) {
            if (joined == kept) break;
            joined += word.word;
            prefixWords.push_back(word);
        }
    }
    // makeCandidate needs a clause, so without one an empty candidate with value 0 and mid 500
    // takes its place.
    Candidate prefix = prepart.clauses.empty()
                           ? Candidate("", 0, ComposingCount::inputCount(0), 500, {})
                           : makeCandidate(CandidateData{prepart.clauses, prefixWords});
    const std::int64_t lastRcid = prefix.data.empty() ? 1316 : prefix.data.back().rcid;
    const std::int64_t nextLcid = prepart.clauses.empty() ? 1316 : prepart.clauses.back().clause.nextLcid;
    // The connection from the last kept word to what followed it. Subtracting it below means a new
    // word is credited with the difference its own connection makes.
    const float ccOld = dicdataStore->getCCValue(lastRcid, nextLcid);
    // The predicted clause counts by the typed reading, not by the longer reading of the word. A
    // surface count of 4 with a reading of 3 becomes 7; other kinds are wrapped in a composite.
    const ComposingCount count =
        prefix.composingCount.kind() == ComposingCount::Kind::surfaceCount
            ? ComposingCount::surfaceCount(prefix.composingCount.count() + readingLength)
            : ComposingCount::composite(prefix.composingCount, ComposingCount::surfaceCount(readingLength));

    // Words that continue the reading; an unfinished romaji tail is completed by the table.
    // They are read in place: only the few that enter the result are copied.
    std::vector<LOUDS::WordView> words;
    std::deque<DicdataElement> owned;
    // The style of the last typed element decides whether trailing letters are treated as an
    // unfinished tail.
    const InputStyle style = composingText.input.empty() ? InputStyle::direct() : composingText.input.back().inputStyle;
    if (style.kind() == InputStyle::Kind::direct) {
        predictiveWordViews(*dicdataStore, reading, state, words, owned);
    } else {
        // Moves back over the letters at the end: トky splits into the kana ト and the tail ky. When
        // the whole reading is letters, no dictionary lookup is made.
        std::size_t tailStart = reading.size();
        while (tailStart > 0 && std::isalpha(static_cast<unsigned char>(reading[tailStart - 1]))) --tailStart;
        const std::string tail = reading.substr(tailStart);
        const std::string kana = reading.substr(0, tailStart);
        if (tail.empty()) {
            predictiveWordViews(*dicdataStore, reading, state, words, owned);
        } else if (!kana.empty()) {
            const auto table = InputStyleManager::shared().table(*style.tableID());
            // A tail the table cannot continue adds no words.
            if (const auto nexts = table.possibleNexts().find(tail); nexts != table.possibleNexts().end()) {
                const auto kanaCharacters = kanakanji::characters(kana);
                const std::string lastKana = kanaCharacters.back().text();
                PredictionPrefix prefix(*dicdataStore, kanaCharacters, state);
                for (const auto& next : nexts->second) {
                    const std::string nextKana = toKatakana(next);
                    const auto rest = kanakanji::characters(nextKana);
                    // A next that joins the kana's last character is looked up whole.
                    if (kanakanji::characters(lastKana + nextKana).size() == rest.size() + 1)
                        prefix.wordViews(rest, words, owned);
                    else
                        predictiveWordViews(*dicdataStore, kana + nextKana, state, words, owned);
                }
            }
        }
    }
    // These come back as temporaries, so they are moved into `owned` before views of them are
    // taken. They are matched with the reading as it stands, letters included.
    for (auto& word : dynamicUserPredictions(reading, state)) {
        owned.push_back(std::move(word));
        words.push_back(LOUDS::WordView::of(owned.back()));
    }

    // All the words follow the same last word, so one row serves the whole loop.
    const auto* row = dicdataStore->connectionCostRow(lastRcid);
    std::vector<Candidate> result;
    result.reserve(static_cast<std::size_t>(std::max(N_best, 0)) + 1);
    // Words of one entry share their reading, and so its length.
    std::string_view lastRuby;
    int lastRubyLength = 0;
    for (const auto& word : words) {
        const bool meaning = DicdataStore::includeMMValueCalculation(word.lcid, word.rcid);
        // No bigram is added when either side's mid is 500.
        const float mm = meaning && prefix.lastMid != 500 && word.mid != 500
                             ? dicdataStore->getMMValue(prefix.lastMid, static_cast<int>(word.mid))
                             : 0;
        const float cc = row ? (*row)[static_cast<std::size_t>(word.lcid)] : missingConnectionCost;
        if (word.ruby.data() != lastRuby.data() || word.ruby.size() != lastRuby.size()) {
            lastRuby = word.ruby;
            lastRubyLength = lengthOf(word.ruby);
        }
        // With a reading of 3 characters, a word read with 5 gets (5 - 3) * -3 = -6; a word of the
        // same length gets nothing.
        const float value = mm + prefix.value + cc + word.value() +
                            static_cast<float>(lastRubyLength - readingLength) * readingLengthPenalty - ccOld;
        // The place is found before the candidate is built, so words that miss the list cost no
        // copies. The strict comparison keeps earlier words ahead of later ones with equal value.
        std::size_t k = result.size();
        while (k > 0 && result[k - 1].value < value) --k;
        if (k >= static_cast<std::size_t>(N_best)) continue;
        if (result.size() >= static_cast<std::size_t>(N_best)) result.pop_back();
        std::vector<DicdataElement> data = prefixWords;
        data.push_back(word.make());
        // A word that fails includeMMValueCalculation leaves the prefix's lastMid in force.
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(k),
                      Candidate(prefix.text + std::string(word.word), value, count,
                                meaning ? static_cast<int>(word.mid) : prefix.lastMid, std::move(data), {}, true, true,
                                word.ruby != reading));
    }
    return result;
}

// Takes back the last one, two and then three words and looks for longer words that begin with
// what was removed. For words A B C the lookups are for C, BC and ABC. All rounds share one list
// of at most N_best.
std::vector<PostCompositionPredictionCandidate> Kana2Kanji::completionCandidates(const Candidate& leftSideCandidate,
                                                                                 int N_best,
                                                                                 DicdataStoreState& state) const {
    float value = leftSideCandidate.value;
    int mid = leftSideCandidate.lastMid;
    auto words = leftSideCandidate.data;
    std::vector<DicdataElement> removed;
    std::string removedText, removedReading;
    std::vector<PostCompositionPredictionCandidate> result;
    const auto lastMeaning = [](const std::vector<DicdataElement>& list) -> const DicdataElement* {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (DicdataStore::includeMMValueCalculation(*it)) return &*it;
        return nullptr;
    };
    const int rounds = std::min<int>(3, static_cast<int>(words.size()));
    for (int round = 0; round < rounds && !words.empty(); ++round) {
        // A copy, because pop_back destroys the element.
        const DicdataElement w = words.back();
        words.pop_back();
        const std::int64_t previous = words.empty() ? 0 : words.back().rcid;
        // Undoes what the word added, so `value` becomes the score of the words still standing.
        // With none left, the class before it is 0, as committedStartEntry has it for an empty
        // candidate.
        value -= w.value() + dicdataStore->getCCValue(previous, w.lcid);
        if (DicdataStore::includeMMValueCalculation(w)) {
            // The word's bigram is undone against the nearest earlier word that counts, whose mid
            // then becomes the context for the completions. Without such a word nothing is
            // subtracted and the mid falls back to 500.
            if (const auto* e = lastMeaning(words)) {
                value -= dicdataStore->getMMValue(static_cast<int>(e->mid), static_cast<int>(w.mid));
                mid = static_cast<int>(e->mid);
            } else {
                mid = 500;
            }
        }
        // Inserted at the front, as are the text and reading below, because the words are taken
        // from the end but must stay in sentence order.
        removed.insert(removed.begin(), w);
        removedText = w.word + removedText;
        removedReading = w.ruby + removedReading;

        const auto& canEnd = DicdataStore::canEndPrediction();
        const auto* row = dicdataStore->connectionCostRow(words.empty() ? 0 : words.back().rcid);
        const auto removedLength = kanakanji::characterCount(removedText);
        for (const auto& x : predictiveEntries(*dicdataStore, removedReading, state)) {
            // The reading alone would also admit words written differently, and cutting off the
            // removed text is right only for those that begin with it. The rcid test is needed for
            // user and memory words, which wordViews does not filter.
            if (!canEnd[static_cast<std::size_t>(x.rcid)] || !x.word.starts_with(removedText)) continue;
            const float cc = row ? (*row)[static_cast<std::size_t>(x.lcid)] : missingConnectionCost;
            const float mm = DicdataStore::includeMMValueCalculation(x) && mid != 500 && x.mid != 500
                                 ? dicdataStore->getMMValue(mid, static_cast<int>(x.mid))
                                 : 0;
            const float total = mm + value + cc + x.value();
            // The suggestion shows just the new part: with 東京 removed, 東京都 is offered as 都. The
            // removed words go along as the target, and join drops as many words before it puts in
            // the whole new one.
            insertSorted(result,
                         PostCompositionPredictionCandidate(
                             platform::text::slice(x.word, removedLength), total,
                             PostCompositionPredictionCandidate::PredictionType::replacement(removed, {x})),
                         N_best, [](const auto& c) { return c.value; });
        }
    }
    return result;
}

}  // namespace kanakanji
