// One smoke test per kind of control: render a node, drive its widget's
// signal, check the node's action ran with the widget's state, then change the
// node and check a refresh copies it back.

#include <fstream>

#include "platform/testing/temporary_folder.h"
#include "settings/gtk/gtk_renderer.h"
#include "settings/gtk/tests/gtk_test_support.h"

namespace ravo::gtk {
namespace {

using Kind = Control::Kind;
using testing::GtkTest;
using testing::controllerOf;
using testing::labelTexts;
using testing::widgetsOf;

class RendererTest : public GtkTest {
protected:
    // A node of `kind` whose action counts its acts.
    std::shared_ptr<Control> node(Kind kind, std::string title = {}) {
        auto c = std::make_shared<Control>(kind, std::move(title));
        c->action = [this](Control&) { ++acts; };
        return c;
    }
    Renderer renderer;
    int acts = 0;
};

TEST_F(RendererTest, CheckboxTogglesAndFollowsItsNode) {
    auto box = node(Kind::checkbox, "Show readings");
    auto* w = GTK_CHECK_BUTTON(renderer.render(box));
    EXPECT_STREQ(gtk_check_button_get_label(w), "Show readings");
    gtk_check_button_set_active(w, TRUE);
    EXPECT_EQ(acts, 1);
    EXPECT_TRUE(box->on);
    // A refused write: the node goes back, the refresh unticks the box.
    box->on = false;
    box->title = "Show hints";
    box->enabled = false;
    renderer.refresh();
    EXPECT_FALSE(gtk_check_button_get_active(w));
    EXPECT_STREQ(gtk_check_button_get_label(w), "Show hints");
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(w)));
    EXPECT_EQ(acts, 1);  // the refresh acts for nobody
}

TEST_F(RendererTest, PopupChoosesAndADisabledOptionSnapsBack) {
    auto popup = node(Kind::popup);
    popup->options = {"Shift", "Caps Lock", "Off"};
    popup->optionEnabled = {true, true, false};
    popup->selected = 0;
    auto* w = GTK_DROP_DOWN(renderer.render(popup));
    EXPECT_EQ(g_list_model_get_n_items(gtk_drop_down_get_model(w)), 3u);
    EXPECT_EQ(gtk_drop_down_get_selected(w), 0u);
    gtk_drop_down_set_selected(w, 1);
    EXPECT_EQ(popup->selected, 1);
    EXPECT_EQ(acts, 1);
    gtk_drop_down_set_selected(w, 2);  // disabled: the node refuses it
    EXPECT_EQ(popup->selected, 1);
    EXPECT_EQ(gtk_drop_down_get_selected(w), 1u);
    EXPECT_EQ(acts, 1);
    popup->options = {"A", "B"};
    popup->optionEnabled = {true, true};
    popup->selected = -1;
    renderer.refresh();
    EXPECT_EQ(g_list_model_get_n_items(gtk_drop_down_get_model(w)), 2u);
    EXPECT_EQ(gtk_drop_down_get_selected(w), GTK_INVALID_LIST_POSITION);
}

TEST_F(RendererTest, SegmentedSelectsOneAndMomentaryOnlyActs) {
    auto segments = node(Kind::segmented);
    segments->options = {"Vertical", "Horizontal"};
    segments->optionEnabled = {true, true};
    segments->selected = 0;
    GtkWidget* w = renderer.render(segments);
    auto buttons = widgetsOf(w, GTK_TYPE_TOGGLE_BUTTON);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[0])));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[1]), TRUE);
    EXPECT_EQ(segments->selected, 1);
    EXPECT_EQ(acts, 1);
    segments->selected = 0;
    renderer.refresh();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[0])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[1])));

    auto momentary = node(Kind::segmented);
    momentary->momentary = true;
    momentary->options = {"Add", "Remove"};
    momentary->optionEnabled = {true, false};
    int chosen = -2;
    momentary->action = [&](Control& c) { chosen = c.selected; };
    GtkWidget* m = renderer.render(momentary);
    auto parts = widgetsOf(m, GTK_TYPE_BUTTON);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FALSE(gtk_widget_get_sensitive(parts[1]));
    g_signal_emit_by_name(parts[0], "clicked");
    EXPECT_EQ(chosen, 0);
}

