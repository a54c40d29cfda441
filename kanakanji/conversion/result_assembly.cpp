// Turning the kept paths of a request into the two ranked candidate lists.
#include <algorithm>
#include <bit>
#include <unordered_map>

#include "kanakanji/composing/character_utils.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

using SeenTexts = std::unordered_set<std::string, platform::text::CanonicalHash, platform::text::CanonicalEqual>;

// A path's candidate as ranking sees it, before the candidate is made.
struct Ranked {
    std::string text;
    float value = 0;
    int readingLength = 0;
    std::size_t path = 0;
    int rubyCount() const { return readingLength; }
};

template <typename T>
bool before(const T& a, const T& b, CandidateOrder order) {
    if (order == CandidateOrder::readingLength && a.rubyCount() != b.rubyCount()) return a.rubyCount() > b.rubyCount();
    return a.value > b.value;
}

template <typename T>
std::vector<T> topOf(std::vector<T> candidates, std::size_t count, CandidateOrder order) {
    auto less = [order](const T& a, const T& b) { return before(a, b, order); };
    if (count < candidates.size() / 10) {
        // Keep the best k in order while walking the rest once.
        std::vector<T> best(std::make_move_iterator(candidates.begin()),
                            std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(count)));
        std::stable_sort(best.begin(), best.end(), less);
        for (std::size_t i = count; i < candidates.size() && count > 0; ++i) {
            if (!before(candidates[i], best.back(), order)) continue;
            best.pop_back();
            auto at = std::upper_bound(best.begin(), best.end(), candidates[i], less);
            best.insert(at, std::move(candidates[i]));
        }
        return best;
    }
    std::stable_sort(candidates.begin(), candidates.end(), less);
    if (candidates.size() > count) candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(count), candidates.end());
    return candidates;
}

// Positions in the list of the candidates de-duplication keeps, in their places.
template <typename T>
std::vector<std::size_t> uniquePositions(const std::vector<T>& candidates, const SeenTexts& seen) {
    std::vector<std::size_t> kept;
    kept.reserve(candidates.size());
    // Open addressing over the kept texts, each hashed once: a slot holds the
    // text's hash and its place in `kept` plus one (0: free).
    const std::size_t mask = std::bit_ceil(std::max<std::size_t>(16, candidates.size() * 2)) - 1;
    std::vector<std::pair<std::size_t, std::size_t>> slots(mask + 1, {0, 0});
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        if (candidate.text.empty() || (!seen.empty() && seen.contains(candidate.text))) continue;
        const std::size_t hash = platform::text::canonicalHash(candidate.text);
        std::size_t slot = hash & mask;
        while (slots[slot].second != 0 &&
               !(slots[slot].first == hash &&
                 platform::text::canonicallyEqual(candidates[kept[slots[slot].second - 1]].text, candidate.text)))
            slot = (slot + 1) & mask;
        if (slots[slot].second == 0) {
            slots[slot] = {hash, kept.size() + 1};
            kept.push_back(i);
            continue;
        }
        auto& place = kept[slots[slot].second - 1];
        const auto& former = candidates[place];
        if (candidate.value > former.value || former.rubyCount() < candidate.rubyCount()) place = i;
    }
    return kept;
}

template <typename T>
std::vector<T> uniqueOf(const std::vector<T>& candidates, const SeenTexts& seen) {
    std::vector<T> result;
    for (const auto i : uniquePositions(candidates, seen)) result.push_back(candidates[i]);
    return result;
}

template <typename T>
std::vector<T> uniqueOf(std::vector<T>&& candidates, const SeenTexts& seen) {
    std::vector<T> result;
    for (const auto i : uniquePositions(candidates, seen)) result.push_back(std::move(candidates[i]));
    return result;
}

}  // namespace

std::vector<Candidate> topCandidates(std::vector<Candidate> candidates, std::size_t count, CandidateOrder order) {
    return topOf(std::move(candidates), count, order);
}

