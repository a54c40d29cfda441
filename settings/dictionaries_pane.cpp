/*
 * Builds the settings pane for importing, exporting and syncing dictionaries. Import starts from a
 * button or from files dropped on the pane, and both lead to the same sheet, which reports its
 * word count back to a label here. The sync controls change the model, and a refresher copies the
 * model's state back into them. Callbacks that can outlast the pane hold it weakly and do nothing
 * once it is gone.
 */
#include "dictionaries/dictionary_sync.h"
#include "platform/files.h"
#include "settings/file_drop_view.h"
#include "settings/panes.h"

namespace ravo {

std::shared_ptr<Control> DictionariesPane::makeRootView() {
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    // A strong pointer in this callback would keep the pane alive for as long as the view holds
    // the callback.
    return FileDropView::make(false, [weak](std::vector<std::filesystem::path> files) {
        if (auto pane = std::static_pointer_cast<DictionariesPane>(weak.lock())) pane->openImportSheet(std::move(files));
    });
}

void DictionariesPane::build() {
    auto m = model;
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    // Gives the pane under its own type, or null once it is gone, so each action has to test the
    // result. The actions hold it weakly because the pane owns the form they are made with.
    auto self = [weak] { return std::static_pointer_cast<DictionariesPane>(weak.lock()); };

    auto importStack = std::make_shared<Control>(Control::Kind::stack);
    importStack->spacing = 8;
    importStack->add(form.makeButton(localized("Import\xE2\x80\xA6"), [self] {
        if (auto pane = self()) pane->openImportSheet({});
    }));
    // Kept as a member because the import sheet's completion fills it in later.
    importResult = SettingsForm::makeLabel("", Control::Color::secondary);
    importStack->add(importResult);
    form.addRow(localized("Import:"), importStack);
    form.addGap();

    // The pane outlives its controls' actions, so the raw pointer stays valid.
    form.addRow(localized("Export:"), form.makeCheckbox(
                               localized("Include learned words"), [this] { return includeLearnedInExport; },
                               [this](bool on) { includeLearnedInExport = on; }));
    form.addRow(std::nullopt, form.makeButton(localized("Export\xE2\x80\xA6"), [self] {
        if (auto pane = self()) pane->exportDictionary();
    }));
    form.addGap();

    auto folderStack = std::make_shared<Control>(Control::Kind::stack);
    folderStack->spacing = 8;
    folderStack->add(form.makeButton(localized("Choose\xE2\x80\xA6"), [self] {
        if (auto pane = self()) pane->chooseSyncFolder();
    }));
    // Clearing the folder is enough: the refresher below hides this button and disables the other
    // sync controls when there is no path.
    auto stop = form.makeButton(localized("Stop Syncing"), [m] { m->setSyncFolder(std::nullopt); });
    folderStack->add(stop);
    auto folderLabel = SettingsForm::makeLabel("", Control::Color::secondary);
    folderLabel->width = 200;
    folderStack->add(folderLabel);
    form.addRow(localized("Sync folder:"), folderStack);
    // This choice is a stored preference, separate from the export checkbox above, whose state
    // lives only in the pane.
    auto syncLearned = form.makeCheckbox(
        localized("Include learned words"), [m] { return m->preferences().syncLearnedWords; },
        [m](bool on) { m->edit([&](Preferences& p) { p.syncLearnedWords = on; }); });
    // Both checkboxes are made with the same title, and Control::find returns the first match, so
    // this name is what singles out the second one.
    syncLearned->accessibleName = localized("Sync learned words");
    form.addRow(std::nullopt, syncLearned);
    auto statusStack = std::make_shared<Control>(Control::Kind::stack);
    statusStack->spacing = 8;
    auto status = SettingsForm::makeLabel("", Control::Color::secondary);
    statusStack->add(status);
    auto syncNow = form.makeButton(localized("Sync Now"), [m] {
        // The environment may have no sync object; the click then does nothing.
        if (auto* sync = m->environment().sync) sync->syncNow();
    });
    statusStack->add(syncNow);
    form.addRow(localized("Last synced:"), statusStack);

    // The raw pointers are valid only while the form's tree holds these controls, so a control
    // must not be taken out of it while this refresher can still run.
    auto refreshSync = [m, stop = stop.get(), folderLabel = folderLabel.get(), syncLearned = syncLearned.get(),
                        syncNow = syncNow.get(), status = status.get()] {
        const auto& path = m->preferences().syncFolderPath;
        if (path) {
            std::filesystem::path folder(*path);
            // A path that ends in a slash has an empty filename, so the parent's is used:
            // "/data/words/" shows "words". For "/" both are empty, and the whole path is shown.
            auto name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
            folderLabel->text = name.empty() ? *path : name.string();
        } else {
            folderLabel->text.clear();
        }
        stop->hidden = !path;
        syncLearned->enabled = path.has_value();
        syncNow->enabled = path.has_value();
        // A failure is tested first, so it shows even when an earlier sync left a date. Each
        // branch sets the colour as well, or the red of a past failure would stay on the reused
        // label.
        if (m->syncFailed()) {
            status->text = localized("Failed");
            status->color = Control::Color::red;
        } else if (!m->lastSync()) {
            status->text = localized("Never");
            status->color = Control::Color::secondary;
        } else {
            // The age is measured against the environment's clock, so a replaced clock also
            // governs this text.
            status->text = relativeDate(*m->lastSync(), Date::now(*m->environment().clock));
            status->color = Control::Color::secondary;
        }
    };
    form.addRefresher(refreshSync);
}

void DictionariesPane::openImportSheet(std::vector<std::filesystem::path> files) {
    // A second sheet is never put over an open one; files dropped at such a moment are ignored.
    if (!inWindow || !window || window->hasSheet()) return;
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    auto sheet = ImportSheet::make(model, [weak](std::int64_t count) {
        // The sheet may finish after the pane is gone, in which case the count is dropped.
        if (auto pane = std::static_pointer_cast<DictionariesPane>(weak.lock()))
            pane->importResult->text = localized("Added %s words.", {std::to_string(count)});
    });
    sheet->window = window;
    window->beginSheet(sheet->view, sheet);
    // Reading starts only after the sheet has its window and has been begun. The Import button
    // passes no files, so its sheet opens without reading any.
    if (!files.empty()) sheet->read(std::move(files));
}

void DictionariesPane::exportDictionary() {
    if (!inWindow) return;
    // Uses the checkbox state at the moment of the click; the file name is given without its
    // extension.
    saveFile(localized("Ravo Dictionary"), "txt", model->exportDictionary(includeLearnedInExport));
}

void DictionariesPane::chooseSyncFolder() {
    if (!inWindow) return;
    FilePanel panel;
    // Together with the next line, this limits the panel to folders.
    panel.files = false;
    panel.directories = true;
    panel.canCreateDirectories = true;
    panel.asSheet = true;
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    auto m = model;
    dialogs().runPanel(panel, [weak, m](std::vector<std::filesystem::path> chosen) {
        // The empty check must come before front(). The model is held by its own pointer, yet a
        // choice made after the pane is gone is still dropped.
        if (chosen.empty() || !weak.lock()) return;
        m->setSyncFolder(chosen.front());
    });
}

}  // namespace ravo
