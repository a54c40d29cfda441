/*
 * Runs a line-based script against a settings window. Each line is split into verb, label and
 * argument, and labels are searched in the attached sheet or, without one, in the window's root.
 * Acts on a control go through resolve, which finds the label with findLabel, descends to a
 * control of a fitting kind and rejects one that is not available. Table cells are kept alive in
 * heldCells while the script runs. A line that cannot be carried out ends the script with a
 * SettingsScriptError.
 */
#include "settings/settings_driver.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

#include "settings/file_drop_view.h"

namespace ravo {

namespace {
std::string trim(std::string s) {
    auto start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t");
    return s.substr(start, end - start + 1);
}

// Empty items vanish: "a, ,b," gives "a" and "b". A blank text gives an empty list, which the
// "files" act takes as a cancelled panel.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (auto trimmed = trim(item); !trimmed.empty()) items.push_back(trimmed);
    return items;
}

// Accepts the text only if stoi used all of it: "12" passes, "12x" reaches the throw at the end.
// So do missing digits and overflow, whose exceptions both derive from logic_error.
int number(const std::string& text, int line) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size()) return value;
    } catch (const std::logic_error&) {
    }
    throw SettingsScriptError(line, "not a number: \"" + text + "\"");
}

// Cells are made on request; the ones a script acts on are kept here while it runs.
std::vector<std::shared_ptr<Control>>& heldCells() {
    static std::vector<std::shared_ptr<Control>> cells;
    return cells;
}

Control* findLabel(Control& root, const std::string& label, int line) {
    // "Words[2,5]": the cell of the table "Words" at row 2, column 5.
    if (label.ends_with(']')) {
        // In "Words[2,5]" open is 5 and the size 10, so the indices are the 10 - 5 - 2 = 3
        // characters "2,5". The part before the bracket is looked up by recursion. A label with
        // "]" but no "[" is taken as a plain name.
        auto open = label.rfind('[');
        if (open != std::string::npos) {
            auto* table = findLabel(root, trim(label.substr(0, open)), line);
            auto at = splitList(label.substr(open + 1, label.size() - open - 2));
            if (table->kind != Control::Kind::table || at.size() != 2)
                throw SettingsScriptError(line, "\"" + label + "\" is no table cell");
            auto cell = table->cellAt(number(at[0], line), number(at[1], line));
            if (!cell) throw SettingsScriptError(line, "no cell \"" + label + "\"");
            // The caller gets a raw pointer, so a shared pointer has to be stored here first, or
            // the cell could die on return.
            heldCells().push_back(cell);
            return cell.get();
        }
    }
    auto* found = root.find(label);
    if (!found) throw SettingsScriptError(line, "no control \"" + label + "\"");
    return found;
}

// The segmented add and remove buttons beside a table.
Control* editorButtons(Control& node, const Control* table) {
    // Relies on TableEditor adding the buttons right after the table, as siblings. Writing i + 1 <
    // size keeps out a node without children, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < node.children.size(); ++i)
        if (node.children[i].get() == table && node.children[i + 1]->kind == Control::Kind::segmented)
            return node.children[i + 1].get();
    for (auto& child : node.children)
        if (auto* found = editorButtons(*child, table)) return found;
    return nullptr;
}

// The control named `label`, or the first control of `kind` inside it.
Control* resolve(Control& root, const std::string& label, std::initializer_list<Control::Kind> kinds, int line) {
    auto* found = findLabel(root, label, line);
    // Searches depth first, parent before children, so a label on a container reaches the first
    // fitting control inside it. Only that hit is judged: if it is disabled, no later one is
    // tried.
    std::function<Control*(Control&)> first = [&](Control& c) -> Control* {
        if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) return &c;
        for (auto& child : c.children)
            if (auto* hit = first(*child)) return hit;
        return nullptr;
    };
    auto* hit = first(*found);
    if (!hit) throw SettingsScriptError(line, "\"" + label + "\" is no " + std::string(kindName(*kinds.begin())));
    // A cell is spared the test for being shown, but it still has to be enabled.
    bool isCell = label.ends_with(']');
    if (!hit->enabled || (!isCell && !hit->isShownIn(root)))
        throw SettingsScriptError(line, "\"" + label + "\" is not available");
    return hit;
}
}  // namespace

