// Turning the kept paths of a request into the two ranked candidate lists.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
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
    std::size_t hash = 0;  // the text's canonical hash
    int rubyCount() const { return readingLength; }
};

std::size_t hashOf(const Ranked& r) { return r.hash; }
std::size_t hashOf(const Candidate& c) { return platform::text::canonicalHash(c.text); }

template <typename T>
bool before(const T& a, const T& b, CandidateOrder order) {
    if (order == CandidateOrder::readingLength && a.rubyCount() != b.rubyCount()) return a.rubyCount() > b.rubyCount();
    return a.value > b.value;
}
template <typename T>
bool before(const T* a, const T* b, CandidateOrder order) {
    return before(*a, *b, order);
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
    // The table is kept for the next call: a lookup's hundreds of paths
    // would otherwise take and give back a large block every time.
    const std::size_t mask = std::bit_ceil(std::max<std::size_t>(16, candidates.size() * 2)) - 1;
    thread_local std::vector<std::pair<std::size_t, std::size_t>> slots;
    slots.assign(mask + 1, {0, 0});
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        if (candidate.text.empty() || (!seen.empty() && seen.contains(candidate.text))) continue;
        const std::size_t hash = hashOf(candidate);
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
    const auto kept = uniquePositions(candidates, seen);
    std::vector<T> result;
    result.reserve(kept.size());
    for (const auto i : kept) result.push_back(candidates[i]);
    return result;
}

