/*
 * Hands out engines set up by hand, with the ready set deciding whether a mode's engine can be
 * seen; changes are recorded first and then passed to the listeners.
 */
#include "input/testing/scripted_engine_source.h"

namespace ravo::testing {

void ScriptedEngineSource::becomeReady(InputMode mode) {
    // Marked before the callback runs, so the callback can already fetch the engine.
    ready.insert(mode);
    if (onReady_) onReady_(mode);
}

std::shared_ptr<CompositionEngine> ScriptedEngineSource::engine(InputMode mode) {
    if (!ready.contains(mode)) return nullptr;
    auto it = engines.find(mode);
    // A ready mode with no engine set also gives null.
    return it == engines.end() ? nullptr : it->second;
}

void ScriptedEngineSource::learnedWordsDidChange() {
    ++learnedWordsChanges;
    for (const auto& listener : learnedWordsListeners) listener();
}

void ScriptedEngineSource::setChineseScript(ChineseScript s) {
    script = s;
    for (const auto& listener : scriptListeners) listener(s);
}

std::optional<std::string> ScriptedEngineSource::find(const std::map<std::string, std::string>& m,
                                                      const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

}  // namespace ravo::testing
