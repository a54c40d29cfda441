// One smoke test per kind of control: render a node, drive its widget's
// signal, check the node's action ran with the widget's state, then change the
// node and check a refresh copies it back.

#include <fstream>

#include "platform/testing/temporary_folder.h"
#include "settings/file_drop_view.h"
#include "settings/gtk/gtk_renderer.h"
#include "settings/gtk/tests/gtk_test_support.h"

namespace ravo::gtk {
namespace {

using Kind = Control::Kind;
using testing::GtkTest;
using testing::controllerOf;
using testing::labelTexts;
using testing::widgetsOf;

// Each test gets a fresh fixture, so the renderer starts with no trees and the count at zero.
// GoogleTest runs TearDown before the members are destroyed, so the renderer is still alive while
// a derived fixture cleans up. The nodes' default action points back at the fixture and must not
// run once it is gone.
class RendererTest : public GtkTest {
protected:
    // A node of `kind` whose action counts its acts.
    std::shared_ptr<Control> node(Kind kind, std::string title = {}) {
        auto c = std::make_shared<Control>(kind, std::move(title));
        // Tests that need more than a count replace this action after the node is made, as the
        // slider and search tests do; their nodes then no longer touch `acts` unless the new
        // action does so itself.
        c->action = [this](Control&) { ++acts; };
        return c;
    }
    Renderer renderer;
    // Shared by all nodes made with `node` in one test, so a test that drives several of them has
    // to reset it or allow for earlier acts.
    int acts = 0;
};

// Setting the check button from code emits the same toggled signal as a click, which is why it can
// stand in for the user. The same holds for the refresh that unticks the box, so the count staying
// at 1 shows that the renderer's own writes do not run the action.
TEST_F(RendererTest, CheckboxTogglesAndFollowsItsNode) {
    auto box = node(Kind::checkbox, "Show readings");
    // The renderer keeps its own reference to what it built, so the widget stays valid here
    // without a parent or a window.
    auto* w = GTK_CHECK_BUTTON(renderer.render(box));
    EXPECT_STREQ(gtk_check_button_get_label(w), "Show readings");
    gtk_check_button_set_active(w, TRUE);
    EXPECT_EQ(acts, 1);
    EXPECT_TRUE(box->on);
    // A refused write: the node goes back, the refresh unticks the box.
    box->on = false;
    // Title, enabled state and value change together, so a single refresh has to carry all three
    // into the widget.
    box->title = "Show hints";
    box->enabled = false;
    renderer.refresh();
    EXPECT_FALSE(gtk_check_button_get_active(w));
    EXPECT_STREQ(gtk_check_button_get_label(w), "Show hints");
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(w)));
    EXPECT_EQ(acts, 1);  // the refresh acts for nobody
}

// Options 0 and 1 can be chosen and option 2 cannot. The accepted choice moves the node from 0 to
// 1 and acts once; the refused one must leave the node at 1, put the widget back to 1 and leave
// the count at 1.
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
    // No refresh is called before these checks: the widget has to be put right while the signal is
    // still being handled.
    EXPECT_EQ(popup->selected, 1);
    EXPECT_EQ(gtk_drop_down_get_selected(w), 1u);
    EXPECT_EQ(acts, 1);
    popup->options = {"A", "B"};
    popup->optionEnabled = {true, true};
    // The node says "nothing chosen" with -1, while GTK uses the largest unsigned value,
    // GTK_INVALID_LIST_POSITION. The list also shrinks from three options to two in the same
    // refresh, so the old position must not survive.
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
    // Moving the choice switches one button on and the other off, yet it is one choice: the count
    // must go from 0 to 1, not to 2.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[1]), TRUE);
    EXPECT_EQ(segments->selected, 1);
    EXPECT_EQ(acts, 1);
    segments->selected = 0;
    renderer.refresh();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[0])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[1])));

    auto momentary = node(Kind::segmented);
    // A momentary control has plain buttons that act on a click, so the test emits "clicked"
    // instead of switching a toggle.
    momentary->momentary = true;
    momentary->options = {"Add", "Remove"};
    momentary->optionEnabled = {true, false};
    // Starts at a value that is neither an option's index nor the -1 for no selection, so reading
    // 0 later proves that the action ran.
    int chosen = -2;
    // The clicked part reaches the action through `selected`, so the node must hold the index
    // before the action runs.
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
    auto* w = GTK_ENTRY(renderer.render(field));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "ok");
    // Setting the text from code counts as typing: it marks the node as being edited but does not
    // act. That mark is what keeps the next refresh from overwriting the entry.
    gtk_editable_set_text(GTK_EDITABLE(w), "ok lol");
    EXPECT_TRUE(field->editing);
    EXPECT_EQ(acts, 0);
    // A model change while typing leaves the typed text alone.
    field->text = "stored";
    renderer.refresh();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "ok lol");
    // Return commits what the entry shows, so "ok lol" replaces the "stored" that the model wrote
    // meanwhile. It also ends the editing state; without that, the refresh below could not bring
    // "ok" back into the entry.
    g_signal_emit_by_name(w, "activate");
    EXPECT_EQ(acts, 1);
    EXPECT_EQ(field->text, "ok lol");
    EXPECT_FALSE(field->editing);
    field->text = "ok";
    renderer.refresh();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "ok");
}

