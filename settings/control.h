#pragma once
// The settings window as a tree of controls that holds no toolkit: a renderer
// copies each node's state into a widget and sends every user act back through
// the node's one action, so the panes' rules are driven and tested by label.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

struct Control {
    enum class Kind {
        grid, row, wideRow, gap, tableSection, stack,
        checkbox, popup, segmented, textField, slider, button, link, label,
        searchField, table, downloadRow, dropTarget, progress, image
    };
    enum class Color { standard, secondary, red };

    explicit Control(Kind kind, std::string title = {}) : kind(kind), title(std::move(title)) {}

    Kind kind;
    std::string title;                    // a row's label, a control's own title
    std::vector<std::string> options;     // choice controls; a table's rows
    std::vector<bool> optionEnabled;      // per option, all on unless a pane says otherwise
    int selected = -1;                    // choice controls: the chosen option, -1 none
    bool on = false;                      // checkbox state
    std::string text;                     // text field, label, search field
    double value = 0, minimum = 0, maximum = 1;  // slider, progress
    int ticks = 0;                        // slider tick marks; 0 for a continuous slider
    bool ticksOnly = false;               // slider values restricted to the ticks
    bool indeterminate = false, animating = false;  // progress
    bool enabled = true;
    bool hidden = false;
    bool editing = false;                 // a text field being typed in is not refreshed
    bool momentary = false;               // segmented buttons that act and do not stay selected
    bool continuous = false;              // text and search fields that act on every edit, not only at its end
    std::string keyEquivalent;            // buttons: "return" or "escape" presses them
    double width = 0;                     // fixed width in points, 0 natural
    double spacing = 0;                   // stack and grid spacing in points
    double margin = 0;                    // stacks and drop targets: space round their children
    double height = 0;                    // fixed height in points (gaps, tables)
    bool vertical = false;                // stack orientation
    int columns = 0;                      // grid columns
    Color color = Color::standard;
    std::string accessibleName;
    std::string symbol;                   // a system symbol shown instead of text
    std::vector<std::shared_ptr<Control>> children;
    // The one entry point of user acts; runs with the control after its state was set.
    std::function<void(Control&)> action;

    // Tables: `options` are the column titles; the rows come from a data source,
    // so a renderer makes only the cells it shows (a table may hold 100,000 rows).
    // The renderer sets `selection` or the sort column and direction, then acts.
    int rowCount = 0;
    std::function<std::shared_ptr<Control>(int row, int column)> cell;
    std::vector<double> columnWidths;     // least widths in points, one per column
    std::vector<int> selection;           // selected rows, ascending
    bool multipleSelection = true;
    bool headerHidden = false;
    bool sortable = false;                // clicking a column header sorts by it
    int sortColumn = -1;                  // -1: unsorted
    bool sortAscending = true;
    // The Delete or Forward Delete key over the table: true when consumed.
    std::function<bool()> onDelete;

    // Drop targets: `on` is unused; `well` draws the dashed outline at rest,
    // `targeted` the solid one while an acceptable drag is over it. A drop
    // puts its files in `droppedFiles`, then acts; no action refuses every drag.
    bool well = false;
    bool targeted = false;
    std::vector<std::filesystem::path> droppedFiles;

    std::shared_ptr<Control> add(std::shared_ptr<Control> child) {
        children.push_back(child);
        return child;
    }
    void act() {
        if (action) action(*this);
    }

    // What a person does: each sets the state the widget would show, then acts.
    void click() { act(); }
    void toggle() {
        on = !on;
        act();
    }
    // A disabled option cannot be chosen, as in a menu.
    void choose(int index) {
        if (index >= 0 && index < static_cast<int>(optionEnabled.size()) && !optionEnabled[index]) return;
        selected = index;
        act();
    }
    // Commits a typed text, as Return or the end of editing does.
    void commitText(std::string typed) {
        text = std::move(typed);
        editing = false;
        act();
    }
    void slide(double to) {
        value = to;
        act();
    }
    // Selects table rows (ascending), as clicks in the table do.
    void selectRows(std::vector<int> rows);
    // Clicks a table's column header: the first click sorts ascending, the next flips it.
    void sortBy(int column);
    // Drag and drop on a drop target; see file_drop_view.h.
    bool pressDelete() { return onDelete ? onDelete() : false; }

    // The shown title of a choice control's selection, empty without one.
    std::string selectedTitle() const {
        return selected >= 0 && selected < static_cast<int>(options.size()) ? options[selected] : std::string{};
    }

    // Depth-first: the first control whose title, accessible name or (for a
    // choice control) option titles name `label`, or the control of a row with that label.
    Control* find(std::string_view label);
    // A table's cell, made by its data source; null outside the table.
    std::shared_ptr<Control> cellAt(int row, int column) const;
    // The row (or wide row) that holds `control` somewhere below it.
    Control* rowOf(const Control* control);
    // Whether this node or one of the rows holding it is hidden, seen from `root`.
    bool isShownIn(Control& root);
};

std::string_view kindName(Control::Kind kind);
// One table cell in a few words: a label's text, a checkbox as [x] or [ ], a pop-up's choice.
std::string cellSummary(const Control& cell);
// The label without ":" and "：" at either end.
std::string trimmedLabel(std::string_view label);
// An indented outline of the tree: kind, title, state and flags, one node a line.
std::string describe(const Control& root, int depth = 0);

}  // namespace ravo
