/*
 * Supplies the settings model with a download library, a Chinese engine status and a language
 * setting whose answers come from plain fields. Install, cancel, remove and retry requests are
 * recorded but not acted on, so a test plays the outcome itself through `set` or `fail`. Both
 * store the new value before running the one registered callback, so a listener that reads back
 * sees the new state.
 */
#pragma once
// A model library whose states and installed files a test sets by hand; every
// request is recorded. `set` reports the change as the real library does.

#include <map>
#include <string>
#include <vector>

#include "settings/settings_services.h"

namespace ravo::testing {

class ScriptedLibrary final : public DownloadLibrary {
public:
    std::map<Item, State> states;
    std::map<Item, bool> installed;
    std::map<Item, std::int64_t> updates;  // pending update sizes
    std::vector<std::string> requests;     // "install rimeIce", "cancel …", "remove …", "check"
    std::function<void(Item)> onChange;

    // Leaving `onDisk` out keeps the installed flag as it was. State and files are tracked
    // separately, so an item can be in any state with or without files.
    void set(Item item, State state, std::optional<bool> onDisk = std::nullopt) {
        states[item] = state;
        if (onDisk) installed[item] = *onDisk;
        if (onChange) onChange(item);
    }

    State state(Item item) const override {
        auto found = states.find(item);
        return found == states.end() ? State::notInstalled() : found->second;
    }
    bool isInstalled(Item item) const override {
        auto found = installed.find(item);
        return found != installed.end() && found->second;
    }
    // Each item has its own size: the one with enum value 2 reports 120,000,000.
    std::int64_t downloadSize(Item item) const override {
        return 100'000'000 + static_cast<std::int64_t>(item) * 10'000'000;
    }
    std::optional<std::int64_t> updateSize(Item item) const override {
        auto found = updates.find(item);
        if (found == updates.end()) return std::nullopt;
        return found->second;
    }
    void setOnChange(std::function<void(Item)> callback) override { onChange = std::move(callback); }
    void install(Item item) override { requests.push_back("install " + std::string(rawValue(item))); }
    void cancel(Item item) override { requests.push_back("cancel " + std::string(rawValue(item))); }
    void remove(Item item) override { requests.push_back("remove " + std::string(rawValue(item))); }
    void checkForUpdates(platform::TimePoint) override { requests.push_back("check"); }
};

class ScriptedEngines final : public ChineseEngineStatus {
public:
    std::optional<std::string> error;
    std::function<void()> onChange;
    int retries = 0;
    std::optional<std::string> chineseError() const override { return error; }
    void setOnChineseStatusChange(std::function<void()> callback) override { onChange = std::move(callback); }
    void retryChinese() override { ++retries; }
    // Only a change between error and no error is reported. Replacing one error text by another
    // stores the new text silently, and `std::nullopt` clears the error.
    void fail(std::optional<std::string> e) {
        bool changed = error.has_value() != e.has_value();
        error = std::move(e);
        if (changed && onChange) onChange();
    }
};

class ScriptedLanguage final : public AppLanguageSetting {
public:
    AppLanguage language = AppLanguage::system;
    int writes = 0, relaunches = 0;
    AppLanguage current() const override { return language; }
    void setCurrent(AppLanguage l) override {
        language = l;
        ++writes;
    }
    void relaunch() override { ++relaunches; }
};

}  // namespace ravo::testing