template <typename T>
std::vector<T> uniqueOf(std::vector<T>&& candidates, const SeenTexts& seen) {
    const auto kept = uniquePositions(candidates, seen);
    std::vector<T> result;
    result.reserve(kept.size());
    for (const auto i : kept) result.push_back(std::move(candidates[i]));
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

// What both assemblies rank: the whole sentences and the first clauses of the
// kept paths, each list de-duplicated, and the candidates made of their best.
struct KanaKanjiConverter::RankedLists {
    explicit RankedLists(const NodeVector<RegisteredNodeRef>& paths) : paths(paths) {}

    const NodeVector<RegisteredNodeRef>& paths;
    std::vector<Ranked> whole, clauses;
    std::optional<std::size_t> bestPath;  // the best whole path, when predictions are asked for
    bool wholeIsTop = false;              // `whole` holds only the first five, in their order
    std::unordered_map<std::size_t, CandidateData> pathData;
    std::vector<Candidate> sentence, full, firstClauseResults, clause;
    SeenTexts seen;  // the texts of full and clause

    const CandidateData& data(std::size_t path) {
        auto [it, inserted] = pathData.try_emplace(path);
        if (inserted) it->second = candidateData(paths[path]);
        return it->second;
    }
};

namespace {

// The entries of a de-duplicated list whose text is none of `seen`'s: each
// entry is compared only with the seen texts of its own hash.
std::vector<const Ranked*> without(const std::vector<Ranked>& unique, const std::vector<Candidate>& seen) {
    std::vector<std::size_t> hashes;
    for (const auto& c : seen) hashes.push_back(platform::text::canonicalHash(c.text));
    std::vector<const Ranked*> out;
    out.reserve(unique.size());
    for (const auto& r : unique) {
        bool found = false;
        for (std::size_t i = 0; i < seen.size() && !found; ++i)
            found = hashes[i] == r.hash && platform::text::canonicallyEqual(seen[i].text, r.text);
        if (!found) out.push_back(&r);
    }
    return out;
}

// A path's first clause as ranking reads it, before its text is made.
struct ClauseFigures {
    float value = 0;
    int rubyCount = 0;
    const RegisteredNode* end = nullptr;  // the first clause's last entry
};

// Appends the first clause's text, the words from the start entry to `end`.
void appendClauseText(const RegisteredNode* end, std::string& text) {
    thread_local std::vector<const std::string*> words;
    words.clear();
    for (const RegisteredNode* e = end; e && e->prev; e = e->prev.get()) words.push_back(&e->data->word);
    for (auto it = words.rbegin(); it != words.rend(); ++it) text += **it;
}

// The paths' first clauses de-duplicated as uniqueOf de-duplicates them by
// text. A search makes one entry of a word's path for each word that follows
// it, all with the same word and the same entry before it: those entries'
// first clauses share their text, which is made and hashed once for them, not
// once for each path. The choice among the paths of one text is then made path
// by path, as uniqueOf makes it, on each text's number.
std::vector<Ranked> uniqueFirstClauses(const std::vector<ClauseFigures>& paths) {
    struct End {
        const void* word;
        const void* before;
        std::size_t hash = 0;
        std::uint32_t from = 0, length = 0;  // the text, in `texts`
        std::uint32_t group = 0;             // the number of its text, counted canonically
    };
    constexpr std::uint32_t none = static_cast<std::uint32_t>(-1);
    // Open addressing: a slot holds a place plus one (0: free).
    const std::size_t mask = std::bit_ceil(std::max<std::size_t>(16, paths.size() * 2)) - 1;
    std::vector<std::uint32_t> endSlots(mask + 1, 0), textSlots(mask + 1, 0), endOfPath(paths.size(), none);
    std::vector<End> ends;
    std::vector<std::uint32_t> groupEnd;  // each text's first end
    std::string texts;
    auto textOf = [&texts](const End& e) { return std::string_view(texts).substr(e.from, e.length); };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const RegisteredNode* end = paths[i].end;
        if (!end) continue;
        const void* word = end->data.get();
        const void* before = end->prev.get();
        // Entries are aligned blocks: the addresses' low bits are mixed in from above.
        const auto mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(word)) * 0x9E3779B97F4A7C15ull ^
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(before)) * 0xC2B2AE3D27D4EB4Full;
        std::size_t slot = static_cast<std::size_t>(mixed >> 32) & mask;
        while (endSlots[slot] != 0 && !(ends[endSlots[slot] - 1].word == word && ends[endSlots[slot] - 1].before == before))
            slot = (slot + 1) & mask;
        if (endSlots[slot] != 0) {
            endOfPath[i] = endSlots[slot] - 1;
            continue;
        }
        End made{word, before, 0, static_cast<std::uint32_t>(texts.size()), 0, none};
        appendClauseText(end, texts);
        made.length = static_cast<std::uint32_t>(texts.size() - made.from);
        if (made.length != 0) {
            const auto text = textOf(made);
            made.hash = platform::text::canonicalHash(text);
            std::size_t t = made.hash & mask;
            while (textSlots[t] != 0) {
                const End& first = ends[groupEnd[textSlots[t] - 1]];
                if (first.hash == made.hash && platform::text::canonicallyEqual(textOf(first), text)) break;
                t = (t + 1) & mask;
            }
            if (textSlots[t] == 0) {
                groupEnd.push_back(static_cast<std::uint32_t>(ends.size()));
                textSlots[t] = static_cast<std::uint32_t>(groupEnd.size());
            }
            made.group = textSlots[t] - 1;
        }
        endOfPath[i] = static_cast<std::uint32_t>(ends.size());
        ends.push_back(made);
        endSlots[slot] = static_cast<std::uint32_t>(ends.size());
    }

    std::vector<std::uint32_t> placeOfGroup(groupEnd.size(), none);
    std::vector<std::size_t> kept;
    kept.reserve(groupEnd.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (endOfPath[i] == none) continue;
        const std::uint32_t group = ends[endOfPath[i]].group;
        if (group == none) continue;
        if (placeOfGroup[group] == none) {
            placeOfGroup[group] = static_cast<std::uint32_t>(kept.size());
            kept.push_back(i);
            continue;
        }
        auto& place = kept[placeOfGroup[group]];
        const auto& former = paths[place];
        if (paths[i].value > former.value || former.rubyCount < paths[i].rubyCount) place = i;
    }
    std::vector<Ranked> out;
    out.reserve(kept.size());
    for (const auto i : kept) {
        const auto& end = ends[endOfPath[i]];
        out.push_back({std::string(textOf(end)), paths[i].value, paths[i].rubyCount, i, end.hash});
    }
    return out;
}

std::vector<const Ranked*> placesOf(const std::vector<Ranked>& list) {
    std::vector<const Ranked*> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(&r);
    return out;
}