TEST_F(RendererTest, SearchFieldsActOnEveryChangeOrOnReturn) {
    auto search = node(Kind::searchField, "Search");
    search->continuous = true;
    std::string seen;
    // Keeps the text the action saw, so the test can tell an act with new text from no act at all:
    // `seen` stays "ni" until Return delivers "nih".
    search->action = [&](Control& c) { seen = c.text; };
    GtkWidget* w = renderer.render(search);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "");
    gtk_editable_set_text(GTK_EDITABLE(w), "ni");
    // GtkSearchEntry emits this signal a short while after the text changes. The test emits it by
    // hand so that it need not run the loop and wait.
    g_signal_emit_by_name(w, "search-changed");
    EXPECT_EQ(seen, "ni");
    // Not continuous: only Return acts.
    search->continuous = false;
    gtk_editable_set_text(GTK_EDITABLE(w), "nih");
    g_signal_emit_by_name(w, "search-changed");
    EXPECT_EQ(seen, "ni");
    g_signal_emit_by_name(w, "activate");
    EXPECT_EQ(seen, "nih");
    // After the commit the node's text wins again: an emptied node has to clear the "nih" still
    // standing in the entry.
    search->text.clear();
    renderer.refresh();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w)), "");
}

TEST_F(RendererTest, SliderValuesGoThroughTheNodeAndComeBackOnItsTicks) {
    auto slider = node(Kind::slider);
    slider->minimum = 12;
    slider->maximum = 28;
    // Nine ticks from 12 to 28 leave eight gaps, so they lie (28 - 12) / 8 = 2 apart, the same
    // step the action below rounds to.
    slider->ticks = 9;
    slider->value = 16;
    slider->action = [&](Control& c) {
        ++acts;
        // The action may correct the value it was given: 17.4 / 2 is 8.7, which rounds to 9 and
        // gives 18. The renderer then has to move the slider from 17.4 to 18 without a refresh
        // from the test, and that move must not act a second time.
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
        // Both kinds share the fixture's counter, so it starts again for each.
        acts = 0;
        auto button = node(kind, "Download");
        auto* w = GTK_BUTTON(renderer.render(button));
        EXPECT_STREQ(gtk_button_get_label(w), "Download");
        g_signal_emit_by_name(w, "clicked");
        EXPECT_EQ(acts, 1);
        button->title = "Cancel";
        // Hidden nodes are still kept up to date: the new title must reach the button in the same
        // refresh that hides it.
        button->hidden = true;
        renderer.refresh();
        EXPECT_STREQ(gtk_button_get_label(w), "Cancel");
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(w)));
        EXPECT_EQ(gtk_widget_has_css_class(GTK_WIDGET(w), "link"), kind == Kind::link);
    }
}

// Colours become style classes: secondary is "dim-label" and red is "error". Classes add up on a
// widget, so a change of colour has to take the old class off as well as put the new one on.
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

