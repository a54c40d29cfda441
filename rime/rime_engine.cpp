/*
 * Runs one composition on a librime session and keeps a snapshot of it for display. Keys, caret
 * moves and librime selections go to the session and are followed by refresh(), which rereads the
 * context and the candidates and may put a respelled sentence in front. Shown indexes are then one
 * higher than librime's and are converted before a call. When the keys pass a length bound, the
 * oldest words are cut off and gathered in overflow_ until the caller takes them. Commits carry
 * the keys they came from and, when the text was picked in parts, the clauses.
 */
#include "rime/rime_engine.h"

#include <algorithm>

#include "core/ideograph.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace text = platform::text;

// Entries of this function table can be null, so callers test each one before using it.
const RimeApi& api() { return rimeAPI().rime; }

// Bytes of librime's composition text as UTF-8, ill-formed bytes replaced.
std::string decoded(std::string_view bytes) { return text::fromScalars(text::scalars(bytes)); }

}  // namespace

RimeEngine::RimeEngine(RimeRuntime& runtime, ChineseScript script, int candidateLimit)
    : session_(runtime, script), candidateLimit_(candidateLimit), initialCandidateLimit_(candidateLimit) {}

bool RimeEngine::openSession() { return session_.open(); }

bool RimeEngine::reloadUserDictionary() {
    // Closing the session would lose the keys being composed, so this is refused until the
    // composition is empty. A false result can also mean that the session did not open again.
    if (!state_.isEmpty()) return false;
    session_.close();
    return session_.open();
}

bool RimeEngine::adoptUserDictionary(RavoLearnedWords& words) {
    if (!state_.isEmpty()) return false;
    return session_.adoptUserDictionary(words);
}

void RimeEngine::setScript(ChineseScript script) {
    session_.setScript(script);
    if (!session_.isLive()) return;
    applyScriptOptions(session_);
    if (session_.isLive()) refresh();
}

bool RimeEngine::accepts(std::string_view character) const {
    if (character.size() != 1) return false;
    const char c = character[0];
    if (c >= 'a' && c <= 'z') return true;
    // An apostrophe separates syllables, so it is taken only when there is something to separate.
    return c == '\'' && !state_.isEmpty();
}

void RimeEngine::insert(std::string_view typed) {
    if (!session_.open()) return;
    // New keys bring the highlight back to the respelled sentence, if there is one, and undo any
    // growth of the candidate list.
    respelledHighlighted_ = true;
    candidateLimit_ = initialCandidateLimit_;
    std::string keys;
    for (char32_t scalar : text::scalars(typed))
        if (scalar <= 127) keys += static_cast<char>(scalar);
    // Keys held while the engine loaded go in as one input, however many; then
    // the oldest words go out until the rest is within the bound.
    if (keys.size() > bound_ && state_.isEmpty()) {
        session_.setInput(keys);
        refresh();
        // Each round needs the refresh() of the round before, because overflowWords() reads the
        // snapshot. When it finds no cut, the input stays longer than the bound.
        while (session_.input().size() > bound_) {
            const auto rest = overflowWords(0);
            if (!rest) break;
            session_.setInput(*rest);
            refresh();
        }
        return;
    }
    const std::size_t length = session_.input().size() + keys.size();
    // The last refresh() found no syllable reading for the keys, as can happen in the middle of a
    // syllable. Cutting is put off for up to overflowWait more keys in the hope of a readable
    // state.
    const bool waits = !readable_ && respelling_ && respelling_->decoder && length <= bound_ + overflowWait;
    // The caret must be at the end, since the new keys are appended to the rest.
    if (!keys.empty() && !state_.isEmpty() && caretAtEnd_ && length > bound_ && !waits) {
        if (const auto rest = overflowWords(keys.size())) {
            // One new input rather than the rest and then the key: librime composes once.
            session_.setInput(*rest + keys);
            refresh();
            return;
        }
        // No words could be cut and the keys are past twice the bound, so the whole composition
        // goes out, converted if possible and otherwise as typed. The new keys then start a fresh
        // one below.
        if (length > 2 * bound_) {
            // Committing may call clear(), which drops overflow_, so the text already waiting is
            // set aside and put back before the new piece is added.
            auto pending = std::move(overflow_);
            overflow_.reset();
            auto whole = commitConverted();
            if (!whole) whole = commitRaw();
            overflow_ = std::move(pending);
            if (whole) addOverflow(std::move(*whole));
        }
    }
    for (char key : keys) {
        if (!session_.isLive() || !api().process_key) break;
        api().process_key(session_.id(), key, 0);
    }
    refresh();
}

