// Paths to candidates, joining candidates, next words and applying suggestions.
#include "kanakanji/conversion/kana2kanji.h"

#include <algorithm>

#include "kanakanji/composing/character.h"

namespace kanakanji {

namespace {
// Used by nextWordCandidates when the store has no cost row for the preceding word's right class.
constexpr float missingConnectionCost = -25.0f;

// The length is added only when count and range are of the same simple kind; otherwise the count
// so far becomes the first part of a composite. From input 0, the ranges input 0-2, input 2-3 and
// surface 3-5 give input 2, input 3, then a composite of input 3 and surface 2. Once composite,
// any further range wraps it again.
ComposingCount fold(ComposingCount count, const LatticeRange& range) {
    const int length = static_cast<int>(range.to - range.from);
    if (range.isInput()) {
        if (count.kind() == ComposingCount::Kind::inputCount) return ComposingCount::inputCount(count.count() + length);
        return ComposingCount::composite(std::move(count), ComposingCount::inputCount(length));
    }
    if (count.kind() == ComposingCount::Kind::surfaceCount) return ComposingCount::surfaceCount(count.count() + length);
    return ComposingCount::composite(std::move(count), ComposingCount::surfaceCount(length));
}

int midOf(const DicdataElement& e) { return static_cast<int>(e.mid); }
}  // namespace

ComposingCount foldRanges(const std::vector<LatticeRange>& ranges, ComposingCount start) {
    for (const auto& range : ranges) start = fold(std::move(start), range);
    return start;
}

// Follows the prev links back from the entry, which must not be null, and reverses them to read
// the path from its start. A clause is cut where isClause says so for a word's rcid and the next
// one's lcid.
CandidateData candidateData(const RegisteredNodeRef& entry) {
    std::vector<const RegisteredNode*> chain;
    chain.reserve(8);
    for (const RegisteredNode* e = entry.get(); e; e = e->prev.get()) chain.push_back(e);
    std::reverse(chain.begin(), chain.end());

    CandidateData result;
    const auto& start = *chain.front();
    // The start entry opens a clause without text, so the first word joins it instead of opening a
    // second one. The index -1 stands until a word is stored.
    result.clauses.push_back({ClauseDataUnit{midOf(*start.data), 1316, "", {start.range}, -1}, 0});
    for (std::size_t k = 1; k < chain.size(); ++k) {
        const auto& m = *chain[k];
        const auto& p = *chain[k - 1];
        if (m.data->word.empty()) continue;
        auto& current = result.clauses.back();
        if (!current.clause.text.empty() && DicdataStore::isClause(p.data->rcid, m.data->lcid)) {
            // The closed clause remembers the left class of the word after it;
            // trailingClausePredictions reads it to price the old connection.
            current.clause.nextLcid = static_cast<int>(m.data->lcid);
            result.data.push_back(*m.data);
            // 500 holds the place until a word with another mid joins the clause.
            const int mid = DicdataStore::includeMMValueCalculation(*m.data) ? midOf(*m.data) : 500;
            result.clauses.push_back({ClauseDataUnit{mid, 1316, m.data->word, {m.range},
                                                     static_cast<int>(result.data.size()) - 1},
                                      m.totalValue});
            continue;
        }
        current.clause.text += m.data->word;
        current.clause.ranges.push_back(m.range);
        // The first mid other than 500 is taken whatever the word's classes; after that only a
        // word that passes includeMMValueCalculation replaces it. So 500 followed by an uncounted
        // word of mid 12 gives 12, and a later uncounted word of mid 40 leaves 12.
        if (current.clause.mid == 500 && m.data->mid != 500) current.clause.mid = midOf(*m.data);
        else if (DicdataStore::includeMMValueCalculation(*m.data)) current.clause.mid = midOf(*m.data);
        result.data.push_back(*m.data);
        current.clause.nextLcid = 1316;
        current.clause.dataEndIndex = static_cast<int>(result.data.size()) - 1;
        // This is the running total of the path up to this word, not the clause's own share, which
        // is why makeCandidate adds just the last clause's value.
        current.value = m.totalValue;
    }
    return result;
}

std::vector<CandidateData> pathCandidateData(const LatticeNode& node) {
    std::vector<CandidateData> result;
    result.reserve(node.prevs.size());
    for (const auto& prev : node.prevs) result.push_back(candidateData(prev));
    return result;
}

std::string pathReading(const RegisteredNode& entry) {
    std::vector<const std::string*> rubies;
    // Stopping at the entry without a prev leaves out the start entry. The rubies are gathered
    // from last to first and joined in reverse.
    for (const RegisteredNode* e = &entry; e->prev; e = e->prev.get())
        if (!e->data->word.empty()) rubies.push_back(&e->data->ruby);
    std::string reading;
    for (auto it = rubies.rbegin(); it != rubies.rend(); ++it) reading += **it;
    return reading;
}

// The clauses are split as candidateData splits them; the clause bigrams add up
// in the order makeCandidate adds them, so the values are the same floats.
PathFigures Kana2Kanji::pathFigures(const RegisteredNode& entry, std::vector<const RegisteredNode*>& chain,
                                     bool wholeText, bool clauseText) const {
    // Clearing keeps the capacity, so a caller that passes the same vector for many paths saves
    // allocations.
    chain.clear();
    std::size_t bytes = 0;
    for (const RegisteredNode* e = &entry; e; e = e->prev.get()) {
        chain.push_back(e);
        bytes += e->data->word.size();
    }
    std::reverse(chain.begin(), chain.end());

    PathFigures figures;
    auto& whole = figures.whole;
    auto& first = figures.firstClause;
    if (wholeText) whole.text.reserve(bytes);
    // These starting values mirror makeCandidate: 500 before the first clause, then the start
    // entry's mid until words change it.
    float bigrams = 0;
    int previousMid = 500;
    int mid = midOf(*chain.front()->data);
    float clauseValue = 0;
    bool inFirstClause = true;
    bool anyWord = false;
    for (std::size_t k = 1; k < chain.size(); ++k) {
        const auto& m = *chain[k];
        const auto& p = *chain[k - 1];
        if (m.data->word.empty()) continue;
        // A negative rubyCount means the length was not noted on the entry, so it is counted here.
        const int ruby = m.rubyCount >= 0 ? m.rubyCount : static_cast<int>(kanakanji::characterCount(m.data->ruby));
        if (anyWord && DicdataStore::isClause(p.data->rcid, m.data->lcid)) {
            // A clause's bigram is added when the next clause begins, because its mid can still
            // change while words join it. For clauses with mids 7 and 9 this adds (500, 7) here
            // and (7, 9) after the loop.
            bigrams += dicdataStore->getMMValue(previousMid, mid);
            previousMid = mid;
            mid = DicdataStore::includeMMValueCalculation(*m.data) ? midOf(*m.data) : 500;
            inFirstClause = false;
        } else {
            if (mid == 500 && m.data->mid != 500) mid = midOf(*m.data);
            else if (DicdataStore::includeMMValueCalculation(*m.data)) mid = midOf(*m.data);
            if (inFirstClause) {
                if (clauseText) first.text += m.data->word;
                // Points into the path, so it is valid only while the entry keeps its chain alive.
                figures.firstClauseEnd = &m;
                first.value = m.totalValue;
                first.rubyCount += ruby;
            }
        }
        anyWord = true;
        clauseValue = m.totalValue;
        if (wholeText) whole.text += m.data->word;
        whole.rubyCount += ruby;
    }
    // The last clause has no follower to close it. A path without words also gets here, with the
    // start entry's mid and a clause value of 0, as in makeCandidate.
    bigrams += dicdataStore->getMMValue(previousMid, mid);
    whole.value = bigrams + clauseValue;
    return figures;
}

// The ends are cumulative and are added behind what the vector already holds: clauses with
// readings of 3 and 2 characters append 3 and 5. A path without words appends nothing.
void appendClauseEnds(const RegisteredNode& entry, std::vector<int>& ends) {
    std::vector<const RegisteredNode*> chain;
    for (const RegisteredNode* e = &entry; e; e = e->prev.get()) chain.push_back(e);
    std::reverse(chain.begin(), chain.end());
    int reading = 0;
    bool anyWord = false;
    for (std::size_t k = 1; k < chain.size(); ++k) {
        const auto& m = *chain[k];
        if (m.data->word.empty()) continue;
        // Must come before this word's length is added, since the cut lies in front of it.
        if (anyWord && DicdataStore::isClause(chain[k - 1]->data->rcid, m.data->lcid)) ends.push_back(reading);
        reading += m.rubyCount >= 0 ? m.rubyCount : static_cast<int>(kanakanji::characterCount(m.data->ruby));
        anyWord = true;
    }
    if (anyWord) ends.push_back(reading);
}

// Carries the last committed word's rcid and lastMid, so the words that follow connect to it. Its
// empty word keeps it out of the candidates' text and data, its zero-length range adds nothing to
// an input count, and its null prev ends the walks over the path.
RegisteredNodeRef committedStartEntry(const Candidate& committed) {
    const std::int64_t rcid = committed.data.empty() ? 0 : committed.data.back().rcid;
    return std::make_shared<const RegisteredNode>(
        RegisteredNode{std::make_shared<const DicdataElement>("", "", 0, rcid, committed.lastMid, 0), nullptr, 0,
                       LatticeRange::input(0, 0)});
}

// Needs at least one clause, since the last one supplies the value and the mid. The data are taken
// over as given; the text and the count come from the clauses alone.
Candidate Kana2Kanji::makeCandidate(const CandidateData& data) const {
    float bigrams = 0;
    int previousMid = 500;
    std::string text;
    ComposingCount count = ComposingCount::inputCount(0);
    for (const auto& [clause, value] : data.clauses) {
        bigrams += dicdataStore->getMMValue(previousMid, clause.mid);
        previousMid = clause.mid;
        text += clause.text;
        // The running count is handed on from clause to clause, so input ranges add up across
        // clause borders too.
        count = foldRanges(clause.ranges, std::move(count));
    }
    const auto& last = data.clauses.back();
    return Candidate(std::move(text), bigrams + last.value, std::move(count), last.clause.mid, data.data, {}, true,
                     true, false);
}

Candidate Kana2Kanji::joinCandidates(const Candidate& left, const Candidate& right) const {
    // The plain sum stands when either side has no words, as there is then no pair to connect.
    float value = left.value + right.value;
    if (!left.data.empty() && !right.data.empty()) {
        const auto& first = right.data.front();
        // Row of the left word's left class, as the joined candidates have always been scored.
        const float cc = dicdataStore->getCCValue(left.data.back().lcid, first.lcid);
        const float mm = DicdataStore::includeMMValueCalculation(first) ? dicdataStore->getMMValue(left.lastMid, midOf(first)) : 0;
        value = cc + (mm + left.value) + right.value;
    }
    ComposingCount count = ComposingCount::composite(left.composingCount, right.composingCount);
    // Two counts of the same simple kind become one, input 3 and input 2 giving input 5; other
    // pairs stay composite.
    if (left.composingCount.kind() == right.composingCount.kind() &&
        left.composingCount.kind() != ComposingCount::Kind::composite) {
        const int sum = left.composingCount.count() + right.composingCount.count();
        count = left.composingCount.kind() == ComposingCount::Kind::inputCount ? ComposingCount::inputCount(sum)
                                                                              : ComposingCount::surfaceCount(sum);
    }
    std::vector<DicdataElement> data = left.data;
    data.insert(data.end(), right.data.begin(), right.data.end());
    return Candidate(left.text + right.text, value, std::move(count), right.lastMid, std::move(data), {}, true, true,
                     false);
}

// Scores from all the given candidates compete in one list of at most `limit`, best first. Each
// value includes that of the candidate it follows, and join relies on this.
std::vector<PostCompositionPredictionCandidate> Kana2Kanji::nextWordCandidates(const std::vector<Candidate>& after,
                                                                               int limit) const {
    std::vector<PostCompositionPredictionCandidate> result;
    for (const auto& candidate : after) {
        if (candidate.data.empty()) continue;
        const auto r = candidate.data.back().rcid;
        const auto* row = dicdataStore->connectionCostRow(r);
        for (auto& w : dicdataStore->postCompositionPredictionEntries(r)) {
            const float cc = row ? (*row)[static_cast<std::size_t>(w.lcid)] : missingConnectionCost;
            const float mm = DicdataStore::includeMMValueCalculation(w)
                                 ? dicdataStore->getMMValue(candidate.lastMid, midOf(w))
                                 : 0;
            const float value = candidate.value + cc + w.value() + mm;
            auto text = w.word;
            // Equal values keep their order of arrival, so the earlier candidate's words stay in
            // front.
            insertSorted(result,
                         PostCompositionPredictionCandidate(std::move(text), value,
                                                            PostCompositionPredictionCandidate::PredictionType::additional({w})),
                         limit, [](const auto& c) { return c.value; });
        }
    }
    return result;
}

Candidate PostCompositionPredictionCandidate::join(const Candidate& committed) const {
    Candidate result = committed;
    auto lastMeaning = [](const std::vector<DicdataElement>& words) -> std::optional<int> {
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            if (DicdataStore::includeMMValueCalculation(*it)) return static_cast<int>(it->mid);
        return std::nullopt;
    };
    if (type.kind == PredictionType::Kind::replacement) {
        // The replaced words are the last ones of the committed candidate: with 5 words and 2
        // targets, 3 are kept. The comparison stops the unsigned subtraction from wrapping when
        // there are more targets than words.
        const auto keep = committed.data.size() > type.targetData.size() ? committed.data.size() - type.targetData.size() : 0;
        result.data.assign(committed.data.begin(), committed.data.begin() + static_cast<std::ptrdiff_t>(keep));
        result.data.insert(result.data.end(), type.replacementData.begin(), type.replacementData.end());
        result.text.clear();
        // The text is rebuilt from the words, because the suggestion's own text holds just the
        // part to be added.
        for (const auto& w : result.data) result.text += w.word;
        result.lastMid = lastMeaning(result.data).value_or(500);
    } else {
        result.data.insert(result.data.end(), type.data.begin(), type.data.end());
        for (const auto& w : type.data) result.text += w.word;
        // The added words may have no mid that counts, and then the committed one still applies.
        result.lastMid = lastMeaning(type.data).value_or(committed.lastMid);
    }
    // The prediction's value already contains the committed candidate's score, so it replaces that
    // score instead of being added to it.
    result.value = value;
    // The count covers the committed reading alone; the suggested words were never typed.
    result.composingCount = ComposingCount::surfaceCount(committed.rubyCount());
    return result;
}

}  // namespace kanakanji
