#pragma once
// The settings window as the rest of the program reaches it: one model, one
// window of panes and the presenter that draws it for a person (the GTK
// renderer), shown on a pane, asked for the add-word sheet, closed.

#include <functional>
#include <memory>
#include <optional>

#include "input/session_records.h"
#include "platform/user_defaults.h"
#include "settings/settings_window.h"

namespace ravo {

class SettingsWindowController;

// Draws the window and answers its dialogs; without one (tests, terminals)
// the window keeps its state unseen and alerts go unanswered.
class SettingsPresenter {
public:
    virtual ~SettingsPresenter() = default;
    virtual Dialogs& dialogs() = 0;
    // The window was shown or brought forward.
    virtual void present(SettingsWindowController& controller) = 0;
};

// What the input menu and the application delegate ask of the settings
// window: the window itself, or the process it runs in.
class SettingsOpener {
public:
    virtual ~SettingsOpener() = default;
    // Brings the window forward on the pane (none: the one it last showed).
    virtual void show(std::optional<SettingsWindow::Pane> pane) = 0;
    // The Learning pane with the add-word sheet for the draft, unless a sheet is open.
    virtual void showAddWord(std::optional<WordDraft> draft) = 0;
};

class SettingsWindowController final : public SettingsOpener {
public:
    using Pane = SettingsWindow::Pane;
    static std::string_view title(Pane pane) { return SettingsWindow::title(pane); }

    // `defaults` outlives the controller. An environment without dialogs takes
    // the presenter's; one without a language setting keeps it in `defaults`.
    SettingsWindowController(SettingsEnvironment environment, platform::UserDefaults& defaults,
                             bool showsLanguageModel = true, std::unique_ptr<SettingsPresenter> presenter = nullptr);
    ~SettingsWindowController() override;

    void show(std::optional<Pane> pane) override;
    void showAddWord(std::optional<WordDraft> draft) override;
    // The user closed the window; `onClose` runs on a later turn of the loop.
    void close();

    bool isVisible() const { return window_->isVisible(); }
    Pane pane() const { return window_->selectedPane(); }
    // The draft the add-word sheet was last opened with.
    const std::optional<std::optional<WordDraft>>& addWordSheet() const { return draft_; }
    SettingsModel& model() { return *model_; }
    SettingsWindow& window() { return *window_; }
    SettingsPresenter* presenter() { return presenter_.get(); }

    std::function<void()> onClose;

private:
    std::unique_ptr<SettingsPresenter> presenter_;
    std::unique_ptr<AppLanguageSetting> language_;
    std::unique_ptr<Dialogs> unseen_;
    std::shared_ptr<SettingsModel> model_;
    std::unique_ptr<SettingsWindow> window_;
    std::optional<std::optional<WordDraft>> draft_;
};

}  // namespace ravo