// Works out how much of the highlighted sentence must go so that the rest plus `adding` keys fits
// the bound, queues that part and returns the remaining keys. The session is left alone: the
// caller has to set the returned keys as input and refresh. The snapshot must match the session's
// input on entry. None means nothing was cut.
std::optional<std::string> RimeEngine::overflowWords(std::size_t adding) {
    const std::string keys = session_.input();
    if (keys.size() + adding <= bound_ || !state_.highlightedIndex) return std::nullopt;
    const auto highlighted = static_cast<std::size_t>(*state_.highlightedIndex);
    if (highlighted >= state_.candidates.size()) return std::nullopt;
    const std::string& sentence = state_.candidates[highlighted].text;
    const auto characters = text::characters(sentence);
    // The cut relies on one character per syllable, which holds for ideographs.
    if (!std::all_of(characters.begin(), characters.end(), [](const std::string& c) { return isSingleIdeograph(c); }))
        return std::nullopt;

    // librime writes the selected segment as its syllables' keys between
    // delimiters, one syllable per character of the sentence; that segment and
    // what follows it are the end of the keys, a converted prefix the start.
    auto isDelimiter = [](char c) { return c == ' ' || c == '\''; };
    // "hao ma" becomes "hao" and "ma". Repeated delimiters add no empty entries, and the one left
    // open by a trailing delimiter is removed after the loop.
    std::vector<std::string> syllableKeys(1);
    for (char c : selectedPreedit_) {
        if (!isDelimiter(c)) syllableKeys.back() += c;
        else if (!syllableKeys.back().empty()) syllableKeys.emplace_back();
    }
    if (syllableKeys.back().empty()) syllableKeys.pop_back();
    if (syllableKeys.size() != characters.size()) return std::nullopt;
    std::size_t start = keys.size();
    // Matched backwards against the keys, with delimiters skipped on both sides, to find where the
    // selected segment begins. For the keys "nihaoma" and the preedit "hao ma", five letters match
    // and start becomes 7 - 5 = 2.
    const std::string following = selectedPreedit_ + restPreedit_;
    for (auto c = following.rbegin(); c != following.rend(); ++c) {
        if (isDelimiter(*c)) continue;
        while (start > 0 && keys[start - 1] == '\'') --start;
        // The preedit shows something other than the typed keys, so positions in it say nothing
        // about the keys.
        if (start == 0 || keys[start - 1] != *c) return std::nullopt;
        --start;
    }
    std::vector<std::size_t> keyEnds;  // after each character
    // Goes forward over the same keys to find the end of each syllable: from start 2, "hao" ends
    // at 5 and "ma" at 7.
    for (std::size_t at = start; const auto& piece : syllableKeys) {
        while (at < keys.size() && keys[at] == '\'') ++at;
        if (keys.compare(at, piece.size(), piece) != 0) return std::nullopt;
        keyEnds.push_back(at += piece.size());
    }

    // Where words end: as the respeller splits the sentence, else after every character.
    std::vector<std::size_t> wordEnds;
    if (respelling_ && respelling_->respeller) {
        std::vector<std::string> syllables;
        for (const auto& piece : syllableKeys) {
            std::string syllable;
            if (respelling_->decoder) {
                const auto& readings = respelling_->decoder->readings();
                if (auto it = readings.find(piece); it != readings.end() && !it->second.empty()) {
                    // A plain spelling is preferred to a derived one. Keys that match no reading
                    // keep an empty syllable, so the list stays as long as the sentence.
                    auto canonical = std::find_if(it->second.begin(), it->second.end(),
                                                  [](const PinyinDecoder::Reading& r) { return !r.isDerived; });
                    syllable = (canonical == it->second.end() ? it->second.front() : *canonical).syllable;
                }
            }
            syllables.push_back(std::move(syllable));
        }
        wordEnds = respelling_->respeller->wordEnds(sentence, syllables);
    }
    if (wordEnds.empty())
        for (std::size_t i = 1; i <= characters.size(); ++i) wordEnds.push_back(i);

    // The fewest oldest words that leave room; a converted prefix goes out whole.
    if (!confirmed_.empty()) wordEnds.insert(wordEnds.begin(), 0);
    // With 10 keys, a bound of 8, one key to add and words ending at keys 2 and 5, the first cut
    // leaves 8 + 1 = 9, too many, and the second leaves 5 + 1 = 6. If no cut leaves room, the last
    // word end stands.
    std::size_t cut = 0, cutKey = 0, rest = 0;
    for (std::size_t end : wordEnds) {
        cut = end;
        // End 0 stands for the converted prefix alone, whose keys stop where the selected segment
        // starts.
        cutKey = end == 0 ? start : keyEnds[end - 1];
        rest = cutKey;
        while (rest < keys.size() && keys[rest] == '\'') ++rest;
        if (keys.size() - rest + adding <= bound_) break;
    }
    // Nothing would leave the input, and a caller that loops would not get any further.
    if (cutKey == 0) return std::nullopt;
    std::string committed = confirmed_;
    for (std::size_t i = 0; i < cut; ++i) committed += characters[i];
    // Apostrophes at the cut belong to neither side: the reading stops before them and the rest
    // starts after them.
    addOverflow(Commit(std::move(committed), keys.substr(0, cutKey), {}, false));
    return keys.substr(rest);
}

