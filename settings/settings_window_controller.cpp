#include "settings/settings_window_controller.h"

#include "core/log.h"

namespace ravo {

namespace {
// No one sees the window: an alert goes unanswered, a panel is cancelled (the default).
class UnseenDialogs final : public Dialogs {
public:
    void present(const Alert& alert, std::function<void(int)>) override {
        Log::app().notice("Settings alert with no window to show it: %{public}s", alert.message);
    }
};
}  // namespace

SettingsWindowController::SettingsWindowController(SettingsEnvironment environment, platform::UserDefaults& defaults,
                                                   bool showsLanguageModel, std::unique_ptr<SettingsPresenter> presenter)
    : presenter_(std::move(presenter)) {
    if (!environment.dialogs) {
        if (presenter_) {
            environment.dialogs = &presenter_->dialogs();
        } else {
            unseen_ = std::make_unique<UnseenDialogs>();
            environment.dialogs = unseen_.get();
        }
    }
    if (!environment.language) {
        language_ = std::make_unique<DefaultsAppLanguage>(defaults, nullptr);
        environment.language = language_.get();
    }
    model_ = SettingsModel::make(std::move(environment));
    window_ = std::make_unique<SettingsWindow>(model_, defaults, showsLanguageModel);
    window_->onClose = [this] {
        if (onClose) onClose();
    };
}

// The presenter's widgets go before the panes they show.
SettingsWindowController::~SettingsWindowController() { presenter_.reset(); }

void SettingsWindowController::show(std::optional<Pane> pane) {
    window_->show(pane);
    if (presenter_) presenter_->present(*this);
}

void SettingsWindowController::showAddWord(std::optional<WordDraft> draft) {
    // Sheets never stack: with one attached, only the Learning pane comes forward.
    if (window_->sheet()) return show(Pane::learning);
    draft_ = draft;
    window_->showAddWord(std::move(draft));
    if (presenter_) presenter_->present(*this);
}

void SettingsWindowController::close() {
    draft_.reset();
    window_->close();
}

}  // namespace ravo
