#pragma once
// The settings window as a tree of controls that holds no toolkit: a renderer
// copies each node's state into a widget and sends every user act back through
// the node's one action, so the panes' rules are driven and tested by label.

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
    double width = 0;                     // fixed width in points, 0 natural
    double spacing = 0;                   // stack and grid spacing in points
    double margin = 0;                    // stacks and drop targets: space round their children
    double height = 0;                    // fixed height in points (gaps, tables)
    bool vertical = false;                // stack orientation
    int columns = 0;                      // grid columns
    Color color = Color::standard;
    std::string accessibleName;
    std::string symbol;                   // a system symbol shown instead of text
    std::string placeholder;              // text and search fields: shown while empty
    // Tables. `headers` are the column titles (none: one column without a header)
    // and `columnWidths` their widths in points (none: shared out evenly). A row
    // is either one cell per column from `options`, row after row, or, when the
    // table has children, a child whose children are that row's cells.
    std::vector<std::string> headers;
    std::vector<double> columnWidths;
    std::vector<int> selectedRows;        // ascending
    bool multipleSelection = false;
    bool sortable = false;                // a header click sorts by that column
    int sortColumn = -1;                  // -1 unsorted
    bool sortAscending = true;
    // The key a person pressed over the control ("Delete", "ForwardDelete"), set
    // for that act only; the action clears it when it used the key.
    std::string key;
    std::vector<std::string> files;       // drop target: the paths dropped, for that act only
    bool outlined = false;                // drop target: a visible well with a dashed outline
    std::vector<std::shared_ptr<Control>> children;
    // The one entry point of user acts; runs with the control after its state was set.
    std::function<void(Control&)> action;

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
    void selectRows(std::vector<int> rows) {
        selectedRows = std::move(rows);
        act();
    }
    // A header click: the same column again turns the order round.
    void sortBy(int column) {
        sortAscending = column == sortColumn ? !sortAscending : true;
        sortColumn = column;
        act();
    }
    // Whether the control used the key.
    bool pressKey(std::string name) {
        key = std::move(name);
        act();
        bool used = key.empty();
        key.clear();
        return used;
    }
    void drop(std::vector<std::string> paths) {
        files = std::move(paths);
        act();
        files.clear();
    }

    // The shown title of a choice control's selection, empty without one.
    std::string selectedTitle() const {
        return selected >= 0 && selected < static_cast<int>(options.size()) ? options[selected] : std::string{};
    }

    // Depth-first: the first control whose title, accessible name or (for a
    // choice control) option titles name `label`, or the control of a row with that label.
    Control* find(std::string_view label);
    // The row (or wide row) that holds `control` somewhere below it.
    Control* rowOf(const Control* control);
    // Whether this node or one of the rows holding it is hidden, seen from `root`.
    bool isShownIn(Control& root);
};

std::string_view kindName(Control::Kind kind);
// The label without ":" and "：" at either end.
std::string trimmedLabel(std::string_view label);
// An indented outline of the tree: kind, title, state and flags, one node a line.
std::string describe(const Control& root, int depth = 0);

}  // namespace ravo