// The first clauses offered end where one of the sentence candidates ends a
// clause, and the best sentence's own first clause is always among them: in
// reading-length order alone, a poor path's longer first clause (日本語をは of
// 日本語をは茄子, cut after a particle's first kana) pushes the best one out.
class ClausePick {
public:
    // `lead`: the first clause of the first sentence.
    ClausePick(const NodeVector<RegisteredNodeRef>& paths, const std::vector<const Ranked*>& sentences,
               std::string lead)
        : lead_(std::move(lead)) {
        std::vector<int> ends;
        for (const auto* r : sentences) appendClauseEnds(*paths[r->path], ends);
        for (const int end : ends) {
            if (end < 0) continue;
            if (static_cast<std::size_t>(end) >= ends_.size()) ends_.resize(static_cast<std::size_t>(end) + 1);
            ends_[static_cast<std::size_t>(end)] = true;
        }
    }

    std::vector<const Ranked*> top(std::vector<const Ranked*> clauses) const {
        if (ends_.empty()) return topOf(std::move(clauses), 5, CandidateOrder::readingLength);
        std::erase_if(clauses, [&](const Ranked* r) {
            const auto length = static_cast<std::size_t>(r->readingLength);
            return r->readingLength < 0 || length >= ends_.size() || !ends_[length];
        });
        const Ranked* lead = nullptr;
        if (!lead_.empty()) {
            const auto hash = platform::text::canonicalHash(lead_);
            const auto at = std::find_if(clauses.begin(), clauses.end(), [&](const Ranked* r) {
                return r->hash == hash && platform::text::canonicallyEqual(r->text, lead_);
            });
            if (at != clauses.end()) {
                lead = *at;
                clauses.erase(at);
            }
        }
        auto out = topOf(std::move(clauses), lead ? 4 : 5, CandidateOrder::readingLength);
        if (lead) {
            const auto less = [](const Ranked* a, const Ranked* b) { return before(a, b, CandidateOrder::readingLength); };
            out.insert(std::upper_bound(out.begin(), out.end(), lead, less), lead);
        }
        return out;
    }

private:
    std::vector<bool> ends_;  // by reading length
    std::string lead_;        // the best sentence's first clause
};

}  // namespace

// Ranking reads only texts, values and reading lengths; a path's candidates
// are made only when they are kept. A first clause that is the whole path
// shares the whole text's hash.
void KanaKanjiConverter::rankPaths(RankedLists& lists, bool wantBest) const {
    const auto& paths = lists.paths;
    std::vector<Ranked> wholeAll, clauseAllRaw;
    wholeAll.reserve(paths.size());
    clauseAllRaw.reserve(paths.size());
    std::vector<const RegisteredNode*> chain;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto figures = converter_.pathFigures(*paths[i], chain);
        if (wantBest && (!lists.bestPath || figures.whole.value > wholeAll[*lists.bestPath].value)) lists.bestPath = i;
        const std::size_t wholeHash = platform::text::canonicalHash(figures.whole.text);
        const std::size_t clauseHash = figures.firstClause.text == figures.whole.text
                                           ? wholeHash
                                           : platform::text::canonicalHash(figures.firstClause.text);
        wholeAll.push_back({std::move(figures.whole.text), figures.whole.value, figures.whole.rubyCount, i, wholeHash});
        clauseAllRaw.push_back({std::move(figures.firstClause.text), figures.firstClause.value,
                                figures.firstClause.rubyCount, i, clauseHash});
    }
    lists.whole = uniqueOf(std::move(wholeAll), {});
    lists.clauses = uniqueOf(std::move(clauseAllRaw), {});
}