// A fraction runs from 0 to 1 and is copied as it is. The two flags are then set together and
// `animating` alone is cleared, which takes the bar through the start and the stop of its pulse.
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

// The symbol decides the type of widget: the text size symbol is drawn as a label, while "plus"
// becomes a themed icon. Code that handles an image node's widget therefore cannot count on a
// GtkImage.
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
    // The section takes no line of its own, but the rows in it do. The grid lines are therefore 0
    // status, 1 gap, 2 checkbox, 3 the section's title and 4 the row with the stack.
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
    // The cells' widgets are direct children of the GtkGrid, with no widget for the row between
    // them. That is why hiding a row node has to hide each of its cells.
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 0), labelWidget);
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 0), statusWidget);
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 1), renderer.widgetOf(gap.get()));
    EXPECT_EQ(gtk_grid_get_child_at(w, 0, 2), renderer.widgetOf(box.get()));
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 2), renderer.widgetOf(box.get()));  // spans both columns
    EXPECT_EQ(gtk_grid_get_child_at(w, 1, 4), renderer.widgetOf(stack.get()));
    // An alignment of 1 sets the label's text against the right edge, next to the control it
    // names.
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
    // Children that are not rows fill the grid line by line: child i goes to column i % 3 and line
    // i / 3, so child 2 lands at (2, 0) and child 4 at (1, 1).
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
    // A node's width includes its margins, but GTK's size request does not: 560 - 2 * 20 = 520.
    EXPECT_EQ(width, 520);
    // Swapping a stack's children (as the window swaps panes) builds the new one.
    auto other = node(Kind::label);
    other->text = "Other";
    // The outer widget stays the same and its contents are replaced. The old stack's node lives on
    // in `stack`, so its missing widget shows that the renderer let go of it.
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
    // Hidden before the first render, so the bar has to be built all the same for the later
    // refresh to show it.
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

// A table in a shown window, so its list makes the rows in view.
class TableTest : public RendererTest {
protected:
    // Waits for the table to be mapped, because a list makes its rows at layout and not when it is
    // built. The wait is bounded: after 100 passes of about a millisecond each it goes on
    // regardless, and the test's own checks then decide.
    void show(const std::shared_ptr<Control>& table) {
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(window, renderer.render(table));
        gtk_window_present(window);
        for (int i = 0; i < 100 && !gtk_widget_get_mapped(renderer.widgetOf(table.get())); ++i) {
            idle();
            g_usleep(1000);
        }
        settle();
    }
    // A few frames: a list binds its rows when it lays out.
    void settle() {
        // Ten passes with 3 ms between them give the frame clock at least 30 ms to lay out again.
        // Call it after a refresh before reading cell texts.
        for (int i = 0; i < 10; ++i) {
            idle();
            g_usleep(3000);
        }
    }
    // GTK holds its own reference to a toplevel window, so it has to be destroyed explicitly. This
    // happens before the base class tears down; the pointer is null in a test that never called
    // `show`.
    void TearDown() override {
        if (window) gtk_window_destroy(window);
        GtkTest::TearDown();
    }
    GtkWindow* window = nullptr;
};

TEST_F(TableTest, AHundredThousandRowsMakeOnlyTheCellsInView) {
    std::vector<std::string> words(100000);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = "word " + std::to_string(i);
    int made = 0;
    auto table = node(Kind::table);
    table->options = {"Word", "Reading"};
    table->columnWidths = {160, 160};
    table->width = 520;
    table->height = 200;
    table->rowCount = static_cast<int>(words.size());
    // Cells read `words` at the moment they are made, so a change to it shows up once the rows in
    // view are made again.
    table->cell = [&](int row, int column) {
        ++made;
        auto label = std::make_shared<Control>(Kind::label);
        label->text = column == 0 ? words[row] : "r" + std::to_string(row);
        return label;
    };
    show(table);
    GtkWidget* list = renderer.widgetOf(table.get());
    // The table node's widget is the inner list. The widget two levels up also contains the
    // header, so the column titles are found from there; a change in the nesting has to be
    // followed here.
    GtkWidget* w = gtk_widget_get_parent(gtk_widget_get_parent(list));
    auto texts = labelTexts(w);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "word 0"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Word"), texts.end());  // the header
    EXPECT_GT(made, 0);
    // Making everything would take 100000 rows * 2 columns = 200000 cells. The limit is loose
    // because GTK also makes some rows outside the view.
    EXPECT_LT(made, 2000);
    // The same count with other words: the rows in view are made again.
    words[0] = "changed";
    renderer.refresh();
    settle();
    texts = labelTexts(w);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "changed"), texts.end());
    // Fewer rows: the list follows.
    table->rowCount = 3;
    renderer.refresh();
    // The model's length changes in the refresh itself, so this needs no time to settle, unlike
    // the cell texts.
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list)))), 3u);
}

