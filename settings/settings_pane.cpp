/*
 * Builds a pane's view on first request, ties it to the shared model, and gives panes their
 * warning and export dialogs. Once built, the view is reused, and each model change refreshes the
 * form first and then calls the subclass's modelDidChange.
 */
#include "settings/settings_pane.h"

#include "platform/files.h"

namespace ravo {

std::shared_ptr<Control> SettingsPane::makeRootView() { return std::make_shared<Control>(Control::Kind::stack); }

std::shared_ptr<Control> SettingsPane::view() {
    if (root_) return root_;
    build();
    root_ = makeRootView();
    root_->width = 560;  // the least width of a pane; margins of 20 points round the grid
    root_->margin = 20;
    root_->add(form.grid);
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    // The model keeps its listeners and the pane holds the model, so a strong capture here would
    // form a cycle and neither would be freed.
    model->addListener([weak](SettingsModel::Change change) {
        auto self = weak.lock();
        if (!self) return;
        self->form.refresh();
        self->modelDidChange(change);
    });
    return root_;
}

void SettingsPane::showWarning(const std::string& message) { ravo::showWarning(dialogs(), message, inWindow); }

void SettingsPane::saveFile(const std::string& name, const std::string& extension, std::string contents) {
    FilePanel panel;
    panel.kind = FilePanel::Kind::save;
    panel.proposedName = name;
    panel.allowedTypes = {extension};
    panel.asSheet = inWindow;
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    dialogs().runPanel(panel, [weak, contents = std::move(contents)](std::vector<std::filesystem::path> chosen) {
        // An empty list means no file was chosen, so nothing is written.
        if (chosen.empty()) return;
        try {
            platform::atomicWriteWith(chosen.front(), contents, {.createFolders = false});
        } catch (const std::exception& error) {
            // The file is written even if the pane has gone by then; only the warning needs it.
            if (auto pane = weak.lock()) pane->showWarning(error.what());
        }
    });
}

std::optional<std::string> SettingsPane::exportedPreferences() {
    try {
        return model->exportPreferences();
    } catch (const std::exception& error) {
        showWarning(error.what());
        return std::nullopt;
    }
}

}  // namespace ravo
