#include "settings/settings_driver.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace ravo {

namespace {
std::string trim(std::string s) {
    auto start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t");
    return s.substr(start, end - start + 1);
}

// The control named `label`, or the first control of `kind` inside it.
Control* resolve(Control& root, const std::string& label, std::initializer_list<Control::Kind> kinds, int line) {
    auto* found = root.find(label);
    if (!found) throw SettingsScriptError(line, "no control \"" + label + "\"");
    std::function<Control*(Control&)> first = [&](Control& c) -> Control* {
        if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) return &c;
        for (auto& child : c.children)
            if (auto* hit = first(*child)) return hit;
        return nullptr;
    };
    auto* hit = first(*found);
    if (!hit) throw SettingsScriptError(line, "\"" + label + "\" is no " + std::string(kindName(*kinds.begin())));
    if (!hit->enabled || !hit->isShownIn(root)) throw SettingsScriptError(line, "\"" + label + "\" is not available");
    return hit;
}
}  // namespace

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
        std::string label = rest, argument;
        if (auto eq = rest.find(" = "); eq != std::string::npos) {
            label = trim(rest.substr(0, eq));
            argument = trim(rest.substr(eq + 3));
        }
        Control& root = *window.root();
        if (verb == "print") {
            out << describe(root);
        } else if (verb == "pane") {
            bool found = false;
            for (auto pane : window.visiblePanes())
                if (SettingsWindow::title(pane) == rest) {
                    window.select(pane);
                    found = true;
                }
            if (!found) throw SettingsScriptError(line, "no pane \"" + rest + "\"");
        } else if (verb == "click") {
            resolve(root, label, {Control::Kind::button}, line)->click();
        } else if (verb == "toggle") {
            resolve(root, label, {Control::Kind::checkbox}, line)->toggle();
        } else if (verb == "choose") {
            auto* control = resolve(root, label, {Control::Kind::popup, Control::Kind::segmented}, line);
            auto at = std::find(control->options.begin(), control->options.end(), argument);
            if (at == control->options.end()) throw SettingsScriptError(line, "no option \"" + argument + "\"");
            control->choose(static_cast<int>(at - control->options.begin()));
        } else if (verb == "type") {
            resolve(root, label, {Control::Kind::textField}, line)->commitText(argument);
        } else if (verb == "slide") {
            try {
                resolve(root, label, {Control::Kind::slider}, line)->slide(std::stod(argument));
            } catch (const std::logic_error&) {
                throw SettingsScriptError(line, "not a number: \"" + argument + "\"");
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
}

}  // namespace ravo
