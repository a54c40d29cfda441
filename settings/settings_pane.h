#pragma once
// The base of every pane: owns one form over the shared model, builds it the
// first time its view is needed, and re-runs its refreshers on every change.

#include <memory>
#include <string>

#include "settings/settings_form.h"
#include "settings/settings_model.h"

namespace ravo {

// What sheets attach to: the settings window. At most one sheet at a time.
class SheetHost {
public:
    virtual ~SheetHost() = default;
    virtual bool hasSheet() const = 0;
    // Attaches `sheet`, kept alive with `owner` until it ends; false when one is attached.
    virtual bool beginSheet(std::shared_ptr<Control> sheet, std::shared_ptr<void> owner) = 0;
    // Detaches the sheet; it and its owner go on a later main-loop turn, so a
    // sheet may end itself from its own button.
    virtual void endSheet() = 0;
};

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
    // The window the pane is shown in, set with `inWindow`; it outlives the pane's use of it.
    SheetHost* window = nullptr;
    std::string title;

    void showWarning(const std::string& message);
    // A save panel (a sheet of the window) proposing `name`; the contents are
    // written atomically to the chosen file, a failure shown as a warning.
    void saveFile(const std::string& name, const std::string& extension, std::string contents);
    // The settings as the export file holds them; none after a warning that they cannot be encoded.
    std::optional<std::string> exportedPreferences();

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
