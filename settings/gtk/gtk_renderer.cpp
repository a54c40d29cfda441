/*
 * Turns trees of Control nodes into GTK 4 widgets and keeps the widgets in step with the nodes.
 * render() makes a Binding for each node it lays out, then sync() copies the node's state into the
 * widget. A user's act takes the other way: a callback in Signals hands a change to act(), the
 * node changes, and refresh() syncs the roots again. The flag refreshing_ is up during a sync, so
 * the signals that GTK raises for the code's own setters are not taken for the user's. Table cells
 * are roots too, rendered when a row comes into view and forgotten when it leaves.
 */
#include "settings/gtk/gtk_renderer.h"

#include "platform/message_catalogues.h"
#include "platform/text.h"
#include "settings/file_drop_view.h"

// A list of this many rows and nothing else: a table's cells come from its node
// when a row is shown, so a table of 100,000 words makes only the rows in view.
G_DECLARE_FINAL_TYPE(RavoRowModel, ravo_row_model, RAVO, ROW_MODEL, GObject)
struct _RavoRowModel {
    // The parent instance has to come first: GObject casts between a pointer to this struct and a
    // pointer to its start.
    GObject parent;
    // The count is the model's whole content. Whoever changes it must also call
    // g_list_model_items_changed, as syncState does, or the list view goes on with the old number.
    guint rows;
};
static GType ravo_row_model_item_type(GListModel*) { return G_TYPE_OBJECT; }
static guint ravo_row_model_n_items(GListModel* model) { return RAVO_ROW_MODEL(model)->rows; }
// The caller owns the object returned, a blank one made anew at each call. It carries nothing:
// rowBind goes by the list item's position. Past the end the list model contract asks for null, so
// with 3 rows positions 0 to 2 give an object and 3 gives null.
static gpointer ravo_row_model_item(GListModel* model, guint position) {
    return position < RAVO_ROW_MODEL(model)->rows ? g_object_new(G_TYPE_OBJECT, nullptr) : nullptr;
}
static void ravo_row_model_list_init(GListModelInterface* list) {
    list->get_item_type = ravo_row_model_item_type;
    list->get_n_items = ravo_row_model_n_items;
    list->get_item = ravo_row_model_item;
}
G_DEFINE_TYPE_WITH_CODE(RavoRowModel, ravo_row_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, ravo_row_model_list_init))
static void ravo_row_model_class_init(RavoRowModelClass*) {}
static void ravo_row_model_init(RavoRowModel* model) { model->rows = 0; }

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ravo::gtk {

using Kind = Control::Kind;

// The static's initialiser runs once, so GTK is started at the first call and later calls return
// the same answer. gtk_init_check reports a missing display as false, where gtk_init would end the
// program.
bool displayAvailable() {
    static const bool available = [] {
        const bool opened = gtk_init_check();
        // GTK has set the locale from the environment again.
        platform::MessageCatalogues::keepMessagesLocale();
        return opened;
    }();
    return available;
}

namespace {

// A well's border is 2px wide both at rest and while targeted, so its contents stay where they are
// when a drag comes over it.
constexpr const char* css = R"(
.ravo-well { border: 2px dashed alpha(currentColor, 0.35); border-radius: 10px; }
.ravo-well.ravo-targeted, .ravo-targeted { border: 2px solid @accent_bg_color; border-radius: 10px; }
.ravo-table-header { font-weight: bold; padding: 2px 0; }
.ravo-table-header.sortable { padding: 0; min-height: 0; }
listview.ravo-table > row { padding: 5px 0; }
.ravo-text-smaller { font-size: 9pt; }
button.ravo-link { padding-left: 0; padding-right: 0; min-height: 0; }
.ravo-text-larger { font-size: 15pt; }
)";

// Runs at the head of each render() but adds the style sheet to the display once. Without a
// display it returns before the flag is set, and displayAvailable() has started GTK by the time
// the default display is asked for.
void installStyle() {
    static bool installed = false;
    if (installed || !displayAvailable()) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds a reference of its own from the call above, so this one can go.
    g_object_unref(provider);
}

// The platform's symbol names, shown with this desktop's icons or, for the
// text-size marks, as letters.
struct Symbol {
    // An entry has either an icon or a letter, the other being empty; `style` is the CSS class
    // that sizes the letter. The callers test which of the two is empty to choose the widget.
    std::string_view name, icon, letter, style;
};
constexpr Symbol symbols[] = {
    {"textformat.size.smaller", "", "A", "ravo-text-smaller"},
    {"textformat.size.larger", "", "A", "ravo-text-larger"},
    {"plus", "list-add-symbolic", "", ""},
    {"minus", "list-remove-symbolic", "", ""},
    {"square.and.arrow.down", "folder-download-symbolic", "", ""},
    {"exclamationmark.triangle", "dialog-warning-symbolic", "", ""},
    {"checkmark.circle", "emblem-ok-symbolic", "", ""},
    {"magnifyingglass", "system-search-symbolic", "", ""},
    {"folder", "folder-symbolic", "", ""},
};
// Null for a name not in the table. An image then takes the name itself as an icon name, and a
// button falls back to its title. The pointer stays good, since the table is static.
const Symbol* findSymbol(std::string_view name) {
    for (const auto& s : symbols)
        if (s.name == name) return &s;
    return nullptr;
}

void setClass(GtkWidget* w, const char* name, bool on) {
    if (on) gtk_widget_add_css_class(w, name);
    else gtk_widget_remove_css_class(w, name);
}

// A refresh goes over whole trees after each act, so a label whose text has not changed is left
// alone and costs one comparison.
void setText(GtkLabel* label, const std::string& text) {
    if (text != gtk_label_get_text(label)) gtk_label_set_text(label, text.c_str());
}

// GTK 4 has no general call to take a child out of its container: each kind has its own, which
// also updates the container's own record of the child. Plain unparenting is left for the other
// parents, and a widget without a parent needs nothing.
void removeChild(GtkWidget* child) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (!parent) return;
    if (GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), child);
    else if (GTK_IS_GRID(parent)) gtk_grid_remove(GTK_GRID(parent), child);
    else if (GTK_IS_LIST_BOX_ROW(parent)) gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(parent), nullptr);
    else if (GTK_IS_SCROLLED_WINDOW(parent)) gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    else if (GTK_IS_WINDOW(parent)) gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else if (GTK_IS_STACK(parent)) gtk_stack_remove(GTK_STACK(parent), child);
    else gtk_widget_unparent(child);
}

// One row, wide row or table section among the children is enough to make the grid a form of two
// columns. Any other grid is filled cell by cell in placeGrid.
bool isFormGrid(const Control& c) {
    return std::any_of(c.children.begin(), c.children.end(), [](const auto& child) {
        return child->kind == Kind::row || child->kind == Kind::wideRow || child->kind == Kind::tableSection;
    });
}

// At least 1, so a table without headings still has one cell in each row, and columnWidth never
// divides by zero.
std::size_t columnCount(const Control& table) { return std::max<std::size_t>(1, table.options.size()); }

// A width given for the column wins; otherwise the column gets an equal share of the table's
// width, and 120 when the table has none. With a width of 600, 3 options and columnWidths {100},
// column 0 is 100 wide and columns 1 and 2 are 200 each.
double columnWidth(const Control& table, std::size_t column) {
    if (column < table.columnWidths.size()) return table.columnWidths[column];
    return table.width > 0 ? table.width / static_cast<double>(columnCount(table)) : 120;
}