// As rankPaths, but of the whole sentences only the first five are found:
// the paths are walked best first, and a path's text is made only until a
// sixth sentence turns up. Their order is then the order of their values;
// where a tie would leave it to where each sentence first stood among all
// the paths (or where the paths differ in reading length, which the
// de-duplication also weighs), nothing is ranked and false is given.
bool KanaKanjiConverter::rankTopPaths(RankedLists& lists, bool wantBest) const {
    if (lastBuild_ == LatticeBuild::neural) return false;
    const auto& paths = lists.paths;
    const std::size_t n = paths.size();
    // Kept between calls, as the de-duplication's table is.
    thread_local std::vector<float> values;
    thread_local std::vector<std::size_t> order;
    values.assign(n, 0.0f);
    std::vector<ClauseFigures> clauseFigures;
    clauseFigures.reserve(n);
    std::optional<std::size_t> bestPath;
    std::vector<const RegisteredNode*> chain;
    int readingLength = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto figures = converter_.pathFigures(*paths[i], chain, false, false);
        if (i == 0) readingLength = figures.whole.rubyCount;
        if (figures.whole.rubyCount != readingLength || std::isnan(figures.whole.value)) return false;
        if (wantBest && (!bestPath || figures.whole.value > values[*bestPath])) bestPath = i;
        values[i] = figures.whole.value;
        clauseFigures.push_back({figures.firstClause.value, figures.firstClause.rubyCount, figures.firstClauseEnd});
    }

    struct Sentence {
        std::size_t path;  // the first path of the best value with this text
        std::string text;
        std::size_t hash;
        std::size_t first;  // the first path with this text
    };
    std::vector<Sentence> found;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    const auto higher = [&](std::size_t a, std::size_t b) {
        return values[a] > values[b] || (values[a] == values[b] && a < b);
    };
    std::size_t sorted = 0, walked = 0;
    while (found.size() <= 5) {
        if (walked == sorted) {
            if (sorted == n) break;
            const std::size_t more = std::min(n, std::max<std::size_t>(64, sorted * 4));
            std::partial_sort(order.begin() + static_cast<std::ptrdiff_t>(sorted),
                              order.begin() + static_cast<std::ptrdiff_t>(more), order.end(), higher);
            sorted = more;
        }
        const std::size_t p = order[walked++];
        auto figures = converter_.pathFigures(*paths[p], chain, true, false);
        if (figures.whole.text.empty()) continue;
        const std::size_t hash = platform::text::canonicalHash(figures.whole.text);
        const auto same = std::find_if(found.begin(), found.end(), [&](const Sentence& f) {
            return f.hash == hash && platform::text::canonicallyEqual(f.text, figures.whole.text);
        });
        if (same != found.end()) same->first = std::min(same->first, p);
        else found.push_back({p, std::move(figures.whole.text), hash, p});
    }
    if (walked == n) {
        // Every path seen: each sentence's first place is known.
        std::stable_sort(found.begin(), found.end(), [&](const Sentence& a, const Sentence& b) {
            return values[a.path] > values[b.path] || (values[a.path] == values[b.path] && a.first < b.first);
        });
    } else {
        for (std::size_t i = 1; i < found.size(); ++i)
            if (!(values[found[i].path] < values[found[i - 1].path])) return false;
    }
    if (found.size() > 5) found.resize(5);

    lists.whole.clear();
    for (auto& f : found) lists.whole.push_back({std::move(f.text), values[f.path], readingLength, f.path, f.hash});
    lists.wholeIsTop = true;
    lists.bestPath = bestPath;
    lists.clauses = uniqueFirstClauses(clauseFigures);
    return true;
}

