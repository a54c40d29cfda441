/*
 * Shows and edits the per-app rules as a table with one row per application. The rules live in the
 * preferences, and apps_ holds only their identifiers in display order, so row numbers are valid
 * until the next reload(). Cells write straight to the stored rule through the model, and
 * modelDidChange() rebuilds the table only when the set of applications differs. Adding and
 * removing set batching_ to hold back those rebuilds and then reload once themselves.
 */
#include <algorithm>
#include <set>

#include "settings/panes.h"

namespace ravo {

namespace {
// The position in this list is the index in the mode popup, so its order must match the options
// set in cell(). The unset value at 0 is "Automatic".
const std::vector<std::optional<InputMode>>& modeChoices() {
    static const std::vector<std::optional<InputMode>> modes{std::nullopt, InputMode::chinese, InputMode::japanese,
                                                             InputMode::english};
    return modes;
}
// The unset value comes first and stands for "Default" in the popup.
std::vector<std::optional<ChineseScript>> scriptChoices() {
    std::vector<std::optional<ChineseScript>> scripts{std::nullopt};
    for (auto script : allCases<ChineseScript>()) scripts.push_back(script);
    return scripts;
}
template <typename T>
int indexOf(const std::vector<T>& values, const T& value) {
    // A value that is not in the list maps to 0, which in both popups is the unset choice.
    auto found = std::find(values.begin(), values.end(), value);
    return found == values.end() ? 0 : static_cast<int>(found - values.begin());
}
}  // namespace

AppsPane::AppsPane(std::shared_ptr<SettingsModel> model) : SettingsPane(std::move(model)) {}

void AppsPane::build() {
    auto m = model;
    form.addWideRow(form.makeCheckbox(
        localized("Remember the mode for each app"), [m] { return m->preferences().rememberModePerApp; },
        [m](bool on) { m->edit([&](Preferences& p) { p.rememberModePerApp = on; }); }));
    form.addGap();
    auto& table = *editor.table;
    table.options = {localized("App"), localized("Mode"), localized("Chinese Characters"), localized("Esc to English")};
    table.columnWidths = {190, 100, 130, 90};
    // The controls live in this pane, so the raw pointer stays valid while they can act.
    table.cell = [this](int row, int column) { return cell(row, column); };
    // Runs when the table reports an action, so Remove is enabled just while at least one row is
    // selected.
    table.action = [this](Control&) { editor.setRemoveEnabled(!editor.selectedRows(apps_.size()).empty()); };
    editor.onAdd = [this] {
        // The chooser may answer after the pane has closed, so it gets a weak pointer and the
        // choice is then dropped.
        std::weak_ptr<SettingsPane> weak = weak_from_this();
        chooseApps(dialogs(), inWindow, [weak](std::vector<std::string> chosen) {
            if (auto self = std::static_pointer_cast<AppsPane>(weak.lock())) self->addApps(chosen);
        });
    };
    editor.onRemove = [this] { removeSelectedApps(); };
    form.addTable(localized("App rules:"), nullptr, editor);
    reload();
}

void AppsPane::modelDidChange(SettingsModel::Change change) {
    if (change != SettingsModel::Change::preferences || batching_) return;
    // Changing a mode, a script or the Esc option alters a rule but not the set of identifiers.
    // Comparing the sets keeps such an edit from rebuilding the table around the control in use.
    std::set<std::string> shown(apps_.begin(), apps_.end()), stored;
    for (const auto& [identifier, rule] : prefs().appRules) stored.insert(identifier);
    if (shown != stored) reload();
}

void AppsPane::reload() {
    ++reloads_;
    // The selection follows the applications, not the row numbers.
    std::set<std::string> selected;
    // Has to run before apps_ is cleared, because the selected row numbers refer to the old list.
    for (int row : editor.selectedRows(apps_.size())) selected.insert(apps_[row]);
    StandardOrder order;
    // Each sort key is computed once here instead of in every comparison. Applications with equal
    // keys keep the order of appRules, since the sort is stable.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& [identifier, rule] : prefs().appRules)
        keyed.emplace_back(order.sortKey(applicationDisplayName(identifier, model->environment().workspace)),
                           identifier);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    apps_.clear();
    for (auto& [key, identifier] : keyed) apps_.push_back(std::move(identifier));
    auto& table = *editor.table;
    table.rowCount = static_cast<int>(apps_.size());
    table.selection.clear();
    // Finds the remembered applications in their new rows. If Bravo was selected in row 0 and
    // Alpha is added before it, the selection moves to row 1. An application that is gone drops
    // out of the selection.
    for (std::size_t row = 0; row < apps_.size(); ++row)
        if (selected.contains(apps_[row])) table.selection.push_back(static_cast<int>(row));
    editor.setRemoveEnabled(!table.selection.empty());
}

std::shared_ptr<Control> AppsPane::cell(int row, int column) {
    // Rows outside the list get no control, and the check also protects the index below.
    if (row < 0 || static_cast<std::size_t>(row) >= apps_.size()) return nullptr;
    const std::string identifier = apps_[row];
    auto found = prefs().appRules.find(identifier);
    // An application without a stored rule shows the defaults instead of failing the lookup.
    const AppRule rule = found == prefs().appRules.end() ? AppRule{} : found->second;
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    // Changes the stored rule in place, only while it still exists.
    auto change = [weak, identifier](std::function<void(AppRule&)> edit) {
        auto self = weak.lock();
        if (!self) return;
        auto& m = *std::static_pointer_cast<AppsPane>(self)->model;
        // Without this check, the indexing in the edit below would insert a fresh rule and bring a
        // removed application back.
        if (!m.preferences().appRules.contains(identifier)) return;
        m.edit([&](Preferences& p) { edit(p.appRules[identifier]); });
    };
    switch (column) {
        case 0: return appCell(identifier, model->environment().workspace);
        case 1: {
            auto popup = std::make_shared<Control>(Control::Kind::popup);
            popup->options = {localized("Automatic"), localized("Chinese"), localized("Japanese"), localized("English")};
            popup->optionEnabled.assign(popup->options.size(), true);
            popup->accessibleName = localized("Mode");
            popup->selected = indexOf(modeChoices(), rule.defaultMode);
            popup->action = [change](Control& c) {
                // The selection can be negative or past the end, so it is checked before it
                // indexes the list.
                if (c.selected < 0 || c.selected >= static_cast<int>(modeChoices().size())) return;
                auto mode = modeChoices()[c.selected];
                change([mode](AppRule& r) { r.defaultMode = mode; });
            };
            return popup;
        }
        case 2: {
            auto scripts = scriptChoices();
            auto popup = std::make_shared<Control>(Control::Kind::popup);
            popup->options.push_back(localized("Default"));
            // Starts at 1 because entry 0 is the unset value, which has no script to name.
            // "Default" was added for it above, so popup index and list index stay equal.
            for (std::size_t i = 1; i < scripts.size(); ++i) popup->options.emplace_back(displayName(*scripts[i]));
            popup->optionEnabled.assign(popup->options.size(), true);
            popup->accessibleName = localized("Chinese Characters");
            popup->selected = indexOf(scripts, rule.chineseScript);
            // The list is local to this call, so the action keeps its own copy for later clicks.
            popup->action = [change, scripts](Control& c) {
                if (c.selected < 0 || c.selected >= static_cast<int>(scripts.size())) return;
                auto script = scripts[c.selected];
                change([script](AppRule& r) { r.chineseScript = script; });
            };
            return popup;
        }
        case 3: {
            auto box = std::make_shared<Control>(Control::Kind::checkbox);
            box->accessibleName = localized("Esc to English");
            box->on = rule.escapeSwitchesToEnglish;
            box->action = [change](Control& c) {
                bool on = c.on;
                change([on](AppRule& r) { r.escapeSwitchesToEnglish = on; });
            };
            return box;
        }
        default: return nullptr;
    }
}

void AppsPane::addApps(const std::vector<std::string>& identifiers) {
    // One commit per new application, one reload at the end.
    batching_ = true;
    for (const auto& identifier : identifiers) {
        // An application that already has a rule keeps it, and one that appears twice in the
        // choice is added only once.
        if (prefs().appRules.contains(identifier)) continue;
        model->edit([&](Preferences& p) { p.appRules[identifier] = AppRule{}; });
    }
    batching_ = false;
    reload();
}

void AppsPane::removeSelectedApps() {
    // The identities first: a commit reloads the table, which renumbers the rows.
    std::vector<std::string> chosen;
    for (int row : editor.selectedRows(apps_.size())) chosen.push_back(apps_[row]);
    if (chosen.empty()) return;
    batching_ = true;
    // One edit erases the whole choice, so the model sees a single change for several
    // applications.
    model->edit([&](Preferences& p) {
        for (const auto& identifier : chosen) p.appRules.erase(identifier);
    });
    batching_ = false;
    // The selected applications no longer exist, so this reload also clears the selection and
    // disables Remove.
    reload();
}

}  // namespace ravo