// The files a drag carries or a drop brings.
std::vector<std::filesystem::path> filesOf(const GValue* value) {
    // Takes a list of files or a single file; a null value or one of another type gives an empty
    // result, which dragValue takes as nothing to show yet.
    std::vector<std::filesystem::path> paths;
    auto add = [&](GFile* file) {
        // A file without a local path gives null here and is left out, so the result can be
        // shorter than what was dragged. The string belongs to the caller, hence the g_free.
        if (char* path = g_file_get_path(file)) {
            paths.emplace_back(path);
            g_free(path);
        }
    };
    if (!value) return paths;
    if (G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        for (GSList* at = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value))); at; at = at->next)
            add(G_FILE(at->data));
    } else if (G_VALUE_HOLDS(value, G_TYPE_FILE)) {
        add(G_FILE(g_value_get_object(value)));
    }
    return paths;
}

// A bitset is walked from its lowest value up, so the rows come out ascending and without
// duplicates. The callers compare the result with the node's selection as whole vectors, which
// makes that order matter.
std::vector<int> selectedPositions(GtkSelectionModel* model) {
    std::vector<int> rows;
    GtkBitset* set = gtk_selection_model_get_selection(model);
    GtkBitsetIter iter;
    guint value = 0;
    for (bool more = gtk_bitset_iter_init_first(&iter, set, &value); more; more = gtk_bitset_iter_next(&iter, &value))
        rows.push_back(static_cast<int>(value));
    // The selection was handed over with a reference that belongs to the caller.
    gtk_bitset_unref(set);
    return rows;
}

}  // namespace

// Ties one node to its widgets. GTK callbacks carry a Binding's address as their data, so each
// sits in a unique_ptr inside bindings_: the address holds when the map grows, and drop() must cut
// the signals before the object goes.
struct Renderer::Binding {
    Renderer* renderer = nullptr;
    // Shared, so the node outlives its place in the tree until drop() has run, even when its
    // parent has already let go of it.
    std::shared_ptr<Control> node;
    GtkWidget* widget = nullptr;  // the outer widget; none for a row laid into a grid
    GtkWidget* inner = nullptr;   // the control itself, or the box children go in
    // The children as they were last laid out, in order. sync() compares these addresses with the
    // node's present children to see whether the container must be laid out again.
    std::vector<const Control*> built;
    std::vector<std::string> shown;  // a choice's or table's options as the widget has them
    std::vector<std::string> headersShown;
    // Not owned: the box holds the buttons. The position here is the option's index.
    std::vector<GtkWidget*> parts;   // segments
    // Owned by the drop-down, which took the reference when it was made; `rows` below belongs to
    // the selection model in the same way, and `selection` to the list view. They are good as long
    // as the widget is.
    GtkStringList* strings = nullptr;
    RavoRowModel* rows = nullptr;    // a table's rows
    GtkSelectionModel* selection = nullptr;
    GtkWidget* scroll = nullptr;
    // Null while the table shows no headings.
    GtkWidget* header = nullptr;
    // One per column: a header and the cells under it take the same width.
    std::vector<GtkSizeGroup*> columns;
    // The cells of each row in view, made by the table's node when the row was bound.
    struct BoundRow {
        // The position at the time of binding. syncState uses it to ask the node for the same
        // cells again.
        guint row;
        // One entry for each column, null where the node gave no cell, so that the index remains
        // the column.
        std::vector<std::shared_ptr<Control>> cells;
    };
    // Keyed by the list item, which GTK uses again for other rows as the user scrolls. rowBind
    // fills an entry and rowUnbind takes it away.
    std::unordered_map<GtkListItem*, BoundRow> boundRows;
    // Neither a column nor -1, which stands for a table that cannot be sorted, so the first sync
    // always finds a difference and makes the header.
    int sortShown = -2;
    bool ascendingShown = true;
    // What carries this binding's signals, each cleared by GObject when it goes.
    std::vector<std::unique_ptr<gpointer>> connected;
    // The timer's source id while an indeterminate bar moves, 0 when none runs.
    guint pulse = 0;
    // Set by sync() for a child whose parent has no widget. Such a parent cannot hide its cells by
    // hiding itself, so the flag travels down to them.
    bool inheritedHidden = false;
};