void RimeEngine::addOverflow(Commit commit) {
    commit.mayBeWord = false;  // the start of a sentence, not a word
    // The text now stands to the left of the composition, so later respelling has to see it as
    // context.
    leftContext_ += commit.text;
    if (!overflow_) {
        overflow_ = std::move(commit);
        return;
    }
    // Several cuts may pile up before the caller takes them; they are joined in typing order into
    // one commit.
    overflow_->text += commit.text;
    overflow_->reading += commit.reading;
    overflow_->clauses.insert(overflow_->clauses.end(), commit.clauses.begin(), commit.clauses.end());
    overflow_->mayBeWord = false;
}

std::optional<Commit> RimeEngine::takeOverflow() {
    // Moving out of an optional leaves it set, so it is reset explicitly. clear() discards
    // overflow that has not been taken.
    auto taken = std::move(overflow_);
    overflow_.reset();
    return taken;
}

void RimeEngine::moveCaret(CaretMotion motion) {
    switch (motion) {
        case CaretMotion::left: sendKey(left); break;
        case CaretMotion::right: sendKey(right); break;
        case CaretMotion::start: sendKey(home); break;
        case CaretMotion::end: sendKey(end); break;
    }
}

void RimeEngine::sendKey(int code) {
    if (!session_.isLive()) return;
    respelledHighlighted_ = true;
    candidateLimit_ = initialCandidateLimit_;
    if (api().process_key) api().process_key(session_.id(), code, 0);
    refresh();
}

// Shown index 3 is librime's 2 when a respelled sentence leads the list, and 3 otherwise.
int RimeEngine::librimeIndex(int index) const { return respelled_ ? std::max(index - 1, 0) : index; }

