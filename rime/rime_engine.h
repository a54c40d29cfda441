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
    // The longest composition (letters and apostrophes): each key costs librime
    // more than the one before, and past this the median key misses the 3 ms
    // per-key goal (bench_chinese_engines, BM_FullPinyinKeyAtLength: about 2.5 ms
    // at 41-50 letters, 4.5 ms at 51-60). Further letters are refused, so the
    // session commits the composition and passes the key on.
    static constexpr std::size_t maximumInput = 50;

    // The session is made closed; the hub opens it.
    RimeEngine(RimeRuntime& runtime, ChineseScript script, int candidateLimit);

    bool openSession() override;
    bool reloadUserDictionary() override;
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

    RimeSession& session() { return session_; }
    int candidateLimit() const { return candidateLimit_; }
    const std::optional<std::string>& respelled() const { return respelled_; }
    const std::vector<std::string>& chosen() const { return chosen_; }

private:
    void sendKey(int code);
    void refresh();
    std::optional<std::string> respelledSentence(const std::string& first) const;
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
    EngineTraits traits_{EngineTraits::Composition::live, true, true, false};
    CompositionState state_;
};

}  // namespace ravo