TEST_F(RendererTest, TextFieldCommitsOnReturnAndKeepsWhatIsBeingTyped) {
    auto field = node(Kind::textField);
    field->text = "ok";
    field->width = 220;
    field->placeholder = "Words";
    auto* w = GTK_ENTRY(renderer.render(field));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "ok");
    gtk_editable_set_text(GTK_EDITABLE(w), "ok lol");
    EXPECT_TRUE(field->editing);
    EXPECT_EQ(acts, 0);
    // A model change while typing leaves the typed text alone.
    field->text = "stored";
    renderer.refresh();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "ok lol");
    g_signal_emit_by_name(w, "activate");
    EXPECT_EQ(acts, 1);
    EXPECT_EQ(field->text, "ok lol");
    EXPECT_FALSE(field->editing);
    field->text = "ok";
    renderer.refresh();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "ok");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(w), "Words");
}

TEST_F(RendererTest, SearchFieldActsOnEveryChange) {
    auto search = node(Kind::searchField);
    std::string seen;
    search->action = [&](Control& c) { seen = c.text; };
    GtkWidget* w = renderer.render(search);
    gtk_editable_set_text(GTK_EDITABLE(w), "ni");
    g_signal_emit_by_name(w, "search-changed");
    EXPECT_EQ(seen, "ni");
    search->text.clear();
    renderer.refresh();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "");
}

TEST_F(RendererTest, SliderValuesGoThroughTheNodeAndComeBackOnItsTicks) {
    auto slider = node(Kind::slider);
    slider->minimum = 12;
    slider->maximum = 28;
    slider->ticks = 9;
    slider->value = 16;
    slider->action = [&](Control& c) {
        ++acts;
        c.value = 2 * std::round(c.value / 2);
    };
    auto* w = GTK_RANGE(renderer.render(slider));
    EXPECT_DOUBLE_EQ(gtk_range_get_value(w), 16);
    gtk_range_set_value(w, 17.4);
    EXPECT_EQ(acts, 1);
    EXPECT_DOUBLE_EQ(slider->value, 18);
    EXPECT_DOUBLE_EQ(gtk_range_get_value(w), 18);
}

TEST_F(RendererTest, ButtonsAndLinksClickAndTakeTheirTitles) {
    for (Kind kind : {Kind::button, Kind::link}) {
        acts = 0;
        auto button = node(kind, "Download");
        auto* w = GTK_BUTTON(renderer.render(button));
        EXPECT_STREQ(gtk_button_get_label(w), "Download");
        g_signal_emit_by_name(w, "clicked");
        EXPECT_EQ(acts, 1);
        button->title = "Cancel";
        button->hidden = true;
        renderer.refresh();
        EXPECT_STREQ(gtk_button_get_label(w), "Cancel");
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(w)));
        EXPECT_EQ(gtk_widget_has_css_class(GTK_WIDGET(w), "link"), kind == Kind::link);
    }
}

TEST_F(RendererTest, LabelsShowTheirTextAndColour) {
    auto label = node(Kind::label);
    label->text = "Not Ready";
    label->color = Control::Color::secondary;
    auto* w = GTK_LABEL(renderer.render(label));
    EXPECT_STREQ(gtk_label_get_text(w), "Not Ready");
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(w), "dim-label"));
    label->text = "Not Found";
    label->color = Control::Color::red;
    renderer.refresh();
    EXPECT_STREQ(gtk_label_get_text(w), "Not Found");
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(w), "error"));
    EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(w), "dim-label"));
}