void RimeEngine::growLimit(int k) {
    // Reaching the last loaded candidate loads more at the next refresh(). With a limit of 50,
    // index 49 raises it to 100 and index 200 to 210.
    if (k >= candidateLimit_ - 1) candidateLimit_ = std::max(2 * candidateLimit_, k + 10);
}

void RimeEngine::highlight(int index) {
    if (!session_.isLive()) return;
    if (respelled_) {
        // librime does not know the respelled sentence, so its highlight is a flag here, and
        // choosing index 0 leaves librime's own highlight alone.
        respelledHighlighted_ = index == 0;
        if (index == 0) {
            refresh();
            return;
        }
    }
    const int k = librimeIndex(index);
    growLimit(k);
    if (rimeAPI().ravo.highlight_candidate) rimeAPI().ravo.highlight_candidate(session_.id(), static_cast<std::size_t>(k));
    refresh();
}

Commit RimeEngine::respelledCommit() {
    // Needs respelled_ to be set. Sentence and keys are copied first, because clear() wipes both.
    std::string sentence = *respelled_;
    std::string reading = session_.input();
    clear();
    return Commit(std::move(sentence), std::move(reading), {}, true);
}

SelectionResult RimeEngine::select(int index) {
    if (!session_.isLive()) return SelectionResult::continued();
    if (index == 0 && respelled_) return SelectionResult::committed(respelledCommit());
    const int k = librimeIndex(index);
    growLimit(k);
    // Keys and converted prefix are read before the selection, which may empty or change them.
    const std::string reading = session_.input();
    const std::string previous = confirmed_;
    if (api().select_candidate) api().select_candidate(session_.id(), static_cast<std::size_t>(k));
    if (auto committed = session_.takeCommit()) {
        // The commit is built before refresh(), which drops chosen_ once the composition is empty.
        Commit commit = makeCommit(*committed, reading);
        refresh();
        return SelectionResult::committed(std::move(commit));
    }
    refresh();
    // The selection covered only part of the keys. What the converted prefix gained is this pick:
    // going from 你 to 你好 adds 好. makeCommit() later builds clauses from these picks.
    if (confirmed_.size() > previous.size() && confirmed_.starts_with(previous))
        chosen_.push_back(confirmed_.substr(previous.size()));
    return SelectionResult::continued();
}

std::optional<Commit> RimeEngine::commitConverted() {
    if (!session_.isLive() || state_.isEmpty()) return std::nullopt;
    if (respelledHighlighted_ && respelled_) return respelledCommit();
    const std::string reading = session_.input();
    // A candidate may cover only the first part of the keys, so the highlighted one is selected
    // again until librime commits. The number of rounds is bounded in case it never does; the
    // caller then gets none while the composition remains.
    for (int attempt = 0; attempt < commitAttempts; ++attempt) {
        // The input ran out without any text being committed.
        if (session_.input().empty()) {
            refresh();
            return std::nullopt;
        }
        const int k = librimeIndex(state_.highlightedIndex.value_or(0));
        if (api().select_candidate) api().select_candidate(session_.id(), static_cast<std::size_t>(k));
        if (auto committed = session_.takeCommit()) {
            Commit commit = makeCommit(*committed, reading);
            refresh();
            return commit;
        }
        refresh();
    }
    return std::nullopt;
}

std::optional<Commit> RimeEngine::commitRaw() {
    if (!session_.isLive() || state_.isEmpty()) return std::nullopt;
    // Read before clear() empties the session; the keys serve as both text and reading.
    std::string raw = session_.input();
    clear();
    return Commit(raw, raw, {}, true);
}

void RimeEngine::clear() {
    if (session_.isLive() && api().clear_composition) api().clear_composition(session_.id());
    chosen_.clear();
    confirmed_.clear();
    respelled_.reset();
    respelledHighlighted_ = true;
    candidateLimit_ = initialCandidateLimit_;
    overflow_.reset();
    // The snapshot is emptied directly, without asking librime again.
    state_ = CompositionState::empty();
}

