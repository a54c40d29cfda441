/*
 * Fills the advanced settings pane: settings import, export and reset, diagnostics, updates and
 * version details. Import and reset both end in applySettings(), which holds back a change of the
 * expiry period that would delete learned words until the user confirms it. Dialogs and reports
 * finish later, so their callbacks hold the pane weakly and do nothing once it is gone. The file
 * actions also need the pane to be in a window when they start.
 */
#include "learning/learned_store.h"
#include "platform/files.h"
#include "settings/diagnostics.h"
#include "settings/panes.h"
#include "updates/updater.h"

namespace ravo {

namespace {

// Far more than every setting and per-app rule take.
constexpr std::size_t maximumSettingsFileBytes = std::size_t{4} << 20;
// The acknowledgements file is a few megabytes; anything far larger is not it.
constexpr std::size_t noticesLimit = std::size_t{64} << 20;

// A link button: its title in the link colour, opening the address.
std::shared_ptr<Control> makeLink(const std::string& title, std::string address, Workspace* workspace) {
    auto link = std::make_shared<Control>(Control::Kind::link, title);
    // The address is moved into the closure, so it lives as long as the link. The workspace is a
    // plain pointer that has to outlive it, and without one a click does nothing.
    link->action = [address = std::move(address), workspace](Control&) {
        if (workspace) workspace->open(address);
    };
    return link;
}

// Cuts everything up to and including the separator: found at index 5, it removes the first 8
// characters. Text without a separator comes back whole.
std::string withoutScheme(std::string_view address) {
    if (auto at = address.find("://"); at != std::string_view::npos) address.remove_prefix(at + 3);
    return std::string(address);
}
}  // namespace

void AdvancedPane::build() {
    auto m = model;
    // The buttons belong to the pane's own form, so a strong pointer in their actions would keep
    // the pane alive in a cycle.
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<AdvancedPane>(weak.lock()); };
    // Turns a member function into a button action that locks the pane at the moment of the click.
    auto call = [self](void (AdvancedPane::*method)()) {
        return [self, method] {
            if (auto pane = self()) ((*pane).*method)();
        };
    };
    auto pair = [&](std::shared_ptr<Control> a, std::shared_ptr<Control> b) {
        auto stack = std::make_shared<Control>(Control::Kind::stack);
        stack->spacing = 8;
        stack->add(std::move(a));
        stack->add(std::move(b));
        return stack;
    };
    form.addRow(localized("Settings file:"), pair(form.makeButton(localized("Import\xE2\x80\xA6"), call(&AdvancedPane::importSettings)),
                                       form.makeButton(localized("Export\xE2\x80\xA6"), call(&AdvancedPane::exportSettings))));
    form.addRow(localized("Default settings:"), form.makeButton(localized("Reset\xE2\x80\xA6"), call(&AdvancedPane::resetSettings)));
    form.addGap();
    form.addRow(localized("Data folder:"), form.makeButton(localized("Show in File Manager"), [m] { m->revealDataFolder(); }));
    form.addRow(localized("Diagnostics:"), form.makeButton(localized("Export\xE2\x80\xA6"), call(&AdvancedPane::exportDiagnostics)));
    form.addGap();

    auto* updater = m->environment().updater;
    const bool available = updater && updater->isAvailable();  // decided once, at build
    // The getter and setter check the updater themselves, so the checkbox reads as off when there
    // is none.
    auto automatic = form.makeCheckbox(
        localized("Check for updates automatically"), [updater] { return updater && updater->checksAutomatically(); },
        [updater](bool on) {
            if (updater) updater->setChecksAutomatically(on);
        });
    automatic->enabled = available;
    form.addRow(localized("Updates:"), automatic);
    auto checkNow = form.makeButton(localized("Check Now"), [updater] {
        if (updater) updater->checkForUpdates();
    });
    checkNow->enabled = available;
    form.addRow(std::nullopt, checkNow);
    form.addGap();