TEST_F(RendererTest, ProgressShowsItsFractionAndPulsesWhileIndeterminate) {
    auto progress = node(Kind::progress);
    progress->value = 0.25;
    auto* w = GTK_PROGRESS_BAR(renderer.render(progress));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(w), 0.25);
    progress->value = 0.5;
    renderer.refresh();
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(w), 0.5);
    progress->indeterminate = progress->animating = true;
    renderer.refresh();
    progress->animating = false;
    renderer.refresh();  // the pulse timer goes with the animation
}

TEST_F(RendererTest, ImagesShowTheirSymbol) {
    auto smaller = node(Kind::image);
    smaller->symbol = "textformat.size.smaller";
    auto plus = node(Kind::image);
    plus->symbol = "plus";
    EXPECT_TRUE(GTK_IS_LABEL(renderer.render(smaller)));
    GtkWidget* image = renderer.render(plus);
    ASSERT_TRUE(GTK_IS_IMAGE(image));
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "list-add-symbolic");
}

// A form: labels in the first column, controls in the second, wide rows,
// gaps and table sections across both; a hidden row hides its label too.
TEST_F(RendererTest, FormGridPlacesRowsAndHidesWholeRows) {
    auto grid = std::make_shared<Control>(Kind::grid);
    grid->columns = 2;
    grid->spacing = 8;
    auto row = grid->add(std::make_shared<Control>(Kind::row, "Status:"));
    auto label = row->add(std::make_shared<Control>(Kind::label));
    label->text = "Status:";
    auto status = row->add(std::make_shared<Control>(Kind::label));
    status->text = "Not Ready";
    auto gap = grid->add(std::make_shared<Control>(Kind::gap));
    gap->height = 8;
    auto wide = grid->add(std::make_shared<Control>(Kind::wideRow));
    auto box = wide->add(node(Kind::checkbox, "Remember the mode for each app"));
    auto section = grid->add(std::make_shared<Control>(Kind::tableSection, "Words:"));
    auto titleRow = section->add(std::make_shared<Control>(Kind::wideRow));
    titleRow->add(std::make_shared<Control>(Kind::label))->text = "Words:";
    auto stack = std::make_shared<Control>(Kind::stack);
    stack->vertical = true;
    stack->add(node(Kind::button, "Add"));
    grid->add(std::make_shared<Control>(Kind::row))->add(stack);

    auto* w = GTK_GRID(renderer.render(grid));
    GtkWidget* labelWidget = renderer.widgetOf(label.get());
    GtkWidget* statusWidget = renderer.widgetOf(status.get());
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 0), labelWidget);
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 0), statusWidget);
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 1), renderer.widgetOf(gap.get()));
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 2), renderer.widgetOf(box.get()));
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 2), renderer.widgetOf(box.get()));  // spans both columns
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 4), renderer.widgetOf(stack.get()));
    EXPECT_FLOAT_EQ(gtk_label_get_xalign(GTK_LABEL(labelWidget)), 1);
    row->hidden = true;
    renderer.refresh();
    EXPECT_FALSE(gtk_widget_get_visible(labelWidget));
    EXPECT_FALSE(gtk_widget_get_visible(statusWidget));
    row->hidden = false;
    renderer.refresh();
    EXPECT_TRUE(gtk_widget_get_visible(labelWidget));
    // A changed row list is laid out again.
    grid->children.erase(grid->children.begin());
    renderer.refresh();
    EXPECT_EQ(renderer.widgetOf(label.get()), nullptr);
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 0), renderer.widgetOf(gap.get()));
}

