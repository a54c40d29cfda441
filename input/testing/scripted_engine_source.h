#pragma once
// An engine source whose engines, readiness and conversions are set by hand.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/engine_source.h"

namespace ravo::testing {

class ScriptedEngineSource final : public EngineSource {
public:
    // The engine each mode hands out once it is ready.
    std::map<InputMode, std::shared_ptr<CompositionEngine>> engines;
    std::set<InputMode> ready{InputMode::chinese, InputMode::japanese};
    std::set<InputMode> failing;
    std::map<std::string, std::string> chineseTexts;
    std::map<std::string, std::string> chineseReadings;
    std::map<std::string, std::string> pinyins;
    std::shared_ptr<const ForeignWords> foreign;

    std::vector<InputMode> prepared;
    int learnedWordsChanges = 0;
    std::optional<ChineseScript> script;
    // Called after the change is recorded, for engines that follow it.
    std::vector<std::function<void()>> learnedWordsListeners;
    std::vector<std::function<void(ChineseScript)>> scriptListeners;

    // Marks the mode ready and reports it, as the hub does when an engine finishes loading.
    void becomeReady(InputMode mode);

    std::shared_ptr<CompositionEngine> engine(InputMode mode) override;
    void prepare(InputMode mode) override { prepared.push_back(mode); }
    const std::function<void(InputMode)>& onEngineReady() const override { return onReady_; }
    void setOnEngineReady(std::function<void(InputMode)> callback) override { onReady_ = std::move(callback); }
    bool isFailing(InputMode mode) const override { return failing.contains(mode); }
    void learnedWordsDidChange() override;
    void setChineseScript(ChineseScript s) override;
    std::optional<std::string> chineseText(const std::string& text) override { return find(chineseTexts, text); }
    std::optional<std::string> chineseReading(const std::string& text) override {
        return find(chineseReadings, text);
    }
    std::optional<std::string> pinyin(const std::string& text) override { return find(pinyins, text); }
    std::shared_ptr<const ForeignWords> foreignWords() override { return foreign; }

private:
    static std::optional<std::string> find(const std::map<std::string, std::string>& m, const std::string& key);
    std::function<void(InputMode)> onReady_;
};

}  // namespace ravo::testing
