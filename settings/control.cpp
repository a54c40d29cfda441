/*
 * Searches and changes the tree of controls and prints it as text. The lookups are recursive and
 * depth-first, and they return raw pointers into a tree whose nodes are held by their parents'
 * shared pointers, so a result lasts only as long as its node does. Selecting and sorting table
 * rows store the new state first and call act() last, so the action sees the finished state. The
 * outline names nodes through kindName and asks a table's data source for cells, which cellSummary
 * shortens to a few words.
 */
#include "settings/control.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ravo {

namespace {
// The text counts only for a label; what somebody typed into a text field must not make that field
// answer to a name.
bool names(const Control& c, std::string_view label) {
    if (c.title == label || c.accessibleName == label) return true;
    if (c.kind == Control::Kind::label && c.text == label) return true;
    return false;
}

// Carries the nearest enclosing row down the recursion. The target is compared before nextRow is
// worked out, so a row passed as target yields the row around it, not itself. The result is null
// both for a target outside any row and for one that is not in the tree.
Control* rowOfImpl(Control& node, const Control* target, Control* row) {
    if (&node == target) return row;
    Control* nextRow = (node.kind == Control::Kind::row || node.kind == Control::Kind::wideRow) ? &node : row;
    for (auto& child : node.children)
        if (auto* found = rowOfImpl(*child, target, nextRow)) return found;
    return nullptr;
}

// Nullopt means the target is not in this subtree and the search goes on; false means it was found
// but is hidden. The hidden flag is inherited, so one hidden ancestor hides everything below it.
std::optional<bool> shownOnPath(Control& node, const Control* target, bool hidden) {
    hidden = hidden || node.hidden;
    if (&node == target) return !hidden;
    for (auto& child : node.children)
        if (auto shown = shownOnPath(*child, target, hidden)) return shown;
    return std::nullopt;
}
}  // namespace

std::string cellSummary(const Control& cell) {
    switch (cell.kind) {
        case Control::Kind::checkbox: return cell.on ? "[x]" : "[ ]";
        case Control::Kind::popup: return "{" + cell.selectedTitle() + "}";
        case Control::Kind::label: return cell.text;
        default: break;
    }
    // Containers join the non-empty summaries of their children with spaces: a stack with a ticked
    // checkbox and a label "Mail" gives "[x] Mail". The title serves only when the children give
    // nothing.
    std::string text;
    for (const auto& child : cell.children) {
        auto part = cellSummary(*child);
        if (!part.empty()) text += (text.empty() ? "" : " ") + part;
    }
    return text.empty() ? cell.title : text;
}

Control* Control::find(std::string_view label) {
    // A row's label names its control (the cell after the label), not the row.
    if (kind == Kind::row && title == label && children.size() >= 2) return children.back().get();
    // A plain row never matches as itself. One with the right title but fewer than two children
    // has no control to give, so the search goes on below it. A wide row can be returned itself.
    if (kind != Kind::row && names(*this, label)) return this;
    for (auto& child : children)
        if (auto* found = child->find(label)) return found;
    return nullptr;
}

void Control::selectRows(std::vector<int> rows) {
    // unique drops only neighbouring duplicates, so the sort has to come first. Rows 5, 2, 5
    // become 2, 5; a table with single selection then keeps the lowest, 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!multipleSelection && rows.size() > 1) rows.resize(1);
    selection = std::move(rows);
    act();
}

void Control::sortBy(int column) {
    // A table's options are its column titles, so their number bounds the column. A refused click
    // changes nothing and runs no action.
    if (!sortable || column < 0 || column >= static_cast<int>(options.size())) return;
    // The comparison needs the old sortColumn, so the direction is set before the column. Clicking
    // column 2 twice and then column 0 gives ascending, descending, ascending.
    sortAscending = column == sortColumn ? !sortAscending : true;
    sortColumn = column;
    act();
}

std::shared_ptr<Control> Control::cellAt(int row, int column) const {
    // The data source is called only with a row and column inside the table, so it need not check
    // the range for calls made here.
    if (!cell || row < 0 || row >= rowCount || column < 0 || column >= static_cast<int>(options.size())) return nullptr;
    return cell(row, column);
}

Control* Control::rowOf(const Control* control) { return rowOfImpl(*this, control, nullptr); }

// A control that is not under root counts as not shown.
bool Control::isShownIn(Control& root) { return shownOnPath(root, this, false).value_or(false); }

std::string_view kindName(Control::Kind kind) {
    // Without a default case, a compiler that checks enum switches can point out a new kind that
    // has no name here.
    switch (kind) {
        case Control::Kind::grid: return "grid";
        case Control::Kind::row: return "row";
        case Control::Kind::wideRow: return "wide-row";
        case Control::Kind::gap: return "gap";
        case Control::Kind::tableSection: return "table-section";
        case Control::Kind::stack: return "stack";
        case Control::Kind::checkbox: return "checkbox";
        case Control::Kind::popup: return "popup";
        case Control::Kind::segmented: return "segmented";
        case Control::Kind::textField: return "text-field";
        case Control::Kind::slider: return "slider";
        case Control::Kind::button: return "button";
        case Control::Kind::link: return "link";
        case Control::Kind::label: return "label";
        case Control::Kind::searchField: return "search-field";
        case Control::Kind::table: return "table";
        case Control::Kind::downloadRow: return "download-row";
        case Control::Kind::dropTarget: return "drop-target";
        case Control::Kind::progress: return "progress";
        case Control::Kind::image: return "image";
    }
    return "?";
}

