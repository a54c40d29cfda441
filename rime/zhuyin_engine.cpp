/*
 * Keeps the text of a zhuyin buffer in step with its syllables and builds the state that is shown.
 * Syllables, literals and texts are parallel vectors indexed by position and must stay equally
 * long. reconvert() walks the buffer from left to right, keeps literals and chosen segments, and
 * has convertFree() fill the gaps with librime sentences, which respelled() may adjust.
 * refreshState() has to follow, since it reads the texts written there. Sentence and candidate
 * lookups share one librime session, so its composition is only scratch space.
 */
#include "rime/zhuyin_engine.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo {
namespace {

namespace text = platform::text;

const RimeApi& api() { return rimeAPI().rime; }

}  // namespace

ZhuyinEngine::ZhuyinEngine(RimeRuntime& runtime, ChineseScript script) : session_(runtime, script) {}

void ZhuyinEngine::clearComposition() {
    if (session_.isLive() && api().clear_composition) api().clear_composition(session_.id());
}

// Positions without a code add neither text nor separator; ni3 and hao3 give ni3'hao3.
std::string ZhuyinEngine::code(int a, int b) const {
    std::string out;
    for (int i = a; i < b; ++i) {
        auto c = syllables_[i].code();
        if (!c) continue;
        if (!out.empty()) out += '\'';
        out += *c;
    }
    return out;
}

// Unlike code(), this uses no separator and includes literals, giving zhong1guo2; restore()
// compares its argument with this form.
std::string ZhuyinEngine::reading(int a, int b) const {
    std::string out;
    for (int i = a; i < b; ++i) {
        if (literals_[i]) out += *literals_[i];
        else if (auto c = syllables_[i].code()) out += *c;
    }
    return out;
}

Commit ZhuyinEngine::commit(int a, int b) const {
    std::string joined;
    bool hasLiteral = false;
    for (int i = a; i < b; ++i) {
        joined += texts_[i];
        hasLiteral |= literals_[i].has_value();
    }
    std::vector<Commit::Clause> clauses;
    // A fixed segment that crosses either end of [a, b) yields no clause, though its characters
    // inside still count in the text.
    for (const auto& segment : fixed_)
        if (segment.lower >= a && segment.upper <= b)
            clauses.push_back({reading(segment.lower, segment.upper), segment.text});
    return Commit(std::move(joined), reading(a, b), std::move(clauses), !hasLiteral);
}

std::vector<std::string> ZhuyinEngine::toneless(int a, int b) const {
    std::vector<std::string> out;
    for (int i = a; i < b; ++i)
        if (auto p = syllables_[i].pinyin()) out.push_back(*p);
    return out;
}

// Only successes are cached, so a failed lookup asks librime again. The key names neither script
// nor dictionary, so a change of either has to empty the cache.
std::optional<std::string> ZhuyinEngine::sentence(const std::string& codes) {
    if (auto cached = sentences_.value(codes)) return cached;
    auto found = session_.firstChoice(codes);
    if (found) sentences_.insert(*found, codes);
    return found;
}

void ZhuyinEngine::store(const std::string& t, int a, int b) {
    if (a == b) return;
    const auto characters = text::characters(t);
    if (static_cast<int>(characters.size()) == b - a) {
        for (int k = 0; k < b - a; ++k) texts_[a + k] = characters[k];
        return;
    }
    // With a different character count the whole text goes to the first position and the rest
    // become empty, so joining texts_ still gives it once.
    texts_[a] = t;
    for (int i = a + 1; i < b; ++i) texts_[i].clear();
}

void ZhuyinEngine::reconvert() {
    const int n = length();
    std::vector<Fixed> segments;
    for (int i = 0; i < n; ++i)
        if (literals_[i]) segments.push_back({i, i + 1, *literals_[i]});
    segments.insert(segments.end(), fixed_.begin(), fixed_.end());
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Fixed& x, const Fixed& y) { return x.lower < y.lower; });
    // An empty segment at the end makes the loop convert the tail: with n = 5 and [1, 3) fixed, it
    // converts [0, 1), stores [1, 3), then converts [3, 5).
    segments.push_back({n, n, ""});
    int previous = 0;
    for (const auto& segment : segments) {
        if (previous < segment.lower) convertFree(previous, segment.lower);
        store(segment.text, segment.lower, segment.upper);
        previous = segment.upper;
    }
}

