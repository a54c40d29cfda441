#pragma once
// Builds one pane's form: labelled rows, wide rows, gaps and table sections in a
// two-column grid, and controls bound to a getter and a setter. A control shows
// the getter at once and again at every refresh, so a refused write snaps back.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/localization.h"
#include "settings/control.h"

namespace ravo {

// A table in a scroll view with add and remove buttons under it; Delete over a
// selection removes exactly when the remove button could be clicked.
class TableEditor {
public:
    explicit TableEditor(double height);
    std::shared_ptr<Control> view;     // vertical stack: table, then the buttons
    std::shared_ptr<Control> table;    // options are the rows' texts
    std::shared_ptr<Control> buttons;  // momentary segments "Add", "Remove"
    std::function<void()> onAdd, onRemove;

    // The selected rows that lie within `rows` (a renderer may lag behind a reload).
    std::vector<int> selectedRows(std::size_t rows) const;

    bool removeEnabled() const;
    void setRemoveEnabled(bool enabled);
    // The Delete (or Forward Delete) key: true when consumed.
    bool deletePressed();
};

template <typename T>
using Options = std::vector<std::pair<std::string, T>>;

class SettingsForm {
public:
    SettingsForm();

    std::shared_ptr<Control> grid;
    std::vector<std::function<void()>> refreshers;
    std::size_t widestLabel = 0;  // in characters: the renderer measures
    bool hasRowsAcrossColumns = false;

    std::shared_ptr<Control> addRow(std::optional<std::string> label, std::shared_ptr<Control> view);
    std::shared_ptr<Control> addWideRow(std::shared_ptr<Control> view);
    void addGap();
    void addTable(const std::string& title, std::shared_ptr<Control> accessory, TableEditor& editor);

    std::shared_ptr<Control> makeCheckbox(const std::string& title, std::function<bool()> get,
                                          std::function<void(bool)> set);
    template <typename T>
    std::shared_ptr<Control> makePopup(Options<T> options, std::function<T()> get, std::function<void(T)> set) {
        return bindChoice(std::make_shared<Control>(Control::Kind::popup), std::move(options), std::move(get),
                          std::move(set));
    }
    template <typename T>
    std::shared_ptr<Control> addSegmented(const std::string& label, Options<T> options, std::function<T()> get,
                                          std::function<void(T)> set) {
        auto control = bindChoice(std::make_shared<Control>(Control::Kind::segmented), std::move(options),
                                  std::move(get), std::move(set));
        addRow(label, control);
        return control;
    }
    std::shared_ptr<Control> makeTextField(std::function<std::string()> get, std::function<void(std::string)> set);
    std::shared_ptr<Control> makeButton(const std::string& title, std::function<void()> action);
    static std::shared_ptr<Control> makeLabel(const std::string& text, Control::Color color = Control::Color::standard);

    void addRefresher(std::function<void()> refresher);
    void refresh();

private:
    template <typename T>
    std::shared_ptr<Control> bindChoice(std::shared_ptr<Control> control, Options<T> options,
                                        std::function<T()> get, std::function<void(T)> set) {
        for (const auto& option : options) control->options.push_back(option.first);
        control->optionEnabled.assign(options.size(), true);
        auto values = std::make_shared<Options<T>>(std::move(options));
        control->action = [values, set = std::move(set)](Control& c) {
            if (c.selected >= 0 && c.selected < static_cast<int>(values->size())) set((*values)[c.selected].second);
        };
        Control* raw = control.get();  // the refresher lives in this form, which the control outlives
        addRefresher([raw, values, get = std::move(get)] {
            T current = get();
            raw->selected = -1;
            for (std::size_t i = 0; i < values->size(); ++i)
                if ((*values)[i].second == current) {
                    raw->selected = static_cast<int>(i);
                    break;
                }
        });
        return control;
    }
};

}  // namespace ravo