void KanaKanjiConverter::rankCandidates(RankedLists& lists, const ComposingText& inputData,
                                        const ConvertRequestOptions& options, const std::vector<Candidate>& shortcuts) {
    auto wholeCandidates = [&](const std::vector<const Ranked*>& ranked) {
        std::vector<Candidate> out;
        out.reserve(ranked.size());
        for (const auto* r : ranked) out.push_back(converter_.makeCandidate(lists.data(r->path)));
        return out;
    };
    auto clauseCandidates = [&](const std::vector<const Ranked*>& ranked) {
        std::vector<Candidate> out;
        out.reserve(ranked.size());
        for (const auto* r : ranked) out.push_back(firstClauseCandidate(lists.data(r->path)));
        return out;
    };
    const auto& whole = lists.whole;

    // Only paths the model ordered keep their order; without a model's answer
    // (none loaded, or out of time) the lattice ranking stands.
    auto& sentence = lists.sentence;
    std::vector<const Ranked*> sentencePlaces;
    if (lastBuild_ == LatticeBuild::neural) {
        sentencePlaces = placesOf(whole);
        sentencePlaces.resize(std::min<std::size_t>(5, sentencePlaces.size()));
        sentence = wholeCandidates(sentencePlaces);
        std::vector<float> values;
        for (const auto& c : sentence) values.push_back(c.value);
        std::sort(values.begin(), values.end(), std::greater<>());
        for (std::size_t i = 0; i < sentence.size(); ++i) sentence[i].value = values[i];
    } else {
        sentencePlaces = topOf(placesOf(whole), 5, CandidateOrder::value);
        sentence = wholeCandidates(sentencePlaces);
    }

    std::vector<Candidate> predictions;
    if (options.requireJapanesePrediction && lists.bestPath)
        predictions = topCandidates(uniqueOf(clausePredictionCandidates(lists.data(*lists.bestPath), inputData), {}), 3,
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
    lists.full = topCandidates(uniqueOf(std::move(combined), {}), 5, CandidateOrder::value);

    const ClausePick pick(lists.paths, sentencePlaces,
                          sentencePlaces.empty() ? std::string()
                                                 : lists.data(sentencePlaces.front()->path).clauses.front().clause.text);
    lists.firstClauseResults = clauseCandidates(pick.top(placesOf(lists.clauses)));
    lists.clause = clauseCandidates(pick.top(without(lists.clauses, lists.full)));
    for (const auto& c : lists.full) lists.seen.insert(c.text);
    for (const auto& c : lists.clause) lists.seen.insert(c.text);
}

// The exact reading of the whole input stays among the first three; then, when
// the first conversion is pieced together of one-character words, its katakana
// spelling leads the conversions. Gives that katakana text, which the caller
// drops from its other lists.
std::optional<std::string> KanaKanjiConverter::leadWithWholeReading(std::vector<Candidate>& main, RankedLists& lists,
                                                                     const ComposingText& inputData) const {
    auto matches = [&](const Candidate& c) { return matchesWholeReading(c, inputData.convertTarget); };
    const auto firstThree = main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, main.size()));
    if (std::none_of(main.begin(), firstThree, matches)) {
        if (auto later = std::find_if(firstThree, main.end(), matches); later != main.end()) {
            Candidate moved = std::move(*later);
            main.erase(later);
            main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)), std::move(moved));
        } else if (auto s = std::find_if(lists.sentence.begin(), lists.sentence.end(), matches);
                   s != lists.sentence.end()) {
            main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)), *s);
        } else {
            if (lists.wholeIsTop) {
                rankPaths(lists, false);
                lists.wholeIsTop = false;
            }
            const auto reading = toKatakana(inputData.convertTarget);
            const auto w = std::find_if(lists.whole.begin(), lists.whole.end(),
                                        [&](const Ranked& r) { return pathReading(*lists.paths[r.path]) == reading; });
            if (w != lists.whole.end())
                main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(main.size(), 2)),
                            converter_.makeCandidate(lists.data(w->path)));
        }
    }
    const auto firstConversion = std::find_if(main.begin(), main.end(), [](const Candidate& c) { return !c.isPrediction; });
    if (firstConversion == main.end() || !coveredByOneCharacterPieces(*firstConversion, inputData.convertTarget))
        return std::nullopt;
    const auto katakana = toKatakana(inputData.convertTarget);
    const float value = firstConversion->value;
    const auto at = static_cast<std::size_t>(firstConversion - main.begin());
    std::erase_if(main, [&](const Candidate& c) { return c.text == katakana; });
    DicdataElement word(katakana, katakana, cid(CIDData::固有名詞), cid(CIDData::固有名詞), mid(MIDData::一般), value);
    main.insert(main.begin() + static_cast<std::ptrdiff_t>(std::min(at, main.size())),
                Candidate(katakana, value, ComposingCount::inputCount(static_cast<int>(inputData.input.size())),
                          static_cast<int>(word.mid), {word}, {}, true, true, false));
    return katakana;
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

    RankedLists lists(paths);
    // An exact-match request lists every sentence; the others rank only the first five.
    const bool exactMatch = options.requestQuery == ConvertRequestOptions::RequestQuery::完全一致;
    if (exactMatch || !rankTopPaths(lists, options.requireJapanesePrediction))
        rankPaths(lists, options.requireJapanesePrediction);
    const auto shortcuts = userShortcutCandidates(inputData.convertTarget);

    if (exactMatch) {
        std::vector<Candidate> all;
        all.reserve(lists.whole.size() + shortcuts.size());
        for (const auto& r : lists.whole) all.push_back(converter_.makeCandidate(lists.data(r.path)));
        all.insert(all.end(), shortcuts.begin(), shortcuts.end());
        auto main = uniqueOf(std::move(all), {});
        std::stable_sort(main.begin(), main.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
        return {main, {}};
    }

    rankCandidates(lists, inputData, options, shortcuts);
    auto& seen = lists.seen;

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

    auto main = lists.full;
    if (const auto katakana = leadWithWholeReading(main, lists, inputData))
        std::erase_if(words, [&](const Candidate& c) { return c.text == *katakana; });
    main.insert(main.end(), lists.clause.begin(), lists.clause.end());
    main.insert(main.end(), words.begin(), words.end());

    auto firstClauseResults = std::move(lists.firstClauseResults);
    const platform::Clock& clock = clock_ ? *clock_ : platform::SystemClock::shared();
    for (auto* list : {&main, &firstClauseResults})
        for (auto& candidate : *list) {
            candidate.withActions(getAppropriateActions(candidate));
            candidate.parseTemplate(clock);
        }
    return {std::move(main), std::move(firstClauseResults)};
}

