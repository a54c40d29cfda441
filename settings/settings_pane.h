#pragma once
// The base of every pane: owns one form over the shared model, builds it the
// first time its view is needed, and re-runs its refreshers on every change.

#include <memory>
#include <string>

#include "settings/settings_form.h"
#include "settings/settings_model.h"

namespace ravo {

class SettingsPane : public std::enable_shared_from_this<SettingsPane> {
public:
    explicit SettingsPane(std::shared_ptr<SettingsModel> model) : model(std::move(model)) {}
    virtual ~SettingsPane() = default;

    // Builds the form once (the pane must be held by a shared_ptr by then).
    std::shared_ptr<Control> view();
    bool isLoaded() const { return root_ != nullptr; }
    SettingsForm& formForTesting() { return form; }

    // Whether the pane's view is in the settings window; alerts become its sheets.
    bool inWindow = false;
    std::string title;

    void showWarning(const std::string& message);

protected:
    virtual void build() {}
    virtual void modelDidChange(SettingsModel::Change) {}
    virtual std::shared_ptr<Control> makeRootView();
    Dialogs& dialogs() { return *model->environment().dialogs; }
    const Preferences& prefs() const { return model->preferences(); }

    std::shared_ptr<SettingsModel> model;
    SettingsForm form;

private:
    std::shared_ptr<Control> root_;
};

}  // namespace ravo
