#pragma once
// The pinyin engine (full pinyin and the double-pinyin schemes): every key
// goes to a librime session, and the state is rebuilt from librime's context
// after every change, with the respelled sentence, when there is one, offered
// in front of librime's candidates.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rime/chinese_engine.h"
#include "rime/rime_session.h"

namespace ravo {

class RimeEngine final : public ChineseEngine {
public:
    // X11 key symbols sent with process_key (a printable ASCII character is its own).
    enum Key : int {
        backSpace = 0xFF08,
        deleteKey = 0xFFFF,
        left = 0xFF51,
        right = 0xFF53,
        home = 0xFF50,
        end = 0xFF57,
    };
    // Attempts of commitConverted to make librime commit.
    static constexpr int commitAttempts = 64;
    // Each key costs librime more than the one before (BM_FullPinyinKeyAtLength).
    // A key that takes the composition (letters and apostrophes) past this many
    // first commits the oldest whole words of the highlighted sentence, as few
    // as bring it back within the bound, and the rest goes on composing; the
    // commit is handed over through takeOverflow(). Past 40 the per-key p99
    // climbs (5.0 ms at 41-50 letters against 3.9 ms at 31-40), while long
    // clauses come out right hardly more often (ravo-chinese-eval on the long set).
    static constexpr std::size_t overflowBound = 40;
    // While the last syllable is an abbreviation the respeller cannot read the
    // keys and the sentence shown is librime's: up to this many keys past the
    // bound wait for one it can read (one syllable's longest spelling), so
    // that what goes out is the respeller's choice.
    static constexpr std::size_t overflowWait = 6;
    // Where the sentence's words cannot be lined up with the keys, the whole
    // composition is committed instead once a key takes it past twice the bound.
    // Another bound, for the evaluation to try.
    void setOverflowBound(std::size_t bound) { bound_ = bound; }
    std::size_t overflowBoundInUse() const { return bound_; }

    // The session is made closed; the hub opens it.
    RimeEngine(RimeRuntime& runtime, ChineseScript script, int candidateLimit);

    bool openSession() override;
    bool openSessionUnready() override { return session_.open(false); }
    void warmUp() override {
        if (state_.isEmpty()) session_.warmUp();
    }
    bool reloadUserDictionary() override;
    bool adoptUserDictionary(RavoLearnedWords& words) override;
    void setScript(ChineseScript script) override;
    const std::optional<ChineseRespelling>& respelling() const override { return respelling_; }
    void setRespelling(std::optional<ChineseRespelling> respelling) override { respelling_ = std::move(respelling); }

    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view character) const override;
    void insert(std::string_view text) override;
    void deleteBackward() override { sendKey(backSpace); }
    void deleteForward() override { sendKey(deleteKey); }
    void moveCaret(CaretMotion motion) override;
    bool convert() override { return !state_.isEmpty(); }
    void highlight(int index) override;
    SelectionResult select(int index) override;
    std::optional<Commit> commitConverted() override;
    std::optional<Commit> commitRaw() override;
    void clear() override;
    void restore(std::string_view reading) override;
    void setLeftContext(std::string_view text) override { leftContext_ = std::string(text); }
    std::optional<Commit> takeOverflow() override;

    RimeSession& session() { return session_; }
    int candidateLimit() const { return candidateLimit_; }
    const std::optional<std::string>& respelled() const { return respelled_; }
    const std::vector<std::string>& chosen() const { return chosen_; }

private:
    void sendKey(int code);
    // The keys left after committing the oldest words so that `adding` more
    // keys stay within the bound; none when the words cannot be found.
    std::optional<std::string> overflowWords(std::size_t adding);
    void addOverflow(Commit commit);
    void refresh();
    std::optional<std::string> respelledSentence(const std::string& first);
    int librimeIndex(int index) const;
    void growLimit(int librimeIndex);
    Commit respelledCommit();
    Commit makeCommit(const std::string& text, const std::string& reading);

    RimeSession session_;
    int candidateLimit_;
    const int initialCandidateLimit_;
    std::optional<ChineseRespelling> respelling_;
    std::optional<std::string> respelled_;
    bool respelledHighlighted_ = true;
    std::string leftContext_;
    std::vector<std::string> chosen_;
    std::string confirmed_;
    // librime's composition text of the selected segment and after it, as the
    // last refresh read it (the syllables of the sentence, split by delimiters).
    std::string selectedPreedit_;
    std::string restPreedit_;
    bool caretAtEnd_ = true;
    // Whether the respeller could read the keys of the shown sentence (it cannot
    // while the last syllable is an abbreviation): what goes out is then its choice.
    bool readable_ = false;
    std::optional<Commit> overflow_;
    std::size_t bound_ = overflowBound;
    EngineTraits traits_{EngineTraits::Composition::live, true, true, false};
    CompositionState state_;
};

}  // namespace ravo