TEST_F(TableTest, RowsSelectHeadersSortAndDeleteGoesToTheNode) {
    auto table = node(Kind::table);
    table->options = {"Word", "Reading"};
    table->rowCount = 3;
    table->sortable = true;
    table->cell = [](int row, int) {
        auto label = std::make_shared<Control>(Kind::label);
        label->text = std::to_string(row);
        return label;
    };
    int deletes = 0;
    // The result says whether the key was used: true here, as row 1 is selected when the keys are
    // sent.
    table->onDelete = [&] {
        ++deletes;
        return !table->selection.empty();
    };
    show(table);
    GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(renderer.widgetOf(table.get())));
    // FALSE keeps the other selected rows, so the second call adds to the first. Picking 2 and
    // then 0 gives {0, 2}: the node gets the rows in ascending order, not in the order of picking.
    gtk_selection_model_select_item(model, 2, FALSE);
    EXPECT_EQ(table->selection, std::vector<int>{2});
    gtk_selection_model_select_item(model, 0, FALSE);
    EXPECT_EQ(table->selection, (std::vector<int>{0, 2}));
    EXPECT_EQ(acts, 2);
    // The node's selection comes back to the list.
    table->selection = {1};
    renderer.refresh();
    EXPECT_TRUE(gtk_selection_model_is_selected(model, 1));
    EXPECT_FALSE(gtk_selection_model_is_selected(model, 0));
    // Delete and Forward Delete over the table ask the node.
    auto* keys = controllerOf(gtk_widget_get_parent(renderer.widgetOf(table.get())), GTK_TYPE_EVENT_CONTROLLER_KEY);
    ASSERT_NE(keys, nullptr);
    // The signal's return value is written here. It is TRUE before the "a" key is sent, so FALSE
    // afterwards shows that the handler answered and passed the key on.
    gboolean used = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_BackSpace, 0u, GdkModifierType(0), &used);
    EXPECT_TRUE(used);
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Delete, 0u, GdkModifierType(0), &used);
    EXPECT_EQ(deletes, 2);
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_a, 0u, GdkModifierType(0), &used);
    EXPECT_FALSE(used);
    EXPECT_EQ(deletes, 2);
    // Headers sort; the same header again turns the order round.
    GtkWidget* w = gtk_widget_get_parent(gtk_widget_get_parent(renderer.widgetOf(table.get())));
    // Looks the buttons up anew at each use, so no pointer is kept across a click, whose refresh
    // may change the header.
    auto header = [&] { return widgetsOf(gtk_widget_get_first_child(w), GTK_TYPE_BUTTON); };
    ASSERT_EQ(header().size(), 2u);
    g_signal_emit_by_name(header()[1], "clicked");
    EXPECT_EQ(table->sortColumn, 1);
    EXPECT_TRUE(table->sortAscending);
    g_signal_emit_by_name(header()[1], "clicked");
    EXPECT_FALSE(table->sortAscending);
}