TEST_F(RendererTest, PlainGridsAndStacksLayTheirChildrenOut) {
    auto grid = std::make_shared<Control>(Kind::grid);
    grid->columns = 3;
    for (int i = 0; i < 5; ++i) grid->add(node(Kind::checkbox, "c" + std::to_string(i)));
    auto* w = GTK_GRID(renderer.render(grid));
    EXPECT_EQ(gtk_grid_get_child_at(w, 2, 0), renderer.widgetOf(grid->children[2].get()));
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 1), renderer.widgetOf(grid->children[4].get()));

    auto stack = std::make_shared<Control>(Kind::stack);
    stack->spacing = 6;
    stack->add(node(Kind::button, "One"));
    auto content = std::make_shared<Control>(Kind::stack);
    content->vertical = true;
    content->margin = 20;
    content->width = 560;
    content->add(stack);
    GtkWidget* outer = renderer.render(content);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(outer)), GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(gtk_widget_get_margin_start(outer), 20);
    int width = 0;
    gtk_widget_get_size_request(outer, &width, nullptr);
    EXPECT_EQ(width, 520);
    // Swapping a stack's children (as the window swaps panes) builds the new one.
    auto other = node(Kind::label);
    other->text = "Other";
    content->children = {other};
    renderer.refresh();
    EXPECT_EQ(labelTexts(outer), std::vector<std::string>{"Other"});
    EXPECT_EQ(renderer.widgetOf(stack.get()), nullptr);
}

TEST_F(RendererTest, DownloadRowsShowTheirParts) {
    auto row = std::make_shared<Control>(Kind::downloadRow);
    row->spacing = 8;
    auto button = row->add(node(Kind::button, "Download"));
    auto progress = row->add(node(Kind::progress));
    auto detail = row->add(node(Kind::label));
    detail->text = "31.5 MB";
    progress->hidden = true;
    GtkWidget* w = renderer.render(row);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(w)), GTK_ORIENTATION_HORIZONTAL);
    g_signal_emit_by_name(renderer.widgetOf(button.get()), "clicked");
    EXPECT_EQ(acts, 1);
    progress->hidden = false;
    progress->value = 0.42;
    detail->text = "42%";
    renderer.refresh();
    EXPECT_TRUE(gtk_widget_get_visible(renderer.widgetOf(progress.get())));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(renderer.widgetOf(detail.get()))), "42%");
}

TEST_F(RendererTest, TextTablesSelectSortAndTakeTheDeleteKey) {
    auto table = node(Kind::table);
    table->headers = {"Word", "Reading"};
    table->columnWidths = {160, 160};
    table->options = {"你好", "nihao", "今日", "kyou", "ok", "ok"};
    table->multipleSelection = true;
    table->sortable = true;
    table->width = 520;
    table->height = 200;
    std::vector<int> seen;
    std::string key;
    table->action = [&](Control& c) {
        ++acts;
        seen = c.selectedRows;
        if (!c.key.empty() && !c.selectedRows.empty()) key = std::exchange(c.key, "");
    };
    GtkWidget* w = renderer.render(table);
    auto* list = GTK_LIST_VIEW(renderer.widgetOf(table.get()));
    GtkSelectionModel* model = gtk_list_view_get_model(list);
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 3u);
    gtk_selection_model_select_item(model, 2, FALSE);
    EXPECT_EQ(seen, (std::vector<int>{2}));
    gtk_selection_model_select_item(model, 0, FALSE);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    // The node's selection comes back to the list.
    table->selectedRows = {1};
    renderer.refresh();
    EXPECT_TRUE(gtk_selection_model_is_selected(model, 1));
    EXPECT_FALSE(gtk_selection_model_is_selected(model, 0));
    // Delete over the table goes to the node, which takes it.
    auto* keys = controllerOf(gtk_widget_get_parent(GTK_WIDGET(list)), GTK_TYPE_EVENT_CONTROLLER_KEY);
    ASSERT_NE(keys, nullptr);
    gboolean used = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_BackSpace, 0u, GdkModifierType(0), &used);
    EXPECT_TRUE(used);
    EXPECT_EQ(key, "Delete");
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_a, 0u, GdkModifierType(0), &used);
    EXPECT_FALSE(used);
    // Headers sort; the same header again turns the order round.
    auto headers = widgetsOf(w, GTK_TYPE_BUTTON);
    ASSERT_EQ(headers.size(), 2u);
    g_signal_emit_by_name(headers[1], "clicked");
    EXPECT_EQ(table->sortColumn, 1);
    EXPECT_TRUE(table->sortAscending);
    headers = widgetsOf(w, GTK_TYPE_BUTTON);
    g_signal_emit_by_name(headers[1], "clicked");
    EXPECT_FALSE(table->sortAscending);
    // New rows replace the old ones.
    table->options = {"a", "b"};
    renderer.refresh();
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 1u);
}