// Lines run in order, and an error leaves the effects of earlier lines in place. The root is
// chosen anew for each act, since the one before may have changed the sheet.
void runSettingsScript(SettingsWindow& window, testing::ScriptedDialogs& dialogs, std::istream& script,
                       std::ostream& out) {
    std::string text;
    int line = 0;
    while (std::getline(script, text)) {
        ++line;
        text = trim(text);
        if (text.empty() || text[0] == '#') continue;
        auto space = text.find(' ');
        std::string verb = text.substr(0, space);
        std::string rest = space == std::string::npos ? "" : trim(text.substr(space + 1));
        // "choose Theme = Dark" gives the label "Theme" and the argument "Dark". The first " = "
        // splits, so only the argument may contain another one. Without it the whole rest is the
        // label and the argument stays empty.
        std::string label = rest, argument;
        if (auto eq = rest.find(" = "); eq != std::string::npos) {
            label = trim(rest.substr(0, eq));
            argument = trim(rest.substr(eq + 3));
        }
        // A sheet is modal: while one is attached, only its controls can be acted on.
        Control& root = window.sheet() ? *window.sheet() : *window.root();
        if (verb == "print") {
            out << describe(*window.root());
        } else if (verb == "pane") {
            bool found = false;
            for (auto pane : window.visiblePanes())
                if (SettingsWindow::title(pane) == rest) {
                    window.select(pane);
                    found = true;
                }
            if (!found) throw SettingsScriptError(line, "no pane \"" + rest + "\"");
        } else if (verb == "click") {
            resolve(root, label, {Control::Kind::button, Control::Kind::link}, line)->click();
        } else if (verb == "toggle") {
            resolve(root, label, {Control::Kind::checkbox}, line)->toggle();
        } else if (verb == "choose") {
            auto* control = resolve(root, label, {Control::Kind::popup, Control::Kind::segmented}, line);
            auto at = std::find(control->options.begin(), control->options.end(), argument);
            if (at == control->options.end()) throw SettingsScriptError(line, "no option \"" + argument + "\"");
            control->choose(static_cast<int>(at - control->options.begin()));
        } else if (verb == "type") {
            resolve(root, label, {Control::Kind::textField, Control::Kind::searchField}, line)->commitText(argument);
        } else if (verb == "slide") {
            try {
                // An unknown label keeps its own message: SettingsScriptError is a runtime_error,
                // so the logic_error handler below lets it pass.
                resolve(root, label, {Control::Kind::slider}, line)->slide(std::stod(argument));
            } catch (const std::logic_error&) {
                throw SettingsScriptError(line, "not a number: \"" + argument + "\"");
            }
        } else if (verb == "files") {
            std::vector<std::filesystem::path> paths;
            for (const auto& item : splitList(rest)) paths.emplace_back(item);
            // Queued for a panel that a later act opens, so this line has to come before that act.
            // nullopt stands for cancelling.
            if (paths.empty()) dialogs.choices.push_back(std::nullopt);
            else dialogs.choices.push_back(std::move(paths));
        } else if (verb == "select") {
            std::vector<int> rows;
            for (const auto& item : splitList(argument)) rows.push_back(number(item, line));
            resolve(root, label, {Control::Kind::table}, line)->selectRows(std::move(rows));
        } else if (verb == "sort") {
            auto* table = resolve(root, label, {Control::Kind::table}, line);
            auto at = std::find(table->options.begin(), table->options.end(), argument);
            if (at == table->options.end() || !table->sortable)
                throw SettingsScriptError(line, "no column \"" + argument + "\" to sort by");
            table->sortBy(static_cast<int>(at - table->options.begin()));
        } else if (verb == "add" || verb == "remove") {
            auto* table = resolve(root, label, {Control::Kind::table}, line);
            auto* buttons = editorButtons(root, table);
            if (!buttons || !buttons->enabled) throw SettingsScriptError(line, "\"" + label + "\" has no " + verb + " button");
            // Follows the order of TableEditor's segments, Add then Remove. The whole control and
            // a single segment can each be disabled, so both are tested.
            int index = verb == "add" ? 0 : 1;
            if (!buttons->optionEnabled[index]) throw SettingsScriptError(line, verb + " is not available");
            buttons->choose(index);
        } else if (verb == "delete") {
            resolve(root, label, {Control::Kind::table}, line)->pressDelete();
        } else if (verb == "drop") {
            std::vector<std::filesystem::path> paths;
            for (const auto& item : splitList(argument)) paths.emplace_back(item);
            auto* target = resolve(root, label, {Control::Kind::dropTarget}, line);
            if (!FileDropView::performDrop(*target, std::move(paths)))
                throw SettingsScriptError(line, "\"" + label + "\" refused the drop");
        } else if (verb == "wait") {
            auto& loop = *window.model().environment().loop;
            // A finished worker may have posted to the loop, and what the loop runs may start new
            // workers. The pair repeats until a round runs nothing and no worker is active; a
            // single round could miss follow-up work.
            for (;;) {
                loop.waitForWorkers();
                if (loop.runUntilIdle() == 0 && loop.activeWorkers() == 0) break;
            }
        } else if (verb == "answer") {
            try {
                dialogs.answers.push_back(std::stoi(rest));
            } catch (const std::logic_error&) {
                throw SettingsScriptError(line, "not a button index: \"" + rest + "\"");
            }
        } else {
            throw SettingsScriptError(line, "unknown act \"" + verb + "\"");
        }
    }
    heldCells().clear();
}

}  // namespace ravo