// As assembleConversionResult, keeping of its two lists only the words of the
// candidates that spell `reading` whole: the words that start the input are
// ranked without their candidates being made, and only what could spell the
// reading is ever made into one.
std::vector<std::vector<DicdataElement>> KanaKanjiConverter::assembleSpellings(const ComposingText& inputData,
                                                                               const LatticeNode& result,
                                                                               Lattice lattice,
                                                                               const ConvertRequestOptions& options,
                                                                               std::string_view reading) {
    const platform::Clock& clock = clock_ ? *clock_ : platform::SystemClock::shared();
    std::vector<std::vector<DicdataElement>> out;
    // As the candidate would stand after its template tags are expanded.
    auto keep = [&](const Candidate& c) {
        if (c.data.empty()) return;
        std::string ruby, words;
        for (const auto& e : c.data) {
            ruby += e.ruby;
            words += e.word;
        }
        if (ruby != reading) return;
        if (c.text.find('<') == std::string::npos ? words != c.text : words != Candidate::parseTemplate(c.text, clock))
            return;
        out.push_back(c.data);
    };

    const auto& paths = result.prevs;
    // The rare requests whose lists are put together otherwise go the whole way.
    if (paths.empty() || options.requestQuery == ConvertRequestOptions::RequestQuery::完全一致 ||
        !options.specialCandidateProviders.empty()) {
        const auto whole = assembleConversionResult(inputData, result, std::move(lattice), options);
        for (const auto& c : whole.mainResults) keep(c);
        for (const auto& c : whole.firstClauseResults) keep(c);
        return out;
    }
    previousInputData_ = inputData;
    lattice_ = std::move(lattice);

    RankedLists lists(paths);
    if (!rankTopPaths(lists, options.requireJapanesePrediction)) rankPaths(lists, options.requireJapanesePrediction);
    const auto shortcuts = userShortcutCandidates(inputData.convertTarget);
    rankCandidates(lists, inputData, options, shortcuts);

    // The start words as ranking sees them; `path` is the place in `nodes`,
    // or past them, in `variants`.
    std::vector<const LatticeNode*> nodes;
    for (const auto* indexed : {&lattice_.inputIndexedNodes, &lattice_.surfaceIndexedNodes})
        if (!indexed->empty())
            for (const auto& node : (*indexed)[0]) nodes.push_back(node.get());
    const auto variants = makeKanaVariants(inputData, options);
    std::vector<Ranked> starts;
    starts.reserve(nodes.size() + variants.size());
    for (const auto* node : nodes)
        starts.push_back({node->data.word, node->data.value(), static_cast<int>(kanakanji::characterCount(node->data.ruby)),
                          starts.size(), platform::text::canonicalHash(node->data.word)});
    for (const auto& v : variants)
        starts.push_back({v.text, v.value, v.rubyCount(), starts.size(), platform::text::canonicalHash(v.text)});
    auto words = uniqueOf(std::move(starts), lists.seen);
    std::stable_sort(words.begin(), words.end(),
                     [](const auto& a, const auto& b) { return before(a, b, CandidateOrder::readingLength); });

    auto main = lists.full;
    if (const auto katakana = leadWithWholeReading(main, lists, inputData))
        std::erase_if(words, [&](const Ranked& r) { return r.text == *katakana; });
    for (const auto& c : main) keep(c);
    for (const auto& c : lists.clause) keep(c);
    for (const auto& r : words) {
        if (r.path >= nodes.size()) {
            keep(variants[r.path - nodes.size()]);
            continue;
        }
        const auto& word = nodes[r.path]->data;
        if (word.ruby == reading) keep(Candidate(word.word, word.value(), ComposingCount::inputCount(0),
                                                 static_cast<int>(word.mid), {word}, {}, true, true, false));
    }
    for (const auto& c : lists.firstClauseResults) keep(c);
    return out;
}

}  // namespace kanakanji
