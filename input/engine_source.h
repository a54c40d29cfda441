#pragma once
// Where the session gets its engines from (the engine hub in the program).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/composition_engine.h"
#include "core/key_input.h"
#include "core/settings_values.h"

namespace ravo {

class ForeignWords;

class EngineSource {
public:
    virtual ~EngineSource() = default;

    // The mode's engine when it can compose now; none while it cannot.
    virtual std::shared_ptr<CompositionEngine> engine(InputMode mode) = 0;
    // Starts getting the mode's engine ready without waiting.
    virtual void prepare(InputMode mode) = 0;
    // Called on the main thread when a mode's engine becomes ready.
    virtual const std::function<void(InputMode)>& onEngineReady() const = 0;
    virtual void setOnEngineReady(std::function<void(InputMode)> callback) = 0;
    virtual bool isFailing(InputMode mode) const = 0;
    // Learned or user words changed; engines reload them.
    virtual void learnedWordsDidChange() = 0;
    virtual void setChineseScript(ChineseScript script) = 0;
    // The text in the current Chinese script; none without a converter.
    virtual std::optional<std::string> chineseText(const std::string& text) = 0;
    // The keys that type the text with the current Chinese keyboard and scheme.
    virtual std::optional<std::string> chineseReading(const std::string& text) = 0;
    virtual std::optional<std::string> pinyin(const std::string& text) = 0;
    virtual std::shared_ptr<const ForeignWords> foreignWords() { return nullptr; }
};

}  // namespace ravo