// The C callbacks: each reads its widget, hands it to one node act, and nothing more.
struct Signals {
    using B = Renderer::Binding;
    static void clicked(GtkButton*, B* b) {
        b->renderer->act(*b, [](Control& c) { c.click(); });
    }
    static void toggled(GtkCheckButton* box, B* b) {
        const bool on = gtk_check_button_get_active(box);
        // Equal values mean the widget has only caught up with its node, so there is nothing to
        // tell.
        if (on == b->node->on) return;
        b->renderer->act(*b, [on](Control& c) {
            c.on = on;
            c.act();
        });
    }
    static void selectedOption(GObject* drop, GParamSpec*, B* b) {
        guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(drop));
        // GTK's mark for no selection becomes -1, and syncState turns an index outside the options
        // back into that mark.
        int chosen = index == GTK_INVALID_LIST_POSITION ? -1 : static_cast<int>(index);
        if (chosen == b->node->selected) return;
        b->renderer->act(*b, [chosen](Control& c) { c.choose(chosen); });
    }
    static void segmentToggled(GtkToggleButton* button, B* b) {
        // Picking another segment raises "toggled" twice, for the button going off and for the one
        // coming on. Only the one now active is a choice.
        if (!gtk_toggle_button_get_active(button)) return;
        int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ravo-index"));
        b->renderer->act(*b, [index](Control& c) { c.choose(index); });
    }
    // Momentary segments are plain buttons with no state, so each click counts, also a second one
    // on the same segment.
    static void segmentClicked(GtkButton* button, B* b) {
        int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ravo-index"));
        b->renderer->act(*b, [index](Control& c) { c.choose(index); });
    }
    static void entryChanged(GtkEditable* entry, B* b) {
        // act() makes this test too, but `editing` is set outside act(). Without the test here,
        // the text that syncState puts in would mark the field as being edited, and later changes
        // of the node's text would no longer reach it.
        if (b->renderer->refreshing_) return;
        // While this is set, syncState leaves the field's text alone, so a refresh cannot
        // overwrite what is being typed.
        b->node->editing = true;
        if (!b->node->continuous) return;
        std::string text = gtk_editable_get_text(entry);
        b->renderer->act(*b, [text](Control& c) {
            c.text = text;
            c.act();
        });
    }
    static void entryActivated(GtkEntry* entry, B* b) {
        std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
        b->renderer->act(*b, [text](Control& c) { c.commitText(text); });
    }
    // Leaving the field commits it, as Return does. The entry is the binding's
    // own widget: the controller sits on it.
    static void focusLeft(GtkEventControllerFocus* focus, B* b) {
        // A field the user merely passed through has nothing to commit.
        if (!b->node->editing) return;
        GtkWidget* entry = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(focus));
        if (!GTK_IS_EDITABLE(entry)) return;
        std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
        b->renderer->act(*b, [text](Control& c) { c.commitText(text); });
    }
    // A continuous search field acts as the text changes; any acts on Return.
    static void searchChanged(GtkSearchEntry* entry, B* b) {
        // GTK raises "search-changed" after a short pause in the typing, so a quick run of keys
        // leads to one act.
        if (!b->node->continuous) return;
        searched(entry, b);
    }
    static void searched(GtkSearchEntry* entry, B* b) {
        std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
        b->renderer->act(*b, [text](Control& c) {
            c.text = text;
            c.act();
        });
    }
    // The refresh inside act() puts the handle at the value the node holds after slide(), which
    // need not be the one the user dragged to.
    static void valueChanged(GtkRange* range, B* b) {
        double value = gtk_range_get_value(range);
        if (value == b->node->value) return;
        b->renderer->act(*b, [value](Control& c) { c.slide(value); });
    }
    // Return or Escape anywhere in the button's window, while it can be clicked.
    static gboolean keyEquivalent(GtkWidget*, GVariant*, gpointer data) {
        auto* b = static_cast<B*>(data);
        // Both tests take the parents into account, so a button in a hidden or disabled container
        // does not answer. FALSE lets the key go on to other handlers.
        if (!gtk_widget_is_sensitive(b->widget) || !gtk_widget_is_visible(b->widget)) return FALSE;
        b->renderer->act(*b, [](Control& c) { c.click(); });
        return TRUE;
    }
    static void headerClicked(GtkButton* button, B* b) {
        // Read before act(), because the refresh there makes the header again when the sort has
        // changed and this button is then gone from it.
        int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ravo-index"));
        b->renderer->act(*b, [column](Control& c) { c.sortBy(column); });
    }
    static void selectionChanged(GtkSelectionModel* model, guint, guint, B* b) {
        // The signal's range only says where something may have changed, so the whole selection is
        // read and compared.
        auto rows = selectedPositions(model);
        if (rows == b->node->selection) return;
        b->renderer->act(*b, [rows](Control& c) { c.selectRows(rows); });
    }
    static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, B* b) {
        if (keyval != GDK_KEY_BackSpace && keyval != GDK_KEY_Delete && keyval != GDK_KEY_KP_Delete) return FALSE;
        if (b->renderer->refreshing_) return FALSE;
        // The key counts as handled only if the node made use of it; otherwise it goes on to
        // whatever else listens. Taking the result by reference works because act() runs the
        // change before it returns.
        bool used = false;
        b->renderer->act(*b, [&](Control& c) { used = c.pressDelete(); });
        return used;
    }
    static GdkDragAction dragEntered(GtkDropTarget*, double, double, B* b) {
        // No action from here refuses the drop, which is the case for a node that has nothing to
        // do with files it is given.
        return b->node->action ? GDK_ACTION_COPY : GdkDragAction(0);
    }
    // The dragged files arrive after the drag entered.
    static void dragValue(GtkDropTarget* target, GParamSpec*, B* b) {
        auto files = filesOf(gtk_drop_target_get_value(target));
        // The value is also notified when it is cleared, and then there are no files.
        if (files.empty()) return;
        b->renderer->act(*b, [&](Control& c) { FileDropView::dragEntered(c, files); });
    }
    static void dragLeft(GtkDropTarget*, B* b) {
        b->renderer->act(*b, [](Control& c) { FileDropView::dragExited(c); });
    }
    static gboolean dropped(GtkDropTarget*, const GValue* value, double, double, B* b) {
        auto files = filesOf(value);
        // Stays false when act() ignores the call during a refresh, so the source hears that the
        // drop was not taken.
        bool taken = false;
        b->renderer->act(*b, [&](Control& c) { taken = FileDropView::performDrop(c, std::move(files)); });
        return taken;
    }
    // Option items of a pop-up: a disabled option looks disabled and cannot be picked.
    static void optionSetup(GtkSignalListItemFactory*, GtkListItem* item, B*) {
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_list_item_set_child(item, label);
    }
    static void optionBind(GtkSignalListItemFactory*, GtkListItem* item, B* b) {
        auto* string = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
        auto* label = gtk_list_item_get_child(item);
        gtk_label_set_text(GTK_LABEL(label), gtk_string_object_get_string(string));
        guint at = gtk_list_item_get_position(item);
        const auto& enabled = b->node->optionEnabled;
        // Options past the end of the list count as enabled. With three options and {true, false},
        // option 1 cannot be picked while 0 and 2 can.
        bool on = at >= enabled.size() || enabled[at];
        gtk_widget_set_sensitive(label, on);
        gtk_list_item_set_selectable(item, on);
        gtk_list_item_set_activatable(item, on);
    }
    // A table's row: one box, the row's cells side by side.
    static void rowSetup(GtkSignalListItemFactory*, GtkListItem* item, B*) {
        // Left empty, since the same box serves one row after another; rowBind fills it and
        // rowUnbind empties it.
        gtk_list_item_set_child(item, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    }
    // Asks the node for the row's cells and renders each as a root, so that refresh() reaches it
    // like any other tree. A missing cell still gets its slot, which keeps the cells after it
    // under their own headings.
    static void rowBind(GtkSignalListItemFactory*, GtkListItem* item, B* b) {
        const guint row = gtk_list_item_get_position(item);
        GtkWidget* box = gtk_list_item_get_child(item);
        std::vector<std::shared_ptr<Control>> cells;
        for (std::size_t column = 0; column < columnCount(*b->node); ++column) {
            auto cell = b->node->cellAt(static_cast<int>(row), static_cast<int>(column));
            // The column's slot keeps its width whatever the cell's own refresh sets.
            GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_widget_set_size_request(slot, static_cast<int>(columnWidth(*b->node, column)), -1);
            gtk_widget_set_margin_start(slot, 4);
            gtk_widget_set_margin_end(slot, 4);
            // The column's size group holds the heading and the slots of the rows in view, and
            // gives them the width of the widest.
            if (column < b->columns.size()) gtk_size_group_add_widget(b->columns[column], slot);
            if (cell) gtk_box_append(GTK_BOX(slot), b->renderer->render(cell));
            gtk_box_append(GTK_BOX(box), slot);
            cells.push_back(cell);
        }
        // Kept for two uses: syncState compares these cells with fresh ones, and rowUnbind forgets
        // them.
        b->boundRows[item] = {row, std::move(cells)};
    }
    static void rowUnbind(GtkSignalListItemFactory*, GtkListItem* item, B* b) {
        GtkWidget* box = gtk_list_item_get_child(item);
        if (auto found = b->boundRows.find(item); found != b->boundRows.end()) {
            // The cells are moved out and the entry erased first, so boundRows no longer lists
            // them while forget() takes them apart.
            auto cells = std::move(found->second.cells);
            b->boundRows.erase(found);
            for (const auto& cell : cells)
                if (cell) b->renderer->forget(cell.get());
        }
        // The first child is taken out each time while the column counts up, which matches slot to
        // size group because rowBind added the slots in column order. forget() has already taken
        // the cells out of the slots.
        for (std::size_t column = 0; GtkWidget* left = gtk_widget_get_first_child(box); ++column) {
            if (column < b->columns.size()) gtk_size_group_remove_widget(b->columns[column], left);
            gtk_box_remove(GTK_BOX(box), left);
        }
    }
    // Runs until its source is removed, by syncState when the bar stops moving or by drop().
    static gboolean pulse(gpointer data) {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(static_cast<B*>(data)->widget));
        return G_SOURCE_CONTINUE;
    }
    static gboolean idle(gpointer data) {
        auto* renderer = static_cast<Renderer*>(data);
        // Cleared before the refresh: this source ends with the return below, and a queueRefresh()
        // made meanwhile must be able to schedule a new one.
        renderer->idle_ = 0;
        renderer->refresh();
        return G_SOURCE_REMOVE;
    }
};