    const auto& environment = m->environment();
    auto version = SettingsForm::makeLabel(environment.shortVersion + " (" + environment.buildVersion + ")");
    form.addRow(localized("Version:"), version);
    auto* workspace = environment.workspace;
    auto host = withoutScheme(website);
    // The title is the host alone, cut at the first slash, while the link opens the full address.
    // Without a slash, find returns npos and substr keeps the whole text.
    form.addRow(localized("Website:"), makeLink(host.substr(0, host.find('/')), std::string(website), workspace));
    form.addRow(localized("Source code:"), makeLink(withoutScheme(sourceCode), std::string(sourceCode), workspace));
    auto notices = environment.thirdPartyNotices;
    std::weak_ptr<SettingsModel> weakModel = m;
    auto* loop = environment.loop;
    form.addRow(localized("Acknowledgements:"), form.makeButton(localized("Show"), [notices, workspace, loop, weakModel] {
                    std::error_code error;
                    // The overload with an error code reports a missing or unreadable path as
                    // false instead of throwing, and the click then does nothing.
                    if (!notices || !std::filesystem::is_regular_file(*notices, error)) return;
                    // When nothing on the desktop opens text files, the window shows the text itself.
                    auto showHere = [notices, weakModel] {
                        auto model = weakModel.lock();
                        if (!model || !model->environment().dialogs) return;
                        std::optional<std::string> text;
                        // A file that cannot be read, or is over the limit, leaves text unset, and
                        // no window appears.
                        try {
                            text = platform::readRegularFile(*notices, noticesLimit);
                        } catch (const platform::FileError&) {
                        }
                        if (text) model->environment().dialogs->showText(localized("Acknowledgements"), *text);
                    };
                    if (!workspace) return showHere();
                    // The fallback is posted to the loop, so the window opens from there and not
                    // from within the workspace's callback.
                    workspace->open(notices->string(), [loop, showHere] {
                        if (loop) loop->post(showHere);
                    });
                }));
}

// Stores a full set of preferences, but asks first when the new expiry period would delete learned
// words.
void AdvancedPane::applySettings(Preferences value) {
    auto m = model;
    const std::int64_t old = m->preferences().learnedWordExpiryDays;
    const std::int64_t days = value.learnedWordExpiryDays;
    auto* store = m->store();
    // The question is needed only if the period differs and the store counts at least one word
    // that would expire under it. Without a store, the settings are applied directly.
    if (days != old && store && store->expiringCount(static_cast<int>(days)) > 0) {
        // The other settings take effect at once with the old period, and the new one waits for
        // the answer. Going from 365 to 30 days with 12 expiring words first saves 365, and only
        // the confirmed callback writes 30.
        value.learnedWordExpiryDays = old;
        m->setPreferences(value);
        confirmDestructive(dialogs(), localized("Delete learned words not used in the last %s days?", {std::to_string(days)}),
                           localized("Delete"), inWindow, [m, days] {
                               // Edits the preferences as they are when the user confirms, so
                               // changes made while the question was open are not overwritten.
                               m->edit([&](Preferences& p) { p.learnedWordExpiryDays = days; });
                           });
        return;
    }
    m->setPreferences(std::move(value));
}

void AdvancedPane::resetSettings() {
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    // The language function is copied now but called on confirmation, so the defaults follow the
    // languages preferred at that time. Without one, the system's list is used.
    auto languages = model->environment().preferredLanguages;
    confirmDestructive(dialogs(), localized("Reset all settings to their defaults?"), localized("Reset"), inWindow, [weak, languages] {
        if (auto pane = std::static_pointer_cast<AdvancedPane>(weak.lock()))
            pane->applySettings(Preferences(languages ? languages() : systemPreferredLanguages()));
    });
}

void AdvancedPane::exportSettings() {
    if (!inWindow) return;
    // If the preferences cannot be exported, no save panel opens.
    if (auto json = exportedPreferences()) saveFile(localized("Ravo Settings"), "json", std::move(*json));
}

void AdvancedPane::importSettings() {
    if (!inWindow) return;
    FilePanel panel;
    panel.allowedTypes = {"json"};
    panel.asSheet = true;
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    dialogs().runPanel(panel, [weak](std::vector<std::filesystem::path> chosen) {
        auto pane = std::static_pointer_cast<AdvancedPane>(weak.lock());
        // An empty list means that no file was chosen, so the settings stay as they are.
        if (!pane || chosen.empty()) return;
        std::optional<Preferences> value;
        try {
            // Any path may be chosen: only a regular file of a settings file's size is read.
            value = Preferences::decode(platform::readRegularFile(chosen.front(), maximumSettingsFileBytes));
        } catch (const std::exception&) {
            // Reading and decoding fail into the same warning, before a single setting has
            // changed.
            pane->showWarning(localized("The settings file could not be read."));
            return;
        }
        // Going through applySettings() means an imported file with a shorter expiry period also
        // asks before words are deleted.
        pane->applySettings(std::move(*value));
    });
}

void AdvancedPane::exportDiagnostics() {
    if (!inWindow) return;
    // The report carries the exported preferences, so nothing is collected when they cannot be
    // produced.
    auto json = exportedPreferences();
    if (!json) return;
    const auto& environment = model->environment();
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    Diagnostics::report(*environment.loop, std::move(*json), {environment.shortVersion, environment.buildVersion},
                        [weak](std::string text, std::exception_ptr error) {
                            auto pane = weak.lock();
                            if (!pane) return;
                            // An error is checked first and its message shown in place of the
                            // report. A finished report is saved only if the pane is still in a
                            // window, and dropped otherwise.
                            if (error) pane->showWarning(platform::describeError(error));
                            else if (pane->inWindow) pane->saveFile(localized("Ravo Diagnostics"), "txt", std::move(text));
                        });
}

}  // namespace ravo
