#pragma once
// The settings window as the rest of the program reaches it: shown on a pane,
// asked for the add-word sheet, closed. Until the panes are drawn, showing it
// tells the host (which says so in its own way) and keeps the state.

#include <functional>
#include <memory>
#include <optional>

#include "core/preferences_store.h"
#include "input/session_records.h"

namespace ravo {

// The window's model: a copy of the settings it edits.
class SettingsModel {
public:
    explicit SettingsModel(PreferencesStore& preferences) : store(preferences), preferences(preferences.preferences()) {}
    PreferencesStore& store;
    Preferences preferences;
};

class SettingsWindowController {
public:
    enum class Pane { general, chinese, japanese, apps, learning, dictionaries, languageModel, advanced };
    static const char* title(Pane pane);

    explicit SettingsWindowController(std::shared_ptr<SettingsModel> model) : model_(std::move(model)) {}

    // Brings the window forward on the pane (none: the one it last showed).
    void show(std::optional<Pane> pane);
    // The Learning pane with the add-word sheet for the draft, unless a sheet is open.
    void showAddWord(std::optional<WordDraft> draft);
    // The user closed the window; `onClose` runs afterwards.
    void close();

    bool isVisible() const { return visible_; }
    Pane pane() const { return pane_; }
    const std::optional<std::optional<WordDraft>>& addWordSheet() const { return sheet_; }
    SettingsModel& model() { return *model_; }

    std::function<void()> onClose;
    // How the host shows the window (a line in a terminal, a record in tests).
    static std::function<void(const SettingsWindowController&)>& presenter();

private:
    std::shared_ptr<SettingsModel> model_;
    bool visible_ = false;
    Pane pane_ = Pane::general;
    std::optional<std::optional<WordDraft>> sheet_;
};

}  // namespace ravo