Renderer::Renderer() = default;

// The last root is looked up afresh at each turn, since forgetting a table also takes its cells
// out of roots_. The idle source goes first because it holds a bare pointer to this renderer.
Renderer::~Renderer() {
    *alive_ = false;
    if (idle_) g_source_remove(idle_);
    while (!roots_.empty()) forget(roots_.back().get());
}

// Records each instance once, however many signals it has: a pop-up's factory has two and one
// record. drop() then disconnects them together by their data. The weak pointer writes null
// through the recorded address when the instance dies, so each record has its own allocation,
// which stays put when the vector grows.
void Renderer::connect(Binding& b, gpointer instance, const char* signal, GCallback callback) {
    g_signal_connect(instance, signal, callback, &b);
    for (const auto& cell : b.connected)
        if (*cell == instance) return;
    b.connected.push_back(std::make_unique<gpointer>(instance));
    g_object_add_weak_pointer(G_OBJECT(instance), b.connected.back().get());
}

// Asked again for a node it already has, this returns the same widget and builds nothing. The
// first sync happens here, so the widget comes back filled in. The binding keeps its own reference
// to it; the caller only puts it in a container.
GtkWidget* Renderer::render(std::shared_ptr<Control> root) {
    installStyle();
    if (auto found = bindings_.find(root.get()); found != bindings_.end()) return found->second->widget;
    roots_.push_back(root);
    auto& b = build(root);
    // The old value is put back because rowBind calls this in the middle of a refresh. Clearing
    // the flag outright would let the rest of that refresh be taken for acts of the user.
    bool was = refreshing_;
    refreshing_ = true;
    sync(b);
    refreshing_ = was;
    return b.widget;
}

// Takes the root out of roots_ and then drops its tree. A node that is not a root is ignored, so
// forgetting one twice does no harm.
void Renderer::forget(const Control* root) {
    auto at = std::find_if(roots_.begin(), roots_.end(), [&](const auto& r) { return r.get() == root; });
    if (at == roots_.end()) return;
    // The caller's pointer may come from roots_ itself, so the node is held until drop() is done
    // with it.
    auto keep = *at;
    roots_.erase(at);
    drop(root);
}

// The inner widget goes first: for a table that is the list view, for a well the box its contents
// sit in. Null for a node without a binding and for a row laid into a grid.
GtkWidget* Renderer::widgetOf(const Control* node) const {
    auto found = bindings_.find(node);
    if (found == bindings_.end()) return nullptr;
    return found->second->inner ? found->second->inner : found->second->widget;
}

// Undoes build() for a node and the nodes below it. The binding leaves the map first but lives to
// the end of this function, so lookups no longer find it while its widgets and signals are still
// being taken down.
void Renderer::drop(const Control* node) {
    auto found = bindings_.find(node);
    if (found == bindings_.end()) return;
    std::unique_ptr<Binding> b = std::move(found->second);
    bindings_.erase(found);
    for (const auto& child : b->node->children) drop(child.get());
    // A table's cells in view are trees of their own.
    for (const auto& [item, bound] : b->boundRows)
        for (const auto& cell : bound.cells)
            if (cell) forget(cell.get());
    // A null record means the instance has died already and took its handlers along. The others
    // are cut before the widget is removed below, since signals raised while it comes apart, such
    // as a list unbinding its rows, would reach a binding half gone.
    for (const auto& cell : b->connected)
        if (*cell) {
            g_signal_handlers_disconnect_by_data(*cell, b.get());
            g_object_remove_weak_pointer(G_OBJECT(*cell), cell.get());
        }
    // The timer holds this binding's address and would fire into freed memory.
    if (b->pulse) g_source_remove(b->pulse);
    for (GtkSizeGroup* group : b->columns) g_object_unref(group);
    if (b->widget) {
        // Leaving the container gives up the container's reference; the next line gives up the one
        // taken in build().
        removeChild(b->widget);
        g_object_unref(b->widget);
    }
}

// The one way from a signal to a node. During a refresh it does nothing, so a setter's signal
// never comes back as a change. Otherwise the node changes, the widgets are synced and afterAct is
// told, in that order. `b` may be gone once `how` has run, so neither this function nor its
// callers touch it after that.
void Renderer::act(Binding& b, const std::function<void(Control&)>& how) {
    if (refreshing_) return;
    std::shared_ptr<Control> node = b.node;  // the act may rebuild what holds b
    // `how` may destroy the renderer itself, for instance by closing what owns it. The weak
    // pointer is on the stack and then finds nothing to lock, so no member is touched.
    std::weak_ptr<bool> alive = alive_;
    how(*node);
    if (!alive.lock()) return;
    refresh();
    if (afterAct) afterAct();
}

// Several calls before the main loop is next idle lead to one refresh, and the caller's own work
// is finished by then.
void Renderer::queueRefresh() {
    if (!idle_) idle_ = g_idle_add(&Signals::idle, this);
}

// A call from within a refresh returns at once, as the flag is already up.
void Renderer::refresh() {
    if (refreshing_) return;
    refreshing_ = true;
    // A copy, because syncing a table can render new cells and forget old ones, which changes
    // roots_ under the loop. A root forgotten on the way is not found in the map and is skipped;
    // one added on the way was synced by render().
    auto roots = roots_;
    for (const auto& root : roots)
        if (auto found = bindings_.find(root.get()); found != bindings_.end()) sync(*found->second);
    refreshing_ = false;
}