TEST_F(TableTest, CellsThatAreControlsAct) {
    std::vector<bool> pinned{false, true};
    auto table = node(Kind::table);
    table->options = {"Word", "Pinned"};
    table->rowCount = 2;
    table->cell = [&](int row, int column) -> std::shared_ptr<Control> {
        if (column == 0) {
            auto label = std::make_shared<Control>(Kind::label);
            label->text = "w" + std::to_string(row);
            return label;
        }
        auto box = std::make_shared<Control>(Kind::checkbox);
        box->on = pinned[row];
        // `row` is captured by value because the action runs long after the cell was made. The
        // state lives in `pinned` and not in the node, since each call of `cell` makes a new
        // checkbox.
        box->action = [&pinned, row](Control& c) { pinned[row] = c.on; };
        return box;
    };
    show(table);
    auto boxes = widgetsOf(renderer.widgetOf(table.get()), GTK_TYPE_CHECK_BUTTON);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(boxes[1])));
    gtk_check_button_set_active(GTK_CHECK_BUTTON(boxes[0]), TRUE);
    EXPECT_TRUE(pinned[0]);
}

TEST_F(RendererTest, DropTargetsHandOverTheRealPathsOfDroppedFiles) {
    platform::testing::TemporaryFolder folder{"ravo-drop"};
    // The second name has a space in it, so the test would notice a path handed over in the
    // escaped form of a file URI.
    const auto first = folder / "words.txt", second = folder / "more words.scel";
    std::ofstream(first) << "ni\t你\n";
    std::ofstream(second) << "x";
    std::vector<std::filesystem::path> dropped;
    auto target = FileDropView::make(true, [&](std::vector<std::filesystem::path> files) { dropped = std::move(files); });
    target->width = 460;
    target->height = 220;
    target->add(node(Kind::label))->text = "Drop Dictionary Files Here";
    GtkWidget* w = renderer.render(target);
    EXPECT_TRUE(gtk_widget_has_css_class(w, "ravo-well"));
    EXPECT_EQ(labelTexts(w), std::vector<std::string>{"Drop Dictionary Files Here"});
    auto* drop = controllerOf(w, GTK_TYPE_DROP_TARGET);
    ASSERT_NE(drop, nullptr);

    GdkDragAction accepts = GdkDragAction(0);
    g_signal_emit_by_name(drop, "enter", 5.0, 5.0, &accepts);
    EXPECT_EQ(accepts, GDK_ACTION_COPY);
    target->targeted = true;  // as the dragged files arrive
    renderer.refresh();
    EXPECT_TRUE(gtk_widget_has_css_class(w, "ravo-targeted"));
    // Leaving has to clear both the node's flag and the style class, with no refresh from the
    // test.
    g_signal_emit_by_name(drop, "leave");
    EXPECT_FALSE(target->targeted);
    EXPECT_FALSE(gtk_widget_has_css_class(w, "ravo-targeted"));

    GFile* files[] = {g_file_new_for_path(first.c_str()), g_file_new_for_path(second.c_str())};
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GDK_TYPE_FILE_LIST);
    // The value takes over the new list and frees it when it is unset. The test's own references
    // to the two files are separate and are released at the end.
    g_value_take_boxed(&list, gdk_file_list_new_from_array(files, 2));
    gboolean taken = FALSE;
    g_signal_emit_by_name(drop, "drop", &list, 10.0, 10.0, &taken);
    EXPECT_TRUE(taken);
    EXPECT_EQ(dropped, (std::vector<std::filesystem::path>{first, second}));
    g_value_unset(&list);

    // A drop can also carry a single file instead of a list; the handler must then hand over
    // exactly that one path.
    GValue one = G_VALUE_INIT;
    g_value_init(&one, G_TYPE_FILE);
    g_value_set_object(&one, files[1]);
    g_signal_emit_by_name(drop, "drop", &one, 1.0, 1.0, &taken);
    EXPECT_EQ(dropped, std::vector<std::filesystem::path>{second});
    // A target with nowhere to send files refuses the drag and the drop.
    FileDropView::setOnDrop(*target, nullptr);
    g_signal_emit_by_name(drop, "enter", 5.0, 5.0, &accepts);
    EXPECT_EQ(accepts, GdkDragAction(0));
    g_signal_emit_by_name(drop, "drop", &one, 1.0, 1.0, &taken);
    EXPECT_FALSE(taken);
    g_value_unset(&one);
    for (GFile* f : files) g_object_unref(f);
}

}  // namespace
}  // namespace ravo::gtk
