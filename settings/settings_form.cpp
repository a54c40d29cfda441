/*
 * Builds the controls of a settings pane and ties them to values. A bound control gets two
 * closures: its action hands the user's change to the setter, and a refresher copies the getter's
 * value back. refresh runs the refreshers, which returns a control to the real value after a write
 * that did not take. Rows go into one grid in call order, and addTable places a TableEditor's
 * table and buttons there.
 */
#include "settings/settings_form.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo {

TableEditor::TableEditor(double height)
    : view(std::make_shared<Control>(Control::Kind::stack)),
      table(std::make_shared<Control>(Control::Kind::table)),
      buttons(std::make_shared<Control>(Control::Kind::segmented)) {
    view->vertical = true;
    table->width = 520;
    table->height = height;
    buttons->momentary = true;
    buttons->options = {localized("Add"), localized("Remove")};
    buttons->optionEnabled = {true, true};
    // The callbacks are looked up at click time, so they may be set after construction. Resetting
    // to -1 leaves no segment chosen. The closures capture this, so the editor must stay at its
    // address while its controls are in use.
    buttons->action = [this](Control& c) {
        if (c.selected == 0 && onAdd) onAdd();
        if (c.selected == 1 && onRemove) onRemove();
        c.selected = -1;
    };
    // The table lives in this editor, so the raw pointer stays valid.
    table->onDelete = [this] { return deletePressed(); };
    view->add(table);
    view->add(buttons);
}

// With rows = 3 a selection {1, 4} yields {1}. Negative rows are ruled out before the cast, which
// would turn them into huge numbers.
std::vector<int> TableEditor::selectedRows(std::size_t rows) const {
    std::vector<int> within;
    for (int row : table->selection)
        if (row >= 0 && static_cast<std::size_t>(row) < rows) within.push_back(row);
    return within;
}

bool TableEditor::removeEnabled() const { return buttons->enabled && buttons->optionEnabled[1]; }
// Changes the Remove segment only; removeEnabled stays false while the whole button control is
// disabled.
void TableEditor::setRemoveEnabled(bool enabled) { buttons->optionEnabled[1] = enabled; }

// With rows selected the key counts as consumed even if removal is disabled and nothing is
// removed.
bool TableEditor::deletePressed() {
    if (table->selection.empty()) return false;
    if (removeEnabled() && onRemove) onRemove();
    return true;
}

SettingsForm::SettingsForm() : grid(std::make_shared<Control>(Control::Kind::grid)) {
    grid->columns = 2;
    grid->spacing = 8;
}

// No label and an empty label differ: only the first leaves out the label control.
std::shared_ptr<Control> SettingsForm::addRow(std::optional<std::string> label, std::shared_ptr<Control> view) {
    auto row = std::make_shared<Control>(Control::Kind::row, label.value_or(""));
    if (label) {
        row->add(makeLabel(*label));
        // Buttons with a title keep it as their accessible name.
        bool titled = (view->kind == Control::Kind::checkbox || view->kind == Control::Kind::button) &&
                      !view->title.empty();
        if (!titled) view->accessibleName = trimmedLabel(*label);
        widestLabel = std::max(widestLabel, platform::text::characterCount(*label));
    }
    row->add(view);
    grid->add(row);
    return row;
}

std::shared_ptr<Control> SettingsForm::addWideRow(std::shared_ptr<Control> view) {
    hasRowsAcrossColumns = true;
    auto row = std::make_shared<Control>(Control::Kind::wideRow);
    row->add(view);
    grid->add(row);
    return row;
}

void SettingsForm::addGap() {
    auto gap = std::make_shared<Control>(Control::Kind::gap);
    gap->height = 8;
    grid->add(gap);
}

// addWideRow appends each row to the grid as well, so the resize takes the last two off again and
// the section goes in their place: 3 grid children become 5, then 3, then 4. Nothing else may be
// added to the grid between the first addWideRow and the resize.
void SettingsForm::addTable(const std::string& title, std::shared_ptr<Control> accessory, TableEditor& editor) {
    auto section = std::make_shared<Control>(Control::Kind::tableSection, title);
    if (accessory) {
        auto stack = std::make_shared<Control>(Control::Kind::stack);
        stack->add(makeLabel(title));
        accessory->accessibleName = trimmedLabel(title);
        stack->add(accessory);
        section->add(addWideRow(stack));
    } else {
        section->add(addWideRow(makeLabel(title)));
    }
    editor.table->accessibleName = trimmedLabel(title);
    section->add(addWideRow(editor.view));
    // The section groups its two wide rows; they stay the grid's rows too.
    grid->children.resize(grid->children.size() - 2);
    grid->add(section);
}

std::shared_ptr<Control> SettingsForm::makeCheckbox(const std::string& title, std::function<bool()> get,
                                                    std::function<void(bool)> set) {
    auto box = std::make_shared<Control>(Control::Kind::checkbox, title);
    box->action = [set = std::move(set)](Control& c) { set(c.on); };
    // The refresher holds only this raw pointer, so the returned control must be kept, as by
    // adding it to the grid, for as long as refresh can run.
    Control* raw = box.get();
    addRefresher([raw, get = std::move(get)] { raw->on = get(); });
    return box;
}

std::shared_ptr<Control> SettingsForm::makeTextField(std::function<std::string()> get,
                                                     std::function<void(std::string)> set) {
    auto field = std::make_shared<Control>(Control::Kind::textField);
    field->width = 220;
    field->action = [set = std::move(set)](Control& c) { set(c.text); };
    Control* raw = field.get();
    // Text being edited is left alone, or a refresh would overwrite what the user is typing.
    addRefresher([raw, get = std::move(get)] {
        if (!raw->editing) raw->text = get();
    });
    return field;
}

std::shared_ptr<Control> SettingsForm::makeButton(const std::string& title, std::function<void()> action) {
    auto button = std::make_shared<Control>(Control::Kind::button, title);
    button->action = [action = std::move(action)](Control&) { action(); };
    return button;
}

std::shared_ptr<Control> SettingsForm::makeLabel(const std::string& text, Control::Color color) {
    auto label = std::make_shared<Control>(Control::Kind::label);
    label->text = text;
    label->color = color;
    return label;
}

void SettingsForm::addRefresher(std::function<void()> refresher) {
    refresher();
    refreshers.push_back(std::move(refresher));
}

// A refresher must not add another one from here: growing the vector would invalidate the loop's
// iterators.
void SettingsForm::refresh() {
    for (auto& refresher : refreshers) refresher();
}

}  // namespace ravo
