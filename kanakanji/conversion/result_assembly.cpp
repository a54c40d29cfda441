// Turning the kept paths of a request into the two ranked candidate lists.
#include <algorithm>
#include <unordered_map>

#include "kanakanji/composing/character_utils.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

using SeenTexts = std::unordered_set<std::string, platform::text::CanonicalHash, platform::text::CanonicalEqual>;

bool before(const Candidate& a, const Candidate& b, CandidateOrder order) {
    if (order == CandidateOrder::readingLength && a.rubyCount() != b.rubyCount()) return a.rubyCount() > b.rubyCount();
    return a.value > b.value;
}

}  // namespace

std::vector<Candidate> topCandidates(std::vector<Candidate> candidates, std::size_t count, CandidateOrder order) {
    auto less = [order](const Candidate& a, const Candidate& b) { return before(a, b, order); };
    if (count < candidates.size() / 10) {
        // Keep the best k in order while walking the rest once.
        std::vector<Candidate> best(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count));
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

std::vector<Candidate> KanaKanjiConverter::uniqueCandidates(const std::vector<Candidate>& candidates, SeenTexts seen) {
    std::vector<Candidate> result;
    std::unordered_map<std::string, std::size_t, platform::text::CanonicalHash, platform::text::CanonicalEqual> positions;
    positions.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        if (candidate.text.empty() || seen.contains(candidate.text)) continue;
        const auto found = positions.find(candidate.text);
        if (found == positions.end()) {
            positions.emplace(candidate.text, result.size());
            result.push_back(candidate);
            continue;
        }
        auto& kept = result[found->second];
        if (candidate.value > kept.value || kept.rubyCount() < candidate.rubyCount()) kept = candidate;
    }
    return result;
}

bool matchesWholeReading(const Candidate& candidate, std::string_view convertTarget) {
    std::string reading;
    for (const auto& word : candidate.data) reading += word.ruby;
    return reading == toKatakana(convertTarget);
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
                                                              const Lattice& lattice,
                                                              const ConvertRequestOptions& options) {
    previousInputData_ = inputData;
    lattice_ = lattice;

    const auto paths = pathCandidateData(result);
    if (paths.empty()) {
        auto variants = uniqueCandidates(makeKanaVariants(inputData, options));
        return {variants, variants};
    }

    // Whole sentences, and the best path for predictions.
    std::vector<Candidate> wholeAll;
    wholeAll.reserve(paths.size());
    for (const auto& path : paths) wholeAll.push_back(converter_.makeCandidate(path));
    std::optional<std::size_t> bestPath;
    if (options.requireJapanesePrediction)
        for (std::size_t i = 0; i < wholeAll.size(); ++i)
            if (!bestPath || wholeAll[i].value > wholeAll[*bestPath].value) bestPath = i;
    const auto whole = uniqueCandidates(wholeAll);
    const auto shortcuts = userShortcutCandidates(inputData.convertTarget);

    if (options.requestQuery == ConvertRequestOptions::RequestQuery::完全一致) {
        std::vector<Candidate> all = whole;
        all.insert(all.end(), shortcuts.begin(), shortcuts.end());
        auto main = uniqueCandidates(all);
        std::stable_sort(main.begin(), main.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
        return {main, {}};
    }

    std::vector<Candidate> sentence;
    if (options.pellornMode.enabled) {
        sentence.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, whole.size())));
        std::vector<float> values;
        for (const auto& c : sentence) values.push_back(c.value);
        std::sort(values.begin(), values.end(), std::greater<>());
        for (std::size_t i = 0; i < sentence.size(); ++i) sentence[i].value = values[i];
    } else {
        sentence = topCandidates(whole, 5, CandidateOrder::value);
    }

    std::vector<Candidate> predictions;
    if (options.requireJapanesePrediction && bestPath)
        predictions = topCandidates(uniqueCandidates(clausePredictionCandidates(paths[*bestPath], inputData)), 3,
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
    const auto full = topCandidates(uniqueCandidates(combined), 5, CandidateOrder::value);

    std::vector<Candidate> clauseAllRaw;
    clauseAllRaw.reserve(paths.size());
    for (const auto& path : paths) clauseAllRaw.push_back(firstClauseCandidate(path));
    const auto clauseAll = uniqueCandidates(clauseAllRaw);
    auto firstClauseResults = topCandidates(clauseAll, 5, CandidateOrder::readingLength);

    SeenTexts seen;
    for (const auto& c : full) seen.insert(c.text);
    const auto clause = topCandidates(uniqueCandidates(clauseAll, seen), 5, CandidateOrder::readingLength);
    for (const auto& c : clause) seen.insert(c.text);

    // The words that start at the beginning of the input, and the kana variants.
    std::vector<Candidate> starts;
    auto startWord = [](const LatticeNode& node) {
        const int length = static_cast<int>(node.range.to - node.range.from);
        return Candidate(node.data.word, node.data.value(),
                         node.range.isInput() ? ComposingCount::inputCount(length) : ComposingCount::surfaceCount(length),
                         static_cast<int>(node.data.mid), {node.data}, {}, true, true, false);
    };
    if (!lattice.inputIndexedNodes.empty())
        for (const auto& node : lattice.inputIndexedNodes[0]) starts.push_back(startWord(*node));
    if (!lattice.surfaceIndexedNodes.empty())
        for (const auto& node : lattice.surfaceIndexedNodes[0]) starts.push_back(startWord(*node));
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
        } else if (auto w = std::find_if(whole.begin(), whole.end(), matches); w != whole.end()) {
            main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)), *w);
        }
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