std::vector<Candidate> KanaKanjiConverter::uniqueCandidates(const std::vector<Candidate>& candidates, SeenTexts seen) {
    return uniqueOf(candidates, seen);
}

bool matchesWholeReading(const Candidate& candidate, std::string_view convertTarget) {
    std::string reading;
    for (const auto& word : candidate.data) reading += word.ruby;
    return reading == toKatakana(convertTarget);
}

// A kana reading whose best conversion has no particle or auxiliary and leaves a
// kana on its own (ぽ家門, 愚ーぐる) or needs two one-character words in a row
// is likelier a word the dictionary lacks.
bool coveredByOneCharacterPieces(const Candidate& candidate, std::string_view convertTarget) {
    for (const char32_t c : platform::text::scalars(convertTarget))
        if (!((c >= 0x3041 && c <= 0x3096) || c == 0x30FC)) return false;
    if (!matchesWholeReading(candidate, convertTarget)) return false;
    // Particles and auxiliaries (classes 147 to 554) make it a clause, not a word.
    if (std::any_of(candidate.data.begin(), candidate.data.end(),
                    [](const DicdataElement& w) { return w.lcid >= 147 && w.lcid <= 554; }))
        return false;
    int run = 0;
    for (const auto& word : candidate.data) {
        const bool oneCharacter = platform::text::characterCount(word.ruby) == 1;
        const bool kana = toKatakana(word.word) == word.ruby;
        // The lookup's own word for a character no dictionary word covers.
        if (oneCharacter && kana && word.lcid == cid(CIDData::固有名詞)) return true;
        const bool piece = oneCharacter && !kana;
        run = piece ? run + 1 : 0;
        if (run >= 2) return true;
    }
    return false;
}

Candidate KanaKanjiConverter::firstClauseCandidate(const CandidateData& data) const {
    const auto& [clause, value] = data.clauses.front();
    const auto end = static_cast<std::size_t>(std::max(clause.dataEndIndex, 0));
    std::vector<DicdataElement> words(data.data.begin(),
                                      data.data.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, data.data.size())));
    return Candidate(clause.text, value, foldRanges(clause.ranges), clause.mid, std::move(words), {}, true, true, false);
}

std::vector<Candidate> KanaKanjiConverter::clausePredictionCandidates(const CandidateData& best,
                                                                      const ComposingText& inputData) {
    CandidateData prepart = best;
    std::optional<CandidateData::ClauseValue> last;
    int hits = 0;
    std::vector<Candidate> out;
    while (hits < 2 && !prepart.clauses.empty()) {
        auto unit = std::move(prepart.clauses.back());
        prepart.clauses.pop_back();
        if (!last) {
            last = std::move(unit);
        } else {
            ClauseDataUnit merged = unit.clause;
            merged.text += last->clause.text;
            merged.ranges.insert(merged.ranges.end(), last->clause.ranges.begin(), last->clause.ranges.end());
            merged.nextLcid = last->clause.nextLcid;
            last = CandidateData::ClauseValue{std::move(merged), unit.value + last->value};
        }
        auto predictions = converter_.trailingClausePredictions(prepart, last->clause, inputData, 5, *dicdataStoreState_);
        if (!predictions.empty()) {
            out.insert(out.end(), std::make_move_iterator(predictions.begin()), std::make_move_iterator(predictions.end()));
            ++hits;
        }
    }
    return out;
}