void ZhuyinEngine::convertFree(int a, int b) {
    // A whole sentence counts only with one character per position; otherwise each syllable is
    // converted alone, falling back to its own text.
    if (auto s = sentence(code(a, b)); s && static_cast<int>(text::characterCount(*s)) == b - a) {
        store(respelled(*s, a, b).value_or(*s), a, b);
        return;
    }
    for (int i = a; i < b; ++i) {
        std::optional<std::string> t;
        if (auto c = syllables_[i].code()) t = sentence(*c);
        store(t.value_or(syllables_[i].text()), i, i + 1);
    }
}

std::optional<std::string> ZhuyinEngine::respelled(const std::string& s, int a, int b) {
    if (!respelling_ || !respelling_->respeller || b - a < 2) return std::nullopt;
    std::string before = leftContext_;
    // Needs the texts before a to be final, which the left-to-right order of reconvert() ensures.
    for (int i = 0; i < a; ++i) before += texts_[i];
    const std::string context = text::suffix(before, respelling_->respeller->contextLength());
    const std::string key = code(a, b) + "\t" + context;
    if (auto cached = respelled_.value(key)) {
        // An empty entry records that no usable respelling exists, so the request and its checks
        // aren't repeated.
        if (cached->empty()) return std::nullopt;
        return cached;
    }
    auto r = respelling_->respelled(s, {toneless(a, b)}, context, session_.script());
    if (r) {
        const auto proposed = text::characters(*r);
        const auto shown = text::characters(s);
        // The respeller gets syllables without tones, so each changed character must also be
        // offered by librime for the toned code of its position; one miss drops the whole
        // proposal.
        bool accepted = proposed.size() == shown.size();
        for (std::size_t p = 0; accepted && p < proposed.size(); ++p) {
            if (proposed[p] == shown[p]) continue;
            const auto c = syllables_[a + p].code();
            accepted = false;
            if (!c) break;
            clearComposition();
            session_.setInput(*c);
            for (const auto& candidate : session_.candidates(singleCandidates))
                if (candidate.text == proposed[p]) accepted = true;
            clearComposition();
        }
        if (!accepted) r.reset();
    }
    respelled_.insert(r.value_or(""), key);
    return r;
}

void ZhuyinEngine::refreshState() {
    const int n = length();
    if (n == 0 && pending_.isEmpty()) {
        state_ = CompositionState::empty();
        return;
    }
    auto joined = [&](int a, int b) {
        std::string out;
        for (int i = a; i < b; ++i) out += texts_[i];
        return out;
    };
    std::vector<CompositionSegment> segments;
    auto add = [&](std::string t, CompositionSegment::Role role) {
        if (!t.empty()) segments.emplace_back(std::move(t), role);
    };
    int caret = 0;
    std::vector<Candidate> candidates;
    if (highlighted_) {
        // The highlighted text replaces its positions only in the display; texts_ changes when
        // select() is called.
        const Fixed& c = choices_[*highlighted_];
        const std::string before = joined(0, c.lower);
        caret = static_cast<int>(text::characterCount(before) + text::characterCount(c.text));
        add(before, CompositionSegment::Role::converted);
        add(c.text, CompositionSegment::Role::focused);
        add(joined(c.upper, n), CompositionSegment::Role::converted);
        for (std::size_t i = 0; i < choices_.size(); ++i)
            candidates.emplace_back(choices_[i].text, Candidate::Source::engine(static_cast<int>(i)));
    } else {
        // caret_ counts positions but the shown caret counts characters, and the two can differ
        // once store() has put a whole text in one position.
        const std::string before = joined(0, caret_);
        const std::string symbols = pending_.symbols();
        caret = static_cast<int>(text::characterCount(before) + text::characterCount(symbols));
        add(before, CompositionSegment::Role::converted);
        add(symbols, CompositionSegment::Role::input);
        add(joined(caret_, n), CompositionSegment::Role::converted);
    }
    state_ = CompositionState(std::move(segments), caret, std::move(candidates), highlighted_,
                              highlighted_ ? CompositionState::Phase::converting : CompositionState::Phase::composing,
                              reading(0, n), "");
}

}  // namespace ravo