// Makes the widget and connects its signals, then does the same for the children. Texts, options
// and values are left to syncState. What is read only here stays as first built: spacing, a
// slider's limits and ticks, an image's symbol, the Escape key.
Renderer::Binding& Renderer::build(const std::shared_ptr<Control>& node) {
    auto owned = std::make_unique<Binding>();
    Binding& b = *owned;
    // Registered before the widget exists, so that the address given to the signals is already the
    // final one.
    bindings_[node.get()] = std::move(owned);
    b.renderer = this;
    b.node = node;
    Control& c = *node;
    GtkWidget* w = nullptr;
    switch (c.kind) {
        case Kind::grid:
            w = gtk_grid_new();
            gtk_grid_set_row_spacing(GTK_GRID(w), static_cast<guint>(c.spacing));
            gtk_grid_set_column_spacing(GTK_GRID(w), static_cast<guint>(isFormGrid(c) ? 8 : c.spacing));
            // A pane's form is centred in its pane.
            if (isFormGrid(c)) {
                gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
                gtk_widget_set_hexpand(w, TRUE);
            }
            break;
        case Kind::row:
        case Kind::downloadRow:
            // A spacing of 0 means none was given and becomes 8, unlike a stack below, which takes
            // its spacing as it is.
            w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, static_cast<int>(c.spacing > 0 ? c.spacing : 8));
            break;
        case Kind::wideRow:
        case Kind::tableSection:
            w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
            break;
        case Kind::stack:
            w = gtk_box_new(c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                            static_cast<int>(c.spacing));
            break;
        case Kind::gap:
            // An empty box; its size comes from the node's width and height in syncState.
            w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            break;
        case Kind::checkbox:
            w = gtk_check_button_new_with_label(c.title.c_str());
            connect(b, w, "toggled", G_CALLBACK(&Signals::toggled));
            break;
        case Kind::popup: {
            // Starts empty; syncState puts the options in and then selects one.
            b.strings = gtk_string_list_new(nullptr);
            w = gtk_drop_down_new(G_LIST_MODEL(b.strings), nullptr);
            GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
            connect(b, factory, "setup", G_CALLBACK(&Signals::optionSetup));
            connect(b, factory, "bind", G_CALLBACK(&Signals::optionBind));
            gtk_drop_down_set_factory(GTK_DROP_DOWN(w), factory);
            // The drop-down has its own reference to the factory. The string list needs no such
            // call, since the drop-down took that reference over.
            g_object_unref(factory);
            connect(b, w, "notify::selected", G_CALLBACK(&Signals::selectedOption));
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            break;
        }
        case Kind::segmented:
            w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            // GTK's class for a row of buttons joined into one. The buttons are made in syncState,
            // where the options are known to have changed.
            gtk_widget_add_css_class(w, "linked");
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            break;
        case Kind::textField:
            w = gtk_entry_new();
            // Return commits the field, then presses the window's default button.
            gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
            connect(b, w, "changed", G_CALLBACK(&Signals::entryChanged));
            connect(b, w, "activate", G_CALLBACK(&Signals::entryActivated));
            {
                GtkEventController* focus = gtk_event_controller_focus_new();
                connect(b, focus, "leave", G_CALLBACK(&Signals::focusLeft));
                gtk_widget_add_controller(w, focus);
            }
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            break;
        case Kind::searchField:
            w = gtk_search_entry_new();
            // Beside a title, the field takes the spare width.
            gtk_widget_set_hexpand(w, TRUE);
            connect(b, w, "search-changed", G_CALLBACK(&Signals::searchChanged));
            connect(b, w, "activate", G_CALLBACK(&Signals::searched));
            break;
        case Kind::slider: {
            // With ticks, one step is the distance between two of them: 5 ticks from 0 to 1 give a
            // step of 0.25 and marks at 0, 0.25, 0.5, 0.75 and 1. With one tick or none the step
            // is 0.01 and no marks are drawn, which also avoids dividing by zero.
            w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, c.minimum, c.maximum,
                                         c.ticks > 1 ? (c.maximum - c.minimum) / (c.ticks - 1) : 0.01);
            gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
            for (int i = 0; c.ticks > 1 && i < c.ticks; ++i)
                gtk_scale_add_mark(GTK_SCALE(w), c.minimum + i * (c.maximum - c.minimum) / (c.ticks - 1),
                                   GTK_POS_BOTTOM, nullptr);
            connect(b, w, "value-changed", G_CALLBACK(&Signals::valueChanged));
            break;
        }
        case Kind::button:
            w = gtk_button_new();
            connect(b, w, "clicked", G_CALLBACK(&Signals::clicked));
            // Return presses the window's default button (see syncState); Escape, this one.
            if (c.keyEquivalent == "escape") {
                GtkEventController* keys = gtk_shortcut_controller_new();
                // Managed scope hands the shortcut to the window, so Escape works wherever the
                // focus is in it; with local scope the button would need the focus.
                gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_MANAGED);
                gtk_shortcut_controller_add_shortcut(
                    GTK_SHORTCUT_CONTROLLER(keys),
                    gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"),
                                     gtk_callback_action_new(&Signals::keyEquivalent, &b, nullptr)));
                gtk_widget_add_controller(w, keys);
            }
            // This is the look alone. The window's default button can only be set once there is a
            // window, so syncState does that.
            if (c.keyEquivalent == "return") gtk_widget_add_css_class(w, "suggested-action");
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
            break;
        case Kind::link:
            w = gtk_button_new();
            gtk_widget_add_css_class(w, "link");
            gtk_widget_add_css_class(w, "flat");
            gtk_widget_add_css_class(w, "ravo-link");
            connect(b, w, "clicked", G_CALLBACK(&Signals::clicked));
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            break;
        case Kind::label:
            w = gtk_label_new(nullptr);
            gtk_label_set_xalign(GTK_LABEL(w), 0);
            // The same 70 characters decide in syncState whether the text wraps.
            gtk_label_set_max_width_chars(GTK_LABEL(w), 70);
            break;
        case Kind::table: {
            w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            b.scroll = gtk_scrolled_window_new();
            gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(b.scroll), TRUE);
            // No sideways scrolling, so the table asks for the full width of its columns and they
            // stay under the header, which sits outside the scrolled part.
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(b.scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
            gtk_box_append(GTK_BOX(w), b.scroll);
            // Placed on the scrolled window, so it gets the keys that the rows inside have not
            // used themselves.
            GtkEventController* keys = gtk_event_controller_key_new();
            connect(b, keys, "key-pressed", G_CALLBACK(&Signals::keyPressed));
            gtk_widget_add_controller(b.scroll, keys);
            break;
        }
        case Kind::dropTarget: {
            w = gtk_box_new(GTK_ORIENTATION_VERTICAL, static_cast<int>(c.spacing));
            GType types[] = {GDK_TYPE_FILE_LIST, G_TYPE_FILE};
            // Made without a type because two are accepted, a list of files and a single file, and
            // they are set just below.
            GtkDropTarget* target = gtk_drop_target_new(G_TYPE_INVALID, GDK_ACTION_COPY);
            gtk_drop_target_set_gtypes(target, types, G_N_ELEMENTS(types));
            // The files are loaded while the drag is still hovering. Without this the value would
            // come with the drop, and dragValue could not react to the files beforehand.
            gtk_drop_target_set_preload(target, TRUE);
            connect(b, target, "enter", G_CALLBACK(&Signals::dragEntered));
            connect(b, target, "notify::value", G_CALLBACK(&Signals::dragValue));
            connect(b, target, "leave", G_CALLBACK(&Signals::dragLeft));
            connect(b, target, "drop", G_CALLBACK(&Signals::dropped));
            gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(target));
            // A well has two boxes: the outer one carries the border and takes the drop, the inner
            // one keeps the contents centred in whatever room the outer one gets.
            if (c.well) {
                gtk_widget_add_css_class(w, "ravo-well");
                b.inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, static_cast<int>(c.spacing));
                gtk_widget_set_halign(b.inner, GTK_ALIGN_CENTER);
                gtk_widget_set_valign(b.inner, GTK_ALIGN_CENTER);
                gtk_widget_set_vexpand(b.inner, TRUE);
                gtk_box_append(GTK_BOX(w), b.inner);
            }
            break;
        }
        case Kind::progress:
            w = gtk_progress_bar_new();
            gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
            break;
        case Kind::image: {
            const Symbol* symbol = findSymbol(c.symbol);
            if (symbol && !symbol->letter.empty()) {
                w = gtk_label_new(std::string(symbol->letter).c_str());
                gtk_widget_add_css_class(w, std::string(symbol->style).c_str());
            } else {
                // A name this table does not know is taken as the desktop's own icon name.
                w = gtk_image_new_from_icon_name(symbol ? std::string(symbol->icon).c_str() : c.symbol.c_str());
                if (c.width > 0) gtk_image_set_pixel_size(GTK_IMAGE(w), static_cast<int>(c.width));
            }
            break;
        }
    }
    // A new widget's reference is floating. Taking it over here makes the binding an owner, so the
    // widget outlives its removal from a container until drop() lets it go.
    b.widget = GTK_WIDGET(g_object_ref_sink(w));
    buildChildren(b);
    return b;
}