void RimeEngine::restore(std::string_view reading) {
    if (!session_.open()) return;
    respelledHighlighted_ = true;
    if (session_.isLive() && api().clear_composition) api().clear_composition(session_.id());
    session_.setInput(reading);
    refresh();
}

void RimeEngine::refresh() {
    // Used whenever there is nothing to show, so that no picks or preedit parts of an earlier
    // composition survive.
    auto emptied = [&] {
        state_ = CompositionState::empty();
        chosen_.clear();
        confirmed_.clear();
        selectedPreedit_.clear();
        restPreedit_.clear();
        caretAtEnd_ = true;
        readable_ = false;
    };
    RimeContext context{};
    // Sets the size field by which librime knows how much of the structure it may fill.
    RIME_STRUCT_INIT(RimeContext, context);
    if (!session_.isLive() || !api().get_context || !api().get_context(session_.id(), &context)) {
        emptied();
        return;
    }
    const RimeComposition& composition = context.composition;
    if (!composition.preedit || composition.length <= 0) {
        if (api().free_context) api().free_context(&context);
        emptied();
        return;
    }
    // This view looks into memory owned by the context, so everything needed from it is copied
    // before free_context() below.
    const std::string_view bytes(composition.preedit, static_cast<std::size_t>(composition.length));
    auto clamp = [&](int offset) { return std::clamp<std::size_t>(std::max(offset, 0), 0, bytes.size()); };
    // Byte offsets split the preedit into the converted prefix, the selected segment and what
    // follows. Clamping, and keeping e at or after s, makes the substrings valid for any offsets
    // librime gives.
    const std::size_t s = clamp(composition.sel_start);
    const std::size_t e = std::max(s, clamp(composition.sel_end));
    std::vector<CompositionSegment> segments;
    const std::string converted = decoded(bytes.substr(0, s));
    if (!converted.empty()) segments.emplace_back(converted, CompositionSegment::Role::converted);
    if (e > s) segments.emplace_back(decoded(bytes.substr(s, e - s)), CompositionSegment::Role::input);
    if (e < bytes.size()) segments.emplace_back(decoded(bytes.substr(e)), CompositionSegment::Role::input);
    // librime counts the cursor in bytes and the snapshot in characters: in 你hao, byte 6 is
    // character 4.
    const int caret = static_cast<int>(text::characterCount(decoded(bytes.substr(0, clamp(composition.cursor_pos)))));
    caretAtEnd_ = clamp(composition.cursor_pos) == bytes.size();
    selectedPreedit_ = std::string(bytes.substr(s, e - s));
    restPreedit_ = std::string(bytes.substr(e));
    // librime numbers the highlight within its page: page 2 of size 5 with index 1 is candidate 11
    // of the whole list.
    const int librimeHighlighted = context.menu.page_no * context.menu.page_size + context.menu.highlighted_candidate_index;
    if (api().free_context) api().free_context(&context);
    const bool hasConvertedPrefix = !converted.empty();

    confirmed_ = converted;
    // A converted prefix can shrink again, for example when a selection is undone. The latest
    // picks are dropped until the remaining ones begin the prefix: with 你 and 好 picked and only 你
    // converted, 好 goes.
    while (!chosen_.empty()) {
        std::string joined;
        for (const auto& piece : chosen_) joined += piece;
        if (confirmed_.starts_with(joined)) break;
        chosen_.pop_back();
    }

    std::vector<Candidate> candidates = session_.candidates(candidateLimit_);
    readable_ = false;
    // After a converted prefix the first candidate covers only part of the keys, so the whole
    // input is not respelled then.
    respelled_ = !hasConvertedPrefix && !candidates.empty() ? respelledSentence(candidates.front().text) : std::nullopt;
    int highlighted = librimeHighlighted;
    if (respelled_) {
        std::vector<Candidate> shown;
        shown.reserve(candidates.size() + 1);
        shown.emplace_back(*respelled_, Candidate::Source::engine(0));
        // Engine indexes move up by one to make room for the respelled sentence at 0;
        // librimeIndex() takes that one off again.
        for (auto& c : candidates)
            shown.emplace_back(std::move(c.text), Candidate::Source::engine(c.engineIndex().value_or(0) + 1),
                               std::move(c.annotation));
        candidates = std::move(shown);
        highlighted = respelledHighlighted_ ? 0 : librimeHighlighted + 1;
    }
    state_ = CompositionState(std::move(segments), caret, std::move(candidates), highlighted,
                              CompositionState::Phase::composing, session_.input(), "");
}

