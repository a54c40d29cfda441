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
//   files <path>, <path>    what the next open or save panel returns ("files" alone cancels it)
//   select <label> = <row>, <row>   rows of a table
//   sort <label> = <column title>   a click on a table's column header
//   add <label>, remove <label>     a table's add and remove buttons
//   delete <label>          the Delete key over a table
//   drop <label> = <path>, <path>   files dropped on the drop target in <label>
//   wait                    runs background work and the main loop until both are idle
//   print                   the tree of the current pane
// A label "<table label>[<row>,<column>]" names one cell of a table. While a
// sheet is attached, labels name the sheet's controls only.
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