void Renderer::buildChildren(Binding& b) {
    Control& c = *b.node;
    // Recorded ahead of the layout, since the grid and table cases return early and sync() needs
    // the list for them as well.
    b.built.clear();
    for (const auto& child : c.children) b.built.push_back(child.get());
    if (c.kind == Kind::grid) return placeGrid(b);
    if (c.kind == Kind::table) return placeTableRows(b);
    GtkWidget* box = b.inner ? b.inner : b.widget;
    // A widget that is no box has nowhere to put children. They get no binding, and sync() passes
    // over them.
    if (!GTK_IS_BOX(box)) return;
    for (const auto& child : c.children) {
        auto& cb = build(child);
        // A gap in a row is the room between its groups (an action row's buttons at its end).
        if (child->kind == Kind::gap && c.kind == Kind::stack && !c.vertical) gtk_widget_set_hexpand(cb.widget, TRUE);
        gtk_box_append(GTK_BOX(box), cb.widget);
    }
}

// A pane's form: labels right-aligned in the first column, controls in the
// second, wide rows and gaps across both. Rows keep no widget of their own.
void Renderer::placeGrid(Binding& g) {
    // `line` and `column` mark where the next child goes. A plain grid moves along its columns; a
    // form puts its children line by line and leaves `column` at 0.
    GtkGrid* grid = GTK_GRID(g.widget);
    const Control& c = *g.node;
    const bool form = isFormGrid(c);
    const int columns = form ? 2 : std::max(1, c.columns);
    int line = 0, column = 0;
    auto newLine = [&] {
        if (column) ++line, column = 0;
    };
    // Gives a row a binding without a widget. That is what lets sync() pass through the row to its
    // cells and hand its hidden flag down to them.
    auto pseudo = [&](const std::shared_ptr<Control>& node) -> Binding& {
        auto owned = std::make_unique<Binding>();
        Binding& b = *owned;
        bindings_[node.get()] = std::move(owned);
        b.renderer = this;
        b.node = node;
        for (const auto& child : node->children) b.built.push_back(child.get());
        return b;
    };
    // A std::function because it calls itself: a table section places its parts as if they stood
    // in the form directly.
    std::function<void(const std::shared_ptr<Control>&)> place = [&](const std::shared_ptr<Control>& child) {
        if (!form) {
            auto& cb = build(child);
            gtk_grid_attach(grid, cb.widget, column, line, 1, 1);
            // With 3 columns the fourth child begins the next line at column 0.
            if (++column == columns) ++line, column = 0;
            return;
        }
        switch (child->kind) {
            case Kind::row: {
                newLine();
                pseudo(child);
                std::size_t first = 0;
                // True when the row holds a table, a vertical stack or a grid. Its label then sits
                // at the top, since there is no single line of text beside it whose baseline it
                // could share.
                bool tall = false;
                for (const auto& cell : child->children)
                    tall = tall || cell->kind == Kind::table || (cell->kind == Kind::stack && cell->vertical) ||
                           cell->kind == Kind::grid;
                // The first child goes into the label column only if the row has a title and that
                // child is a label. Otherwise the first column stays empty and the row's children
                // start in the second.
                if (!child->title.empty() && !child->children.empty() && child->children[0]->kind == Kind::label) {
                    auto& label = build(child->children[0]);
                    gtk_label_set_xalign(GTK_LABEL(label.widget), 1);
                    gtk_widget_set_halign(label.widget, GTK_ALIGN_END);
                    gtk_widget_set_valign(label.widget, tall ? GTK_ALIGN_START : GTK_ALIGN_BASELINE);
                    gtk_grid_attach(grid, label.widget, 0, line, 1, 1);
                    first = 1;
                }
                for (std::size_t i = first; i < child->children.size(); ++i) {
                    auto& view = build(child->children[i]);
                    gtk_widget_set_halign(view.widget, GTK_ALIGN_START);
                    if (!tall && child->children[i]->kind != Kind::stack) gtk_widget_set_valign(view.widget, GTK_ALIGN_BASELINE);
                    gtk_grid_attach(grid, view.widget, 1, line, 1, 1);
                }
                ++line;
                break;
            }
            case Kind::wideRow:
                newLine();
                pseudo(child);
                // Each child gets a line of its own across both columns.
                for (const auto& cell : child->children) {
                    auto& view = build(cell);
                    gtk_grid_attach(grid, view.widget, 0, line++, 2, 1);
                }
                break;
            case Kind::tableSection:
                newLine();
                pseudo(child);
                for (const auto& part : child->children) place(part);
                break;
            case Kind::gap: {
                newLine();
                auto& gap = build(child);
                // Across both columns, so the gap's height opens room between the lines above and
                // below it.
                gtk_grid_attach(grid, gap.widget, 0, line++, 2, 1);
                break;
            }
            default: {
                newLine();
                auto& view = build(child);
                // A control without a row goes into the second column, in line with the controls
                // of the rows.
                gtk_grid_attach(grid, view.widget, 1, line++, 1, 1);
                break;
            }
        }
    };
    for (const auto& child : c.children) place(child);
}

// A table's body: a list view over its rows, whose cells the node makes.
void Renderer::placeTableRows(Binding& b) {
    Control& c = *b.node;
    b.rows = RAVO_ROW_MODEL(g_object_new(ravo_row_model_get_type(), nullptr));
    GtkSelectionModel* model =
        c.multipleSelection ? GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(b.rows)))
                            : GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(b.rows)));
    if (GTK_IS_SINGLE_SELECTION(model)) {
        // Left on, GTK would select a row by itself as soon as there are rows, and
        // selectionChanged would have to deal with a choice nobody made. The next call lets a
        // table go back to no selection.
        gtk_single_selection_set_autoselect(GTK_SINGLE_SELECTION(model), FALSE);
        gtk_single_selection_set_can_unselect(GTK_SINGLE_SELECTION(model), TRUE);
    }
    b.selection = model;
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    connect(b, factory, "setup", G_CALLBACK(&Signals::rowSetup));
    connect(b, factory, "bind", G_CALLBACK(&Signals::rowBind));
    connect(b, factory, "unbind", G_CALLBACK(&Signals::rowUnbind));
    connect(b, model, "selection-changed", G_CALLBACK(&Signals::selectionChanged));
    GtkWidget* body = gtk_list_view_new(model, factory);  // takes both
    gtk_widget_add_css_class(body, "ravo-table");
    // These references are the binding's own; drop() gives them back.
    for (std::size_t i = 0; i < columnCount(c); ++i) b.columns.push_back(gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL));
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(b.scroll), body);
    // As the inner widget, the list view is what widgetOf() returns and what gets the accessible
    // name, in place of the box around it.
    b.inner = body;
}

// Brings a node's widget up to date and then its children's. The layout is settled first, so that
// a child just added has its binding by the time the loop below comes to it.
void Renderer::sync(Binding& b) {
    Control& c = *b.node;
    // A container whose children changed is laid out again.
    bool changed = b.built.size() != c.children.size();
    // The same number of children in another order, or one replaced by another, counts as a change
    // too.
    for (std::size_t i = 0; !changed && i < c.children.size(); ++i) changed = b.built[i] != c.children[i].get();
    if (changed && b.widget) {
        // Some of these nodes may have left the tree already, but their bindings still hold them,
        // so the addresses are good until drop() is done.
        for (const Control* old : b.built) drop(old);
        // A table's body is made just once. Building it again would add a second set of size
        // groups and put a new list view in place of the one in use.
        if (c.kind != Kind::table) buildChildren(b);
    }
    syncState(b);
    const bool hidden = c.hidden || b.inheritedHidden;
    for (const auto& child : c.children) {
        auto found = bindings_.find(child.get());
        if (found == bindings_.end()) continue;
        // Rows laid into a grid pass their hidden flag to their cells.
        found->second->inheritedHidden = b.widget ? false : hidden;
        sync(*found->second);
    }
}