TEST_F(RendererTest, TablesOfControlRowsDriveTheirCells) {
    auto table = node(Kind::table);
    table->headers = {"App", "Esc to English"};
    table->multipleSelection = true;
    std::vector<std::shared_ptr<Control>> boxes;
    for (const char* app : {"org.gnome.Terminal", "org.example.Notes"}) {
        auto row = table->add(std::make_shared<Control>(Kind::row));
        row->add(std::make_shared<Control>(Kind::label))->text = app;
        boxes.push_back(row->add(node(Kind::checkbox)));
    }
    std::vector<int> seen;
    table->action = [&](Control& c) { seen = c.selectedRows; };
    renderer.render(table);
    auto* list = GTK_LIST_BOX(renderer.widgetOf(table.get()));
    gtk_check_button_set_active(GTK_CHECK_BUTTON(renderer.widgetOf(boxes[1].get())), TRUE);
    EXPECT_TRUE(boxes[1]->on);
    EXPECT_EQ(acts, 1);
    gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, 1));
    EXPECT_EQ(seen, (std::vector<int>{1}));
    table->selectedRows = {0};
    renderer.refresh();
    EXPECT_TRUE(gtk_list_box_row_is_selected(gtk_list_box_get_row_at_index(list, 0)));
    EXPECT_FALSE(gtk_list_box_row_is_selected(gtk_list_box_get_row_at_index(list, 1)));
    // From rows to text: the table's body changes with it.
    table->children.clear();
    table->options = {"only"};
    renderer.refresh();
    EXPECT_TRUE(GTK_IS_LIST_VIEW(renderer.widgetOf(table.get())));
}

TEST_F(RendererTest, DropTargetsHandOverTheRealPathsOfDroppedFiles) {
    platform::testing::TemporaryFolder folder{"ravo-drop"};
    const auto first = folder / "words.txt", second = folder / "more words.scel";
    std::ofstream(first) << "ni\t你\n";
    std::ofstream(second) << "x";
    auto target = node(Kind::dropTarget);
    target->outlined = true;
    target->width = 460;
    target->height = 220;
    target->add(node(Kind::label))->text = "Drop Dictionary Files Here";
    std::vector<std::string> dropped;
    target->action = [&](Control& c) { dropped = c.files; };
    GtkWidget* w = renderer.render(target);
    EXPECT_TRUE(gtk_widget_has_css_class(w, "ravo-well"));
    EXPECT_EQ(labelTexts(w), std::vector<std::string>{"Drop Dictionary Files Here"});
    auto* drop = controllerOf(w, GTK_TYPE_DROP_TARGET);
    ASSERT_NE(drop, nullptr);

    GFile* files[] = {g_file_new_for_path(first.c_str()), g_file_new_for_path(second.c_str())};
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&list, gdk_file_list_new_from_array(files, 2));
    gboolean accepted = FALSE;
    g_signal_emit_by_name(drop, "drop", &list, 10.0, 10.0, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dropped, (std::vector<std::string>{first.string(), second.string()}));
    EXPECT_TRUE(target->files.empty());  // only for that act
    g_value_unset(&list);

    GValue one = G_VALUE_INIT;
    g_value_init(&one, G_TYPE_FILE);
    g_value_set_object(&one, files[1]);
    g_signal_emit_by_name(drop, "drop", &one, 1.0, 1.0, &accepted);
    EXPECT_EQ(dropped, std::vector<std::string>{second.string()});
    g_value_unset(&one);
    for (GFile* f : files) g_object_unref(f);
}

}  // namespace
}  // namespace ravo::gtk
