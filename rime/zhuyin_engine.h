#pragma once
// The zhuyin (bopomofo) engine: it keeps the buffer itself (completed
// syllables, literal punctuation, a partly typed syllable, a caret, the
// segments fixed by choices, the text shown for every position) and asks its
// own librime session for sentences by input code (ni3'hao3).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/generational_cache.h"
#include "core/keyboard/zhuyin_syllable.h"
#include "rime/chinese_engine.h"
#include "rime/rime_session.h"

namespace ravo {

class ZhuyinEngine final : public ChineseEngine {
public:
    // A stretch of buffer positions [lower, upper) with its text: a fixed
    // segment, or one entry of the candidate list.
    struct Fixed {
        int lower = 0;
        int upper = 0;
        std::string text;
        bool contains(int position) const { return lower <= position && position < upper; }
        bool operator==(const Fixed&) const = default;
    };
    struct LastCommit {
        std::string reading;
        std::vector<Zhuyin::Syllable> syllables;
        std::vector<std::optional<std::string>> literals;
        std::vector<Fixed> fixed;
    };
    // Given a reading in the engine's form, the learned Chinese words for it, best first.
    using LearnedWords = std::function<std::vector<std::string>(const std::string&)>;

    // A 21st position pushes the oldest out of the buffer.
    static constexpr int capacity = 20;
    static constexpr int longestSpan = 6;
    static constexpr int singleCandidates = 120;
    static constexpr int wordCandidates = 20;

    ZhuyinEngine(RimeRuntime& runtime, ChineseScript script);

    // ChineseEngine
    bool openSession() override { return session_.open(); }
    bool openSessionUnready() override { return session_.open(false); }
    void warmUp() override {
        if (state_.isEmpty()) session_.warmUp();
    }
    bool reloadUserDictionary() override;
    bool adoptUserDictionary(RavoLearnedWords& words) override;
    void setScript(ChineseScript script) override;
    const std::optional<ChineseRespelling>& respelling() const override { return respelling_; }
    void setRespelling(std::optional<ChineseRespelling> respelling) override;
    void setLearnedWords(LearnedWords lookup) { learnedWords_ = std::move(lookup); }

    // CompositionEngine
    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view character) const override;
    void insert(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void moveCaret(CaretMotion motion) override;
    bool convert() override;
    void cancelConversion() override;
    void highlight(int index) override;
    SelectionResult select(int index) override;
    std::optional<Commit> commitConverted() override;
    std::optional<Commit> commitRaw() override;
    void clear() override;
    void restore(std::string_view reading) override;
    void setLeftContext(std::string_view text) override { leftContext_ = std::string(text); }
    bool clearPending() override;
    std::optional<Commit> takeOverflow() override;
    bool insertLiteral(std::string_view text) override;

    // The codes (zhong1guo2) that type a text whose toneless syllables are
    // known, asking librime which tones make it offer the text; none while
    // something is composed or when a character is offered under no tone.
    std::optional<std::string> codes(std::string_view text, const std::vector<std::string>& readings);

    // String forms of the positions [a, b).
    std::string code(int a, int b) const;
    std::string reading(int a, int b) const;
    Commit commit(int a, int b) const;

    RimeSession& session() { return session_; }
    int length() const { return static_cast<int>(syllables_.size()); }
    int caret() const { return caret_; }
    const std::vector<std::string>& texts() const { return texts_; }
    const std::vector<Fixed>& fixed() const { return fixed_; }
    const std::vector<Fixed>& choices() const { return choices_; }
    const Zhuyin::Syllable& pending() const { return pending_; }
    const std::string& leftContext() const { return leftContext_; }

private:
    enum class Strength { strong, weak };
    struct Position {
        int index = 0;
        Strength strength = Strength::strong;
    };

    // Buffer and conversion.
    std::optional<std::string> sentence(const std::string& code);
    void reconvert();
    void convertFree(int a, int b);
    void store(const std::string& text, int a, int b);
    std::optional<std::string> respelled(const std::string& sentence, int a, int b);
    void refreshState();
    void clearComposition();
    // Editing.
    bool completePending(Zhuyin::Tone tone);
    void retone(int position, Zhuyin::Tone tone);
    void insertSyllable(const Zhuyin::Syllable& syllable, std::optional<std::string> literal);
    void removePosition(int position);
    void flushOverflow();
    void closeList();
    // Candidates.
    std::vector<Fixed> choicesAt(int caret);
    bool isKnownWord(const std::string& text, int a, int b) const;
    // A pending overflow put in front of a commit, and taken.
    Commit withOverflow(Commit commit);
    static Commit joined(const Commit& first, const Commit& then);
    // Reconversion codes.
    std::optional<Position> position(const std::string& text, const std::vector<std::string>& codes);
    std::vector<std::string> toneless(int a, int b) const;

    EngineTraits traits_{EngineTraits::Composition::sentence, true, false, false};
    CompositionState state_;
    RimeSession session_;
    std::vector<Zhuyin::Syllable> syllables_;
    std::vector<std::string> texts_;
    std::vector<std::optional<std::string>> literals_;
    Zhuyin::Syllable pending_;
    int caret_ = 0;
    std::vector<Fixed> fixed_;
    std::vector<Fixed> choices_;
    std::optional<int> highlighted_;
    GenerationalCache<std::string, std::string> sentences_{512};
    std::optional<LastCommit> lastCommit_;
    std::optional<Commit> overflow_;
    std::optional<ChineseRespelling> respelling_;
    LearnedWords learnedWords_;
    GenerationalCache<std::string, std::string> respelled_{512};
    std::string leftContext_;
};

}  // namespace ravo