void Renderer::syncState(Binding& b) {
    Control& c = *b.node;
    // A row laid into a grid shows nothing itself; its cells are synced by the caller.
    if (!b.widget) return;
    GtkWidget* w = b.widget;
    // The widget that takes the accessible name and the margins. For a drop target that is the
    // outer box, so its margins lie outside the border.
    GtkWidget* control = b.inner && c.kind != Kind::dropTarget ? b.inner : w;
    gtk_widget_set_visible(w, !(c.hidden || b.inheritedHidden));
    gtk_widget_set_sensitive(w, c.enabled);
    setClass(w, "dim-label", c.color == Control::Color::secondary);
    setClass(w, "error", c.color == Control::Color::red);
    if (!c.accessibleName.empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_PROPERTY_LABEL, c.accessibleName.c_str(), -1);
    const bool margined = c.kind == Kind::stack || c.kind == Kind::dropTarget;
    // A margined container's width counts its margins, as the form's least width does.
    const double inside = c.width - (margined ? 2 * c.margin : 0);
    // A stack 400 wide with a margin of 12 asks for 376, and with the margins it fills 400 again.
    // GTK reads -1 as no request, so a width or height of 0 leaves the size to the contents.
    const int width = inside > 0 ? static_cast<int>(std::lround(inside)) : -1;
    const int height = c.height > 0 ? static_cast<int>(std::lround(c.height)) : -1;
    // A table's size goes to the scrolled part, so the header's height comes on top of it. A grid
    // gets no request and follows its cells.
    if (c.kind == Kind::table) gtk_widget_set_size_request(b.scroll, width, height);
    else if (c.kind != Kind::grid) gtk_widget_set_size_request(w, width, height);
    if (margined) {
        const int margin = static_cast<int>(c.margin);
        gtk_widget_set_margin_start(control, margin);
        gtk_widget_set_margin_end(control, margin);
        gtk_widget_set_margin_top(control, margin);
        gtk_widget_set_margin_bottom(control, margin);
    }

    switch (c.kind) {
        case Kind::checkbox:
            if (const char* now = gtk_check_button_get_label(GTK_CHECK_BUTTON(w)); c.title != (now ? now : ""))
                gtk_check_button_set_label(GTK_CHECK_BUTTON(w), c.title.empty() ? nullptr : c.title.c_str());
            // This can raise "toggled", which stops at the first test in that handler because the
            // node already holds the same value.
            gtk_check_button_set_active(GTK_CHECK_BUTTON(w), c.on);
            break;
        case Kind::popup: {
            if (b.shown != c.options) {
                std::vector<const char*> texts;
                for (const auto& o : c.options) texts.push_back(o.c_str());
                texts.push_back(nullptr);
                // Replaces the whole list in one step: as many entries as were shown go out and
                // the new ones come in, ended by a null. The count comes from b.shown, so that
                // must be updated after this call and not before.
                gtk_string_list_splice(b.strings, 0, static_cast<guint>(b.shown.size()), texts.data());
                b.shown = c.options;
            }
            // An index outside the options means no selection: with 3 options, both -1 and 3 do.
            // It is set after the splice, because replacing the strings can move the drop-down's
            // own selection.
            guint want = c.selected >= 0 && c.selected < static_cast<int>(c.options.size())
                             ? static_cast<guint>(c.selected)
                             : GTK_INVALID_LIST_POSITION;
            if (gtk_drop_down_get_selected(GTK_DROP_DOWN(w)) != want) gtk_drop_down_set_selected(GTK_DROP_DOWN(w), want);
            break;
        }
        case Kind::segmented: {
            if (b.shown != c.options) {
                // The buttons are made again only when the options differ; otherwise the loop
                // below just updates their state.
                for (GtkWidget* part : b.parts) gtk_box_remove(GTK_BOX(w), part);
                b.parts.clear();
                GtkWidget* group = nullptr;
                for (std::size_t i = 0; i < c.options.size(); ++i) {
                    GtkWidget* part = c.momentary ? gtk_button_new_with_label(c.options[i].c_str())
                                                  : gtk_toggle_button_new_with_label(c.options[i].c_str());
                    g_object_set_data(G_OBJECT(part), "ravo-index", GINT_TO_POINTER(static_cast<int>(i)));
                    if (c.momentary) {
                        connect(b, part, "clicked", G_CALLBACK(&Signals::segmentClicked));
                    } else {
                        // The first button leads the group and the others join it, so GTK turns
                        // one off when another comes on.
                        if (group) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(part), GTK_TOGGLE_BUTTON(group));
                        else group = part;
                        connect(b, part, "toggled", G_CALLBACK(&Signals::segmentToggled));
                    }
                    gtk_box_append(GTK_BOX(w), part);
                    b.parts.push_back(part);
                }
                b.shown = c.options;
            }
            for (std::size_t i = 0; i < b.parts.size(); ++i) {
                // As with a pop-up, an option past the end of optionEnabled is enabled.
                gtk_widget_set_sensitive(b.parts[i], i >= c.optionEnabled.size() || c.optionEnabled[i]);
                if (!c.momentary)
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b.parts[i]), static_cast<int>(i) == c.selected);
            }
            break;
        }
        case Kind::textField:
        case Kind::searchField:
            // Text being edited is left to the user. Otherwise it is set only when it differs,
            // since setting even the same text would move the cursor.
            if (!c.editing && c.text != gtk_editable_get_text(GTK_EDITABLE(w)))
                gtk_editable_set_text(GTK_EDITABLE(w), c.text.c_str());
            // A search field shows its title while empty.
            if (c.kind == Kind::searchField) g_object_set(w, "placeholder-text", c.title.c_str(), nullptr);
            break;
        case Kind::slider:
            if (gtk_range_get_value(GTK_RANGE(w)) != c.value) gtk_range_set_value(GTK_RANGE(w), c.value);
            break;
        case Kind::button:
        case Kind::link: {
            // On the first sync the button is not in a window yet, so its root is null and nothing
            // is set. The default button is in place after the first refresh that follows its
            // being put into one.
            if (c.keyEquivalent == "return")
                if (GtkRoot* root = gtk_widget_get_root(w);
                    GTK_IS_WINDOW(root) && gtk_window_get_default_widget(GTK_WINDOW(root)) != w)
                    gtk_window_set_default_widget(GTK_WINDOW(root), w);
            // The symbol is looked up only for a button without a title, so a title wins when
            // there are both.
            const Symbol* symbol = c.title.empty() ? findSymbol(c.symbol) : nullptr;
            if (symbol && !symbol->icon.empty()) {
                gtk_button_set_icon_name(GTK_BUTTON(w), std::string(symbol->icon).c_str());
            } else {
                // Null while the button shows an icon, so going from icon to title always sets the
                // label.
                const char* now = gtk_button_get_label(GTK_BUTTON(w));
                if (!now || c.title != now) gtk_button_set_label(GTK_BUTTON(w), c.title.c_str());
            }
            break;
        }
        case Kind::label:
            setText(GTK_LABEL(w), c.text);
            // Only a long text wraps: a wrapping label asks for little width and squeezes short ones.
            gtk_label_set_wrap(GTK_LABEL(w), platform::text::characterCount(c.text) > 70);
            break;
        case Kind::progress: {
            const double span = c.maximum - c.minimum;
            if (c.indeterminate) {
                // Started only if no timer runs, or each refresh would add one and the bar would
                // move faster and faster.
                if (c.animating && !b.pulse) b.pulse = g_timeout_add(100, &Signals::pulse, &b);
            } else {
                // A value of 30 between 0 and 120 gives 0.25. A range that is empty or runs
                // backwards gives 0, so there is no division by zero.
                gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), span > 0 ? (c.value - c.minimum) / span : 0);
            }
            // Stops the timer both when the bar gets a known value and when it is no longer meant
            // to move.
            if ((!c.indeterminate || !c.animating) && b.pulse) {
                g_source_remove(b.pulse);
                b.pulse = 0;
            }
            break;
        }
        case Kind::table: {
            const std::vector<std::string> headers = c.headerHidden ? std::vector<std::string>{} : c.options;
            // The header is made again when a title, the sorted column or the direction has
            // changed. For a table that cannot be sorted, the column counts as -1.
            if (b.headersShown != headers || b.sortShown != (c.sortable ? c.sortColumn : -1) ||
                b.ascendingShown != c.sortAscending) {
                if (b.header) {
                    // The parts stand in column order, so counting along finds each one's size
                    // group. They leave the groups before the header goes, so an old heading no
                    // longer has a say in the column's width.
                    std::size_t i = 0;
                    for (GtkWidget* part = gtk_widget_get_first_child(b.header); part;
                         part = gtk_widget_get_next_sibling(part), ++i)
                        if (i < b.columns.size()) gtk_size_group_remove_widget(b.columns[i], part);
                    gtk_box_remove(GTK_BOX(w), b.header);
                }
                b.header = nullptr;
                if (!headers.empty()) {
                    b.header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
                    for (std::size_t i = 0; i < headers.size(); ++i) {
                        std::string title = headers[i];
                        if (c.sortable && static_cast<int>(i) == c.sortColumn)
                            title += c.sortAscending ? "  \xE2\x96\xB4" : "  \xE2\x96\xBE";
                        GtkWidget* part;
                        if (c.sortable) {
                            part = gtk_button_new_with_label(title.c_str());
                            gtk_widget_add_css_class(part, "flat");
                            gtk_widget_add_css_class(part, "sortable");
                            g_object_set_data(G_OBJECT(part), "ravo-index", GINT_TO_POINTER(static_cast<int>(i)));
                            g_signal_connect(part, "clicked", G_CALLBACK(&Signals::headerClicked), &b);
                            if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(part)); GTK_IS_LABEL(label))
                                gtk_label_set_xalign(GTK_LABEL(label), 0);
                        } else {
                            part = gtk_label_new(title.c_str());
                            gtk_label_set_xalign(GTK_LABEL(part), 0);
                        }
                        gtk_widget_add_css_class(part, "ravo-table-header");
                        // The same width and margins as the slots made in rowBind, which keeps a
                        // heading over its cells.
                        gtk_widget_set_size_request(part, static_cast<int>(columnWidth(c, i)), -1);
                        gtk_widget_set_margin_start(part, 4);
                        gtk_widget_set_margin_end(part, 4);
                        if (i < b.columns.size()) gtk_size_group_add_widget(b.columns[i], part);
                        gtk_box_append(GTK_BOX(b.header), part);
                    }
                    gtk_widget_set_margin_start(b.header, 1);  // the frame's border
                    gtk_box_prepend(GTK_BOX(w), b.header);
                }
                b.headersShown = headers;
                b.sortShown = c.sortable ? c.sortColumn : -1;
                b.ascendingShown = c.sortAscending;
            }
            // A negative count becomes 0; converted as it is, it would turn into a huge number of
            // rows.
            const guint rows = static_cast<guint>(std::max(0, c.rowCount));
            if (b.rows->rows != rows) {
                const guint before = b.rows->rows;
                // Set before the change is announced, because the list view asks the model for its
                // count while it handles the signal. Going from 5 rows to 8 is announced as 5 gone
                // and 8 come, so the rows in view are bound again.
                b.rows->rows = rows;
                g_list_model_items_changed(G_LIST_MODEL(b.rows), 0, before, rows);
            } else {
                // Rows in view whose cells now read differently are made again.
                std::vector<guint> stale;
                // Finds the rows first and announces them afterwards. An announcement unbinds and
                // binds rows, which changes boundRows and would upset this loop.
                for (const auto& [item, bound] : b.boundRows)
                    for (std::size_t column = 0; column < bound.cells.size(); ++column) {
                        const guint row = bound.row;
                        const auto& cells = bound.cells;
                        // Made only for the comparison and then let go. If it differs, rowBind
                        // asks the node again and renders that cell.
                        auto fresh = c.cellAt(static_cast<int>(row), static_cast<int>(column));
                        // A cell that has appeared or gone counts as a change, and this test also
                        // makes sure that both exist before their summaries are compared.
                        if (static_cast<bool>(fresh) != static_cast<bool>(cells[column]) ||
                            (fresh && cellSummary(*fresh) != cellSummary(*cells[column]))) {
                            stale.push_back(row);
                            break;
                        }
                    }
                // Two list items can hold the same position, so duplicates are taken out and each
                // row is announced once. Each goes as one row for one row, so the other positions
                // stay valid throughout the loop.
                std::sort(stale.begin(), stale.end());
                stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
                for (guint row : stale) g_list_model_items_changed(G_LIST_MODEL(b.rows), row, 1, 1);
            }
            // Comes after the rows, since replaced rows lose their selection in the model and the
            // node's is put back here.
            if (selectedPositions(b.selection) != c.selection) {
                if (GTK_IS_SINGLE_SELECTION(b.selection)) {
                    // A single selection takes the first entry alone, and one outside the rows
                    // selects nothing.
                    const bool one = !c.selection.empty() && c.selection.front() >= 0 &&
                                     static_cast<guint>(c.selection.front()) < rows;
                    gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(b.selection),
                                                      one ? static_cast<guint>(c.selection.front())
                                                          : GTK_INVALID_LIST_POSITION);
                } else {
                    GtkBitset* want = gtk_bitset_new_empty();
                    // Rows that no longer exist are left out: with 10 rows, {2, 12} selects just
                    // row 2.
                    for (int row : c.selection)
                        if (row >= 0 && static_cast<guint>(row) < rows) gtk_bitset_add(want, static_cast<guint>(row));
                    // The mask names the rows to be set, and it covers the whole table, so a row
                    // missing from `want` is deselected and not left as it was.
                    GtkBitset* mask = gtk_bitset_new_range(0, rows);
                    gtk_selection_model_set_selection(b.selection, want, mask);
                    gtk_bitset_unref(want);
                    gtk_bitset_unref(mask);
                }
            }
            break;
        }
        case Kind::dropTarget:
            setClass(w, "ravo-well", c.well);
            setClass(w, "ravo-targeted", c.targeted);
            break;
        default: break;
    }
}

}  // namespace ravo::gtk
