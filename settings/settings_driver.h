#pragma once
// Drives a settings window from a script of acts by label, for people and
// tests without a display. One act a line:
//   pane <title>            click the pane's tab
//   click <label>           a button
//   toggle <label>          a checkbox
//   choose <label> = <option title>
//   type <label> = <text>   commit a text field
//   slide <label> = <number>
//   answer <button index>   how the next alert is answered
//   print                   the tree of the current pane
// Blank lines and lines starting with "#" are skipped.

#include <iosfwd>
#include <stdexcept>
#include <string>

#include "settings/settings_window.h"
#include "settings/testing/scripted_dialogs.h"

namespace ravo {

struct SettingsScriptError : std::runtime_error {
    int line;
    SettingsScriptError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), line(line) {}
};

// Runs `script`, writing what `print` asks for to `out`; throws SettingsScriptError
// for an act that names nothing or cannot be done.
void runSettingsScript(SettingsWindow& window, testing::ScriptedDialogs& dialogs, std::istream& script,
                       std::ostream& out);

}  // namespace ravo