ConversionResult KanaKanjiConverter::assembleConversionResult(const ComposingText& inputData, const LatticeNode& result,
                                                              Lattice lattice, const ConvertRequestOptions& options) {
    previousInputData_ = inputData;
    lattice_ = std::move(lattice);

    const auto& paths = result.prevs;
    if (paths.empty()) {
        auto variants = uniqueCandidates(makeKanaVariants(inputData, options));
        return {variants, variants};
    }

    // Ranking reads only texts, values and reading lengths; a path's candidates
    // are made only when they are kept.
    std::vector<Ranked> wholeAll, clauseAllRaw;
    wholeAll.reserve(paths.size());
    clauseAllRaw.reserve(paths.size());
    std::vector<const RegisteredNode*> chain;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto figures = converter_.pathFigures(*paths[i], chain);
        wholeAll.push_back({std::move(figures.whole.text), figures.whole.value, figures.whole.rubyCount, i});
        clauseAllRaw.push_back({std::move(figures.firstClause.text), figures.firstClause.value,
                                figures.firstClause.rubyCount, i});
    }
    std::unordered_map<std::size_t, CandidateData> pathData;
    auto dataOf = [&](std::size_t path) -> const CandidateData& {
        auto [it, inserted] = pathData.try_emplace(path);
        if (inserted) it->second = candidateData(paths[path]);
        return it->second;
    };
    auto wholeCandidates = [&](const std::vector<Ranked>& ranked) {
        std::vector<Candidate> out;
        out.reserve(ranked.size());
        for (const auto& r : ranked) out.push_back(converter_.makeCandidate(dataOf(r.path)));
        return out;
    };
    auto clauseCandidates = [&](const std::vector<Ranked>& ranked) {
        std::vector<Candidate> out;
        out.reserve(ranked.size());
        for (const auto& r : ranked) out.push_back(firstClauseCandidate(dataOf(r.path)));
        return out;
    };

    // Whole sentences, and the best path for predictions.
    std::optional<std::size_t> bestPath;
    if (options.requireJapanesePrediction)
        for (std::size_t i = 0; i < wholeAll.size(); ++i)
            if (!bestPath || wholeAll[i].value > wholeAll[*bestPath].value) bestPath = i;
    const auto whole = uniqueOf(std::move(wholeAll), {});
    const auto shortcuts = userShortcutCandidates(inputData.convertTarget);

    if (options.requestQuery == ConvertRequestOptions::RequestQuery::完全一致) {
        std::vector<Candidate> all = wholeCandidates(whole);
        all.insert(all.end(), shortcuts.begin(), shortcuts.end());
        auto main = uniqueOf(std::move(all), {});
        std::stable_sort(main.begin(), main.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
        return {main, {}};
    }

    std::vector<Candidate> sentence;
    // Only paths the model ordered keep their order; without a model's answer
    // (none loaded, or out of time) the lattice ranking stands.
    if (lastBuild_ == LatticeBuild::neural) {
        sentence = wholeCandidates(
            std::vector<Ranked>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, whole.size()))));
        std::vector<float> values;
        for (const auto& c : sentence) values.push_back(c.value);
        std::sort(values.begin(), values.end(), std::greater<>());
        for (std::size_t i = 0; i < sentence.size(); ++i) sentence[i].value = values[i];
    } else {
        sentence = wholeCandidates(topOf(whole, 5, CandidateOrder::value));
    }

    std::vector<Candidate> predictions;
    if (options.requireJapanesePrediction && bestPath)
        predictions = topCandidates(uniqueOf(clausePredictionCandidates(dataOf(*bestPath), inputData), {}), 3,
                                    CandidateOrder::value);

    std::vector<Candidate> foreign;
    if (options.requireEnglishPrediction) foreign = foreignWordCandidates(inputData.input, "en-US", -5);
    if (options.keyboardLanguage == KeyboardLanguage::el_GR) {
        auto greek = foreignWordCandidates(inputData.input, "el", -5);
        foreign.insert(foreign.end(), greek.begin(), greek.end());
    }
    const auto toplevel = topLevelEnglishCandidates(inputData.input, options);

    std::vector<Candidate> combined = sentence;
    for (const std::vector<Candidate>* list :
         std::initializer_list<const std::vector<Candidate>*>{&predictions, &foreign, &toplevel, &shortcuts})
        combined.insert(combined.end(), list->begin(), list->end());
    const auto full = topCandidates(uniqueOf(std::move(combined), {}), 5, CandidateOrder::value);

    const auto clauseAll = uniqueOf(std::move(clauseAllRaw), {});
    auto firstClauseResults = clauseCandidates(topOf(clauseAll, 5, CandidateOrder::readingLength));

    SeenTexts seen;
    for (const auto& c : full) seen.insert(c.text);
    const auto clause = clauseCandidates(topOf(uniqueOf(clauseAll, seen), 5, CandidateOrder::readingLength));
    for (const auto& c : clause) seen.insert(c.text);

    // The words that start at the beginning of the input, and the kana variants.
    std::vector<Candidate> starts;
    auto startWord = [](const LatticeNode& node) {
        const int length = static_cast<int>(node.range.to - node.range.from);
        return Candidate(node.data.word, node.data.value(),
                         node.range.isInput() ? ComposingCount::inputCount(length) : ComposingCount::surfaceCount(length),
                         static_cast<int>(node.data.mid), {node.data}, {}, true, true, false);
    };
    if (!lattice_.inputIndexedNodes.empty())
        for (const auto& node : lattice_.inputIndexedNodes[0]) starts.push_back(startWord(*node));
    if (!lattice_.surfaceIndexedNodes.empty())
        for (const auto& node : lattice_.surfaceIndexedNodes[0]) starts.push_back(startWord(*node));
    auto variants = makeKanaVariants(inputData, options);
    starts.insert(starts.end(), variants.begin(), variants.end());
    auto words = uniqueCandidates(starts, seen);
    std::stable_sort(words.begin(), words.end(),
                     [](const auto& a, const auto& b) { return before(a, b, CandidateOrder::readingLength); });
    for (const auto& c : words) seen.insert(c.text);

    const auto special = uniqueCandidates(collectSpecialCandidates(inputData, options), seen);
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(words.size(), 5)), special.begin(),
                 special.end());

    // The exact reading of the whole input stays among the first three.
    auto main = full;
    auto matches = [&](const Candidate& c) { return matchesWholeReading(c, inputData.convertTarget); };
    const auto firstThree = main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, main.size()));
    if (std::none_of(main.begin(), firstThree, matches)) {
        if (auto later = std::find_if(firstThree, main.end(), matches); later != main.end()) {
            Candidate moved = std::move(*later);
            main.erase(later);
            main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)), std::move(moved));
        } else if (auto s = std::find_if(sentence.begin(), sentence.end(), matches); s != sentence.end()) {
            main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)), *s);
        } else {
            const auto reading = toKatakana(inputData.convertTarget);
            const auto w = std::find_if(whole.begin(), whole.end(),
                                        [&](const Ranked& r) { return pathReading(*paths[r.path]) == reading; });
            if (w != whole.end())
                main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)),
                            converter_.makeCandidate(dataOf(w->path)));
        }
    }
    // Then its katakana spelling leads the conversions.
    const auto firstConversion = std::find_if(main.begin(), main.end(), [](const Candidate& c) { return !c.isPrediction; });
    if (firstConversion != main.end() && coveredByOneCharacterPieces(*firstConversion, inputData.convertTarget)) {
        const auto katakana = toKatakana(inputData.convertTarget);
        const float value = firstConversion->value;
        const auto at = static_cast<std::size_t>(firstConversion - main.begin());
        const auto same = [&](const Candidate& c) { return c.text == katakana; };
        std::erase_if(main, same);
        std::erase_if(words, same);
        DicdataElement word(katakana, katakana, cid(CIDData::固有名詞), cid(CIDData::固有名詞), mid(MIDData::一般), value);
        main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min(at, main.size())),
                    Candidate(katakana, value, ComposingCount::inputCount(static_cast<int>(inputData.input.size())),
                              static_cast<int>(word.mid), {word}, {}, true, true, false));
    }
    main.insert(main.end(), clause.begin(), clause.end());
    main.insert(main.end(), words.begin(), words.end());

    const platform::Clock& clock = clock_ ? *clock_ : platform::SystemClock::shared();
    for (auto* list : {&main, &firstClauseResults})
        for (auto& candidate : *list) {
            candidate.withActions(getAppropriateActions(candidate));
            candidate.parseTemplate(clock);
        }
    return {std::move(main), std::move(firstClauseResults)};
}

}  // namespace kanakanji