std::optional<std::string> RimeEngine::respelledSentence(const std::string& first) {
    readable_ = false;
    if (!respelling_ || !respelling_->decoder || !respelling_->respeller) return std::nullopt;
    const auto n = static_cast<int>(text::characterCount(first));
    const std::string keys = session_.input();
    // A character of the sentence stands for one syllable, and a syllable needs at least one key.
    if (n <= 0 || static_cast<int>(text::characterCount(keys)) < n) return std::nullopt;
    const auto readings = respelling_->decoder->syllables(keys, n, 16, false);
    if (readings.empty()) return std::nullopt;
    // Set as soon as the keys can be read, even if no respelling comes of it, because insert()
    // uses it to decide whether cutting should wait.
    readable_ = true;
    const std::string context = text::suffix(leftContext_, respelling_->respeller->contextLength());
    return respelling_->respelled(first, readings, context, session_.script());
}

Commit RimeEngine::makeCommit(const std::string& committed, const std::string& reading) {
    // The picks are used up here, so the next composition starts without them.
    std::vector<std::string> pieces = std::move(chosen_);
    chosen_.clear();
    std::string joined;
    for (const auto& piece : pieces) joined += piece;

    std::vector<Commit::Clause> clauses;
    const auto characters = text::characters(committed);
    const bool allIdeographs = std::all_of(characters.begin(), characters.end(),
                                           [](const std::string& c) { return isSingleIdeograph(c); });
    std::optional<std::vector<int>> ends;
    // Clauses are built only when earlier picks begin the text and something follows them; that
    // remainder is the last pick. Ideographs alone let characters be matched to syllables one to
    // one.
    if (!pieces.empty() && committed.size() > joined.size() && committed.starts_with(joined) && allIdeographs &&
        respelling_ && respelling_->decoder)
        ends = respelling_->decoder->syllableEnds(reading, static_cast<int>(characters.size()));
    if (ends && ends->size() == characters.size()) {
        pieces.push_back(committed.substr(joined.size()));
        // Syllable ends are character offsets, so the reading is split into characters too.
        const auto keys = text::characters(reading);
        std::size_t consumed = 0;  // characters of the committed text
        int previousEnd = 0;
        for (const auto& piece : pieces) {
            consumed += text::characterCount(piece);
            // The clause ends where its last character's syllable ends. For 你好吗 picked as 你好 and 吗
            // from "nihaoma", the ends are 2, 5 and 7: two characters consumed give "nihao", three
            // give "ma".
            const int end = (*ends)[consumed - 1];
            // Apostrophes between two clauses are left out, while those inside a clause stay in
            // its reading.
            int start = previousEnd;
            while (start < static_cast<int>(keys.size()) && keys[start] == "'") ++start;
            std::string clauseReading;
            for (int i = start; i < end; ++i) clauseReading += keys[i];
            clauses.push_back({std::move(clauseReading), piece});
            previousEnd = end;
        }
    }
    // Text made of several clauses was put together from parts and is not offered as a single
    // word.
    const bool mayBeWord = clauses.empty();
    return Commit(committed, reading, std::move(clauses), mayBeWord);
}

}  // namespace ravo
