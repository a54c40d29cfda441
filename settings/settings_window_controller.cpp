#include "settings/settings_window_controller.h"

namespace ravo {

const char* SettingsWindowController::title(Pane pane) {
    switch (pane) {
        case Pane::general: return "General";
        case Pane::chinese: return "Chinese";
        case Pane::japanese: return "Japanese";
        case Pane::apps: return "Apps";
        case Pane::learning: return "Learning";
        case Pane::dictionaries: return "Dictionaries";
        case Pane::languageModel: return "Language model";
        case Pane::advanced: return "Advanced";
    }
    return "";
}

std::function<void(const SettingsWindowController&)>& SettingsWindowController::presenter() {
    static std::function<void(const SettingsWindowController&)> present;
    return present;
}

void SettingsWindowController::show(std::optional<Pane> pane) {
    if (pane) pane_ = *pane;
    visible_ = true;
    if (presenter()) presenter()(*this);
}

void SettingsWindowController::showAddWord(std::optional<WordDraft> draft) {
    show(Pane::learning);
    if (!sheet_) {
        sheet_ = std::move(draft);
        if (presenter()) presenter()(*this);
    }
}

void SettingsWindowController::close() {
    visible_ = false;
    sheet_.reset();
    if (onClose) onClose();
}

}  // namespace ravo