// Each pass takes at most one colon off either end, and the loop stops after a pass that takes
// none. "::Import:" becomes ":Import", then "Import". Spaces are not trimmed, so a colon followed
// by a space stays.
std::string trimmedLabel(std::string_view label) {
    static constexpr std::string_view wide = "\xEF\xBC\x9A";  // full-width colon
    bool changed = true;
    while (changed && !label.empty()) {
        changed = false;
        if (label.front() == ':') label.remove_prefix(1), changed = true;
        else if (label.starts_with(wide)) label.remove_prefix(wide.size()), changed = true;
        // Removing the prefix may have used up the label, and back() on an empty view is
        // undefined.
        if (label.empty()) break;
        if (label.back() == ':') label.remove_suffix(1), changed = true;
        else if (label.ends_with(wide)) label.remove_suffix(wide.size()), changed = true;
    }
    return std::string(label);
}

std::string describe(const Control& c, int depth) {
    std::ostringstream out;
    out << std::string(depth * 2, ' ') << kindName(c.kind);
    if (!c.title.empty()) out << " \"" << c.title << "\"";
    switch (c.kind) {
        case Control::Kind::checkbox: out << (c.on ? " [x]" : " [ ]"); break;
        case Control::Kind::popup:
        case Control::Kind::segmented:
            out << " {";
            for (std::size_t i = 0; i < c.options.size(); ++i) {
                out << (i ? " | " : "") << (static_cast<int>(i) == c.selected ? "*" : "") << c.options[i];
                // optionEnabled may be shorter than options or empty; an option without an entry
                // counts as enabled, as it does in choose().
                if (i < c.optionEnabled.size() && !c.optionEnabled[i]) out << " (disabled)";
            }
            out << "}";
            break;
        case Control::Kind::textField:
        case Control::Kind::label:
        case Control::Kind::searchField: out << " text=\"" << c.text << "\""; break;
        case Control::Kind::slider:
        case Control::Kind::progress: {
            std::ostringstream v;
            // Default stream formatting gives up to six significant digits without trailing zeros:
            // 0.5 prints as 0.5 and 1.0 as 1.
            v << c.value;
            out << " value=" << v.str();
            if (c.indeterminate) out << " indeterminate";
            if (c.animating) out << " animating";
            break;
        }
        case Control::Kind::table: {
            out << " [";
            for (std::size_t i = 0; i < c.options.size(); ++i) {
                out << (i ? " | " : "") << c.options[i];
                if (static_cast<int>(i) == c.sortColumn) out << (c.sortAscending ? " ^" : " v");
            }
            out << "] rows=" << c.rowCount;
            if (!c.selection.empty()) {
                out << " selected=";
                for (std::size_t i = 0; i < c.selection.size(); ++i) out << (i ? "," : "") << c.selection[i];
            }
            break;
        }
        case Control::Kind::dropTarget:
            if (c.well) out << " well";
            if (c.targeted) out << " targeted";
            break;
        default: break;
    }
    if (c.color == Control::Color::red) out << " red";
    if (c.color == Control::Color::secondary) out << " secondary";
    if (!c.enabled) out << " disabled";
    if (c.hidden) out << " hidden";
    if (!c.accessibleName.empty() && c.accessibleName != c.title) out << " ax=\"" << c.accessibleName << "\"";
    out << "\n";
    // The child's text already ends in a line feed, so nothing is put between children.
    for (const auto& child : c.children) out << describe(*child, depth + 1);
    // The first rows of a table, one line each: enough to read a pane's state.
    constexpr int shownRows = 20;
    // Nodes other than tables normally keep rowCount 0 and skip this loop. With 25 rows it prints
    // rows 0 to 19, and the line after it reports 5 more. The limit also bounds how many cells the
    // data source has to make.
    for (int row = 0; row < std::min(c.rowCount, shownRows) && c.cell; ++row) {
        out << std::string((depth + 1) * 2, ' ') << "row " << row << ":";
        for (int column = 0; column < static_cast<int>(c.options.size()); ++column) {
            auto cell = c.cell(row, column);
            // A null cell leaves its column blank, which keeps the later columns in place.
            out << (column ? " |" : "") << " " << (cell ? cellSummary(*cell) : std::string{});
        }
        out << "\n";
    }
    if (c.rowCount > shownRows) out << std::string((depth + 1) * 2, ' ') << "… " << c.rowCount - shownRows << " more\n";
    return out.str();
}

}  // namespace ravo
