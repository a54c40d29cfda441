#pragma once
// What the engine hub asks of either Chinese engine beyond composing.

#include <optional>

#include "core/composition_engine.h"
#include "core/settings_values.h"
#include "rime/chinese_respelling.h"
#include "rime/rime_session.h"

namespace ravo {

class ChineseEngine : public CompositionEngine {
public:
    // False when no librime session can be opened.
    virtual bool openSession() = 0;
    // The same, leaving the session's first-key work to warmUp.
    virtual bool openSessionUnready() { return openSession(); }
    // Does that work now when nothing is composed; nothing otherwise.
    virtual void warmUp() {}
    // Reopens the session so that it reads the user dictionary afresh; false
    // (and nothing done) while something is composed, or when it did not reopen.
    virtual bool reloadUserDictionary() = 0;
    // Takes the user dictionary read off the main loop without reopening the
    // session; false (and nothing done) while something is composed, or when
    // the table could not be taken.
    virtual bool adoptUserDictionary(RavoLearnedWords& words) = 0;
    virtual void setScript(ChineseScript script) = 0;
    virtual const std::optional<ChineseRespelling>& respelling() const = 0;
    virtual void setRespelling(std::optional<ChineseRespelling> respelling) = 0;
};

// Turns on the switch of the session's script and off the others, when the session is live.
void applyScriptOptions(RimeSession& session);

}  // namespace ravo
