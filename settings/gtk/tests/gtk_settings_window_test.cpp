// The settings window on a display: panes as stack pages chosen through the
// switcher, the remembered pane, closing, sheets, GTK dialogs and file panels,
// and a PNG of every pane for people to look at.

#include <cairo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "settings/gtk/gtk_settings_window.h"
#include "settings/gtk/tests/gtk_test_support.h"
#include "settings/gtk/tests/real_input.h"
#include "settings/panes.h"
#include "settings/testing/settings_fixture.h"

namespace ravo::gtk {
namespace {

using testing::GtkTest;
using testing::labelTexts;
using testing::RealInput;
using testing::widgetsOf;

// Each test drives the controller and looks at the GTK side through `shown`, a bare pointer into
// the presenter that the controller owns. It may be used only while `controller` lives. `fx` is
// declared first because the controller works on its defaults and store, so it must outlive the
// controller.
class SettingsWindowGtk : public GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be tested
        // here or a presenter would be built without a display. TearDown still runs after a skip
        // and then finds `controller` null, which reset() accepts.
        if (IsSkipped()) return;
        auto environment = fx.environment();
        environment.dialogs = nullptr;  // the presenter's own
        environment.thirdPartyNotices = fx.folder.path() / "ThirdPartyNotices.txt";
        auto presenter = std::make_unique<GtkSettingsPresenter>();
        // Taken before the move below, after which `presenter` is empty and the object belongs to
        // the controller.
        shown = presenter.get();
        controller = std::make_unique<SettingsWindowController>(std::move(environment), fx.defaults, true,
                                                                std::move(presenter));
    }
    void TearDown() override {
        // The window goes first, while what GtkTest set up is still in place for it.
        controller.reset();
        GtkTest::TearDown();
    }
    // Shows the window and lets GTK lay it out and draw it.
    void showAndSettle(std::optional<SettingsWindow::Pane> pane = std::nullopt) {
        // With no pane given the choice is left to the controller. The tests also call this a
        // second time to let a sheet or a newly chosen pane come up.
        controller->show(pane);
        fx.loop.runUntilIdle();
        // Until the shown page is drawn and the window's size holds still.
        GtkWidget* window = GTK_WIDGET(shown->window());
        // No height equals -1, so the first pass can never count as still.
        int last = -1, still = 0;
        // Ends after four passes in a row that match the one before, so at least five in all. With
        // 200 passes of 2 ms it waits for about 0.4 s or a little more, then gives up silently and
        // leaves the failure to the caller's checks.
        for (int i = 0; i < 200 && still < 4; ++i) {
            idle();
            GtkWidget* page = gtk_stack_get_visible_child(shown->stack());
            GtkWidget* view = page ? gtk_widget_get_first_child(page) : nullptr;
            const int height = gtk_widget_get_height(window);
            // A page can be the visible child before it has been given any space, so its first
            // child must also be mapped and have a width.
            const bool drawn = view && gtk_widget_get_mapped(view) && gtk_widget_get_width(view) > 0;
            // One changed height, or a page not drawn yet, starts the count again. Heights of 480,
            // 520, 520, 520, 520, 520 give 0, 0, 1, 2, 3, 4.
            still = drawn && height == last ? still + 1 : 0;
            last = height;
            g_usleep(2000);
        }
        idle();
    }
    std::string visiblePage() { return gtk_stack_get_visible_child_name(shown->stack()); }

    ravo::testing::SettingsFixture fx;
    GtkSettingsPresenter* shown = nullptr;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowGtk, TabsChooseThePaneWhichTheWindowRemembers) {
    showAndSettle();
    ASSERT_NE(shown->window(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown->window())));
    const auto& panes = controller->window().visiblePanes();
    // The stack's children are its pages, so walking the siblings counts them. There must be one
    // for each visible pane.
    int pages = 0;
    for (GtkWidget* page = gtk_widget_get_first_child(GTK_WIDGET(shown->stack())); page;
         page = gtk_widget_get_next_sibling(page))
        ++pages;
    EXPECT_EQ(pages, static_cast<int>(panes.size()));
    EXPECT_EQ(visiblePage(), "general");
    EXPECT_EQ(gtk_window_get_focus(shown->window()), nullptr);  // no control starts focused
    EXPECT_STREQ(gtk_window_get_title(shown->window()), "Ravo Settings \xE2\x80\x94 General");
    // The switcher's click: the stack shows another page.
    gtk_stack_set_visible_child_name(shown->stack(), "chinese");
    // No idle turn lies between the stack's change and these checks, so the controller, the stored
    // pane and the title must all follow within the call that switches the page.
    EXPECT_EQ(controller->pane(), SettingsWindow::Pane::chinese);
    EXPECT_EQ(fx.defaults.string("SettingsPane").value_or(""), "chinese");
    EXPECT_STREQ(gtk_window_get_title(shown->window()), "Ravo Settings \xE2\x80\x94 Chinese");
    // A label from the pane itself shows that the page has its content and not only its name.
    auto texts = labelTexts(gtk_stack_get_visible_child(shown->stack()));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Keyboard:"), texts.end());
    // The program asks for a pane.
    showAndSettle(SettingsWindow::Pane::japanese);
    EXPECT_EQ(visiblePage(), "japanese");
    // A control of the pane works in the window: its write reaches the store.
    auto* live = controller->window().root()->find("Use live conversion");
    ASSERT_NE(live, nullptr);
    // The test flips whatever value it finds, so it does not depend on the default of this
    // preference.
    const bool before = fx.store.preferences().liveConversion;
    gtk_check_button_set_active(GTK_CHECK_BUTTON(shown->renderer().widgetOf(live)), !before);
    EXPECT_EQ(fx.store.preferences().liveConversion, !before);
    // A change from outside reaches the widget at the next idle turn.
    fx.store.update([&](Preferences& p) { p.liveConversion = before; });
    // This direction is deferred: the store has changed already, but the check button follows only
    // when the loop turns. Without this line the next check would still see the old state.
    idle();
    EXPECT_EQ(static_cast<bool>(gtk_check_button_get_active(GTK_CHECK_BUTTON(shown->renderer().widgetOf(live)))), before);
}

TEST_F(SettingsWindowGtk, ClosingHidesTheWindowAndTellsTheOwnerLater) {
    showAndSettle();
    int closed = 0;
    controller->onClose = [&] { ++closed; };
    gboolean stopped = FALSE;
    // Emitting the signal by hand does what the window manager's close button does. A TRUE result
    // tells GTK that the request was handled, so its default handler does not destroy the window
    // and it can be shown again below.
    g_signal_emit_by_name(shown->window(), "close-request", &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shown->window())));
    EXPECT_FALSE(controller->isVisible());
    // The owner's callback waits for a turn of the program's loop, so it has not run while the
    // signal is still being handled. It arrives once, on the next runUntilIdle().
    EXPECT_EQ(closed, 0);
    fx.loop.runUntilIdle();
    EXPECT_EQ(closed, 1);
    showAndSettle();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown->window())));
}

TEST_F(SettingsWindowGtk, TheSheetIsAModalWindowOverTheSettings) {
    showAndSettle();
    auto sheet = std::make_shared<Control>(Control::Kind::stack);
    sheet->vertical = true;
    sheet->title = "Add Word";
    auto label = sheet->add(std::make_shared<Control>(Control::Kind::label));
    label->text = "Word:";
    // The action is what ends the sheet. The presenter runs it when the sheet's window is asked to
    // close, so a sheet whose action did nothing would stay up.
    sheet->action = [this](Control&) { controller->window().endSheet(); };
    ASSERT_TRUE(controller->window().beginSheet(sheet));
    showAndSettle();
    ASSERT_NE(shown->sheetWindow(), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(shown->sheetWindow()));
    EXPECT_EQ(gtk_window_get_transient_for(shown->sheetWindow()), shown->window());
    EXPECT_EQ(labelTexts(GTK_WIDGET(shown->sheetWindow())).back(), "Word:");
    // Closing it from the window manager dismisses it through its action.
    gboolean stopped = FALSE;
    g_signal_emit_by_name(shown->sheetWindow(), "close-request", &stopped);
    // Both sides are checked straight after the signal: the window's model has no sheet left and
    // the presenter has dropped its GTK window, with no loop turn needed.
    EXPECT_EQ(controller->window().sheet(), nullptr);
    EXPECT_EQ(shown->sheetWindow(), nullptr);
}

TEST_F(SettingsWindowGtk, ReturnAndEscapePressTheSheetsButtonsAndFieldsCanActOnEveryEdit) {
    showAndSettle();
    std::vector<std::string> acts;
    auto sheet = std::make_shared<Control>(Control::Kind::stack);
    sheet->vertical = true;
    auto field = sheet->add(std::make_shared<Control>(Control::Kind::textField));
    // A continuous field runs its action on every edit and not only when it is left or Return is
    // pressed, so setting the text below is enough to record "field ok".
    field->continuous = true;
    field->action = [&](Control& c) { acts.push_back("field " + c.text); };
    auto cancel = sheet->add(std::make_shared<Control>(Control::Kind::button, "Cancel"));
    cancel->keyEquivalent = "escape";
    cancel->action = [&](Control&) { acts.push_back("cancel"); };
    auto add = sheet->add(std::make_shared<Control>(Control::Kind::button, "Add"));
    add->keyEquivalent = "return";
    add->action = [&](Control&) { acts.push_back("add"); };
    ASSERT_TRUE(controller->window().beginSheet(sheet));
    showAndSettle();
    ASSERT_NE(shown->sheetWindow(), nullptr);
    GtkWidget* entry = shown->renderer().widgetOf(field.get());
    gtk_editable_set_text(GTK_EDITABLE(entry), "ok");
    EXPECT_EQ(acts, std::vector<std::string>{"field ok"});
    // Return in the field: the field, then the default button.
    EXPECT_EQ(gtk_window_get_default_widget(shown->sheetWindow()), shown->renderer().widgetOf(add.get()));
    // A GtkEntry holds an inner GtkText that takes the keys and emits "activate", so Return is
    // imitated on that inner widget.
    GtkWidget* text = widgetsOf(entry, GTK_TYPE_TEXT).front();
    g_signal_emit_by_name(text, "activate");
    // An activated button shows itself pressed for a moment before it clicks.
    for (int i = 0; i < 100 && acts.size() < 3; ++i) {
        // Waits until the third act is recorded, or for about half a second, since the button's
        // click comes from a timer.
        idle();
        g_usleep(5000);
    }
    // The first "field ok" is from the edit, the second from Return in the field, and "add" from
    // the default button. The order matters: the field must report its text before the button acts
    // on it.
    EXPECT_EQ(acts, (std::vector<std::string>{"field ok", "field ok", "add"}));
    // Escape: the cancel button's shortcut.
    auto* keys = GTK_SHORTCUT_CONTROLLER(
        testing::controllerOf(shown->renderer().widgetOf(cancel.get()), GTK_TYPE_SHORTCUT_CONTROLLER));
    ASSERT_NE(keys, nullptr);
    // The list gives out a new reference to the shortcut, which is released below after its action
    // has run.
    auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(G_LIST_MODEL(keys), 0));
    gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                 shown->renderer().widgetOf(cancel.get()), nullptr);
    g_object_unref(shortcut);
    EXPECT_EQ(acts.back(), "cancel");
    // The Cancel action of this test only records its name, so the sheet is still open here and
    // has to be ended by hand.
    controller->window().endSheet();
}

// Typed and left as a person leaves a field: by Tab, or by a click on another
// tab. The words typed are stored either way, and GTK warns of nothing.
TEST_F(SettingsWindowGtk, AFieldKeepsWhatWasTypedWhenLeftByTabOrByAClickOnAnotherTab) {
    showAndSettle(SettingsWindow::Pane::general);
    // Keys go to the window that has the keyboard focus, so this comes before anything is typed.
    RealInput::focus(shown->window());
    auto* field = controller->window().root()->find("Always type as English:");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->kind, Control::Kind::textField);
    GtkWidget* entry = shown->renderer().widgetOf(field);
    RealInput::click(entry);
    // The focus sits on the entry's inner GtkText and not on the entry itself.
    ASSERT_TRUE(gtk_widget_has_focus(widgetsOf(entry, GTK_TYPE_TEXT).front()));
    RealInput::type("ok, lol");
    EXPECT_TRUE(fx.store.preferences().latinAllowList.empty());  // not before the field is left
    RealInput::key(XK_Tab);
    // Leaving the field splits the text into words at the comma and space, and the field then
    // shows the list as it was stored: "ok, lol" becomes "ok" and "lol", shown as "ok lol".
    EXPECT_EQ(fx.store.preferences().latinAllowList, (std::vector<std::string>{"ok", "lol"}));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "ok lol");

    RealInput::click(entry);
    // The click may put the caret anywhere in the text. End moves it behind "lol", so that " brb"
    // is added as a third word and does not split another one.
    RealInput::key(XK_End);
    RealInput::type(" brb");
    // The switcher's button of the Chinese pane.
    GtkWidget* switcher = widgetsOf(gtk_window_get_titlebar(shown->window()), GTK_TYPE_STACK_SWITCHER).front();
    const auto& panes = controller->window().visiblePanes();
    // The switcher has one button for each page in the order of the visible panes, so a pane's
    // index is also its button's. If the pane were not visible the index would equal the number of
    // panes, and the size check below would stop the test unless there were more buttons than
    // panes.
    const auto at = std::find(panes.begin(), panes.end(), SettingsWindow::Pane::chinese) - panes.begin();
    auto buttons = widgetsOf(switcher, GTK_TYPE_TOGGLE_BUTTON);
    ASSERT_GT(static_cast<std::ptrdiff_t>(buttons.size()), at);
    RealInput::click(buttons[static_cast<std::size_t>(at)]);
    EXPECT_EQ(visiblePage(), "chinese");
    EXPECT_EQ(controller->pane(), SettingsWindow::Pane::chinese);
    // The click moves the focus out of the entry, and the third word must be stored although the
    // page that holds the entry is no longer the visible one.
    EXPECT_EQ(fx.store.preferences().latinAllowList, (std::vector<std::string>{"ok", "lol", "brb"}));
}

// Escape in a sheet presses its Cancel button: the sheet goes, and nothing of
// it is touched after it went.
TEST_F(SettingsWindowGtk, EscapeClosesTheAddWordSheet) {
    showAndSettle();
    controller->showAddWord(WordDraft{"\xE5\x8C\x97\xE4\xBA\xAC", "beijing", InputMode::chinese});
    showAndSettle();
    ASSERT_NE(shown->sheetWindow(), nullptr);
    RealInput::focus(shown->sheetWindow());
    RealInput::key(XK_Escape);
    // Two loops have to turn: the fixture's own for work the controller put off, then GLib's for
    // what GTK still has to do.
    fx.loop.runUntilIdle();
    idle();
    EXPECT_EQ(controller->window().sheet(), nullptr);
    EXPECT_EQ(shown->sheetWindow(), nullptr);
    EXPECT_TRUE(fx.store.preferences().latinAllowList.empty());
    // The window works on: another sheet opens.
    controller->showAddWord(std::nullopt);
    showAndSettle();
    EXPECT_NE(shown->sheetWindow(), nullptr);
    RealInput::focus(shown->sheetWindow());
    RealInput::key(XK_Escape);
    fx.loop.runUntilIdle();
    idle();
    EXPECT_EQ(shown->sheetWindow(), nullptr);
}

TEST_F(SettingsWindowGtk, SheetsEndWhenTheWindowManagerClosesThem) {
    showAndSettle();
    // This sheet has neither a title nor any content. Closing must work all the same, because it
    // depends on the action alone.
    auto sheet = std::make_shared<Control>(Control::Kind::stack);
    sheet->action = [this](Control&) { controller->window().endSheet(); };
    ASSERT_TRUE(controller->window().beginSheet(sheet));
    showAndSettle();
    gboolean stopped = FALSE;
    g_signal_emit_by_name(shown->sheetWindow(), "close-request", &stopped);
    EXPECT_EQ(controller->window().sheet(), nullptr);
    EXPECT_EQ(shown->sheetWindow(), nullptr);
}

TEST_F(SettingsWindowGtk, AlertsAnswerWithTheChosenButtonAndNothingWhenClosed) {
    showAndSettle();
    auto& dialogs = shown->gtkDialogs();
    std::vector<int> answers;
    confirmDestructive(dialogs, "Remove \xE2\x80\x9Crime-ice\xE2\x80\x9D?", "Remove", true,
                       [&] { answers.push_back(0); });
    GtkWidget* alert = dialogs.openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), shown->window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(alert)));
    auto buttons = widgetsOf(alert, GTK_TYPE_BUTTON);
    ASSERT_GE(buttons.size(), 2u);
    // One and the same button must carry both the style class and the label. The label is read
    // only after the class matches, so a plain button without a label, for which GTK returns null,
    // is never made into a string.
    bool destructive = false;
    for (GtkWidget* b : buttons)
        destructive = destructive || (gtk_widget_has_css_class(b, "destructive-action") &&
                                      std::string(gtk_button_get_label(GTK_BUTTON(b))) == "Remove");
    EXPECT_TRUE(destructive);
    // Response 0 stands for the alert's first button, here "Remove". The answer comes within this
    // call, and the alert is no longer open afterwards.
    gtk_dialog_response(GTK_DIALOG(alert), 0);
    EXPECT_EQ(answers, std::vector<int>{0});
    EXPECT_EQ(dialogs.openAlert(), nullptr);

    int answered = 0;
    dialogs.present({Alert::Style::informational, "Ravo restarts to change its language.", {"Restart Now", "Later"},
                     false, false},
                    [&](int) { ++answered; });
    ASSERT_NE(dialogs.openAlert(), nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs.openAlert())), nullptr);  // not a sheet
    // GTK sends this response when a dialog is closed without a button. It is no button's index,
    // so the handler must not be called at all.
    gtk_dialog_response(GTK_DIALOG(dialogs.openAlert()), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(answered, 0);
}

TEST_F(SettingsWindowGtk, FilePanelsGiveTheChosenPathsAndNothingOnCancel) {
    showAndSettle();
    auto& dialogs = shown->gtkDialogs();
    const auto file = fx.folder / "Ravo Settings.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before the panel is opened.
    std::ofstream(file) << "{}";
    std::vector<std::filesystem::path> chosen;
    FilePanel save;
    save.kind = FilePanel::Kind::save;
    save.allowedTypes = {"json"};
    save.directory = fx.folder.path();
    save.proposedName = "Ravo Settings";
    save.asSheet = true;
    dialogs.runPanel(save, [&](std::vector<std::filesystem::path> paths) { chosen = std::move(paths); });
    GtkNativeDialog* panel = dialogs.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(panel)), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(gtk_native_dialog_get_transient_for(panel), shown->window());
    // The proposed name has no extension; the panel adds it from the allowed type, so "Ravo
    // Settings" with "json" becomes "Ravo Settings.json".
    EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(panel)), "Ravo Settings.json");
    idle();
    GFile* target = g_file_new_for_path(file.c_str());
    gtk_file_chooser_set_file(GTK_FILE_CHOOSER(panel), target, nullptr);
    g_object_unref(target);
    // Nobody is there to press the panel's button, so its response is emitted directly. The
    // callback runs within the emission and has filled `chosen` when it returns.
    g_signal_emit_by_name(panel, "response", GTK_RESPONSE_ACCEPT);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].filename(), file.filename());
    EXPECT_EQ(dialogs.openPanel(), nullptr);

    // Emptied so that the last check of this test can tell a callback that brought paths from a
    // cancelled panel.
    chosen.clear();
    FilePanel open;
    open.multiple = true;
    open.shortcuts = {fx.folder.path()};  // as the user's applications folder is offered
    dialogs.runPanel(open, [&](std::vector<std::filesystem::path> paths) { chosen = std::move(paths); });
    ASSERT_NE(dialogs.openPanel(), nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialogs.openPanel())));
    // The caller owns this list, each item taken from it and each path string, which is why all
    // three are released here.
    GListModel* shortcuts = gtk_file_chooser_get_shortcut_folders(GTK_FILE_CHOOSER(dialogs.openPanel()));
    std::vector<std::string> offered;
    for (guint i = 0; i < g_list_model_get_n_items(shortcuts); ++i) {
        GFile* folder = G_FILE(g_list_model_get_item(shortcuts, i));
        char* path = g_file_get_path(folder);
        offered.emplace_back(path ? path : "");
        g_free(path);
        g_object_unref(folder);
    }
    g_object_unref(shortcuts);
    // Searches for the folder instead of comparing whole lists, so the chooser may offer others
    // beside it.
    EXPECT_NE(std::find(offered.begin(), offered.end(), fx.folder.path().string()), offered.end());
    g_signal_emit_by_name(dialogs.openPanel(), "response", GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(chosen.empty());
}

// In the program the settings window lives on the program's own loop, which
// gives GLib its turns while the window is there.
TEST(SettingsWindowPump, TheProgramsLoopRunsGLibWhileTheWindowLives) {
    // This test does not use the fixture class above, so it has to look for a display itself.
    if (!displayAvailable()) GTEST_SKIP() << "no X display: run the GTK tests under xvfb-run";
    ravo::testing::SettingsFixture fx;
    auto environment = fx.environment();
    environment.dialogs = nullptr;
    // Unlike the fixture, this passes the program's loop to the presenter, which is what makes
    // that loop give GLib its turns.
    auto controller = std::make_unique<SettingsWindowController>(
        std::move(environment), fx.defaults, true, std::make_unique<GtkSettingsPresenter>(&fx.loop));
    controller->show(std::nullopt);
    int ran = 0;
    // The source removes itself after one run, so a count of 1 means that GLib had a turn. The
    // lambda captures nothing, as a C callback requires, and reaches the counter through `data`.
    g_idle_add([](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_REMOVE;
    }, &ran);
    fx.loop.advance(GtkSettingsPresenter::pumpInterval);
    EXPECT_EQ(ran, 1);
    // Once the window is gone, so are the turns.
    controller.reset();
    // Added after the controller is gone. If the pump were still at work, ten intervals would run
    // it and the count would be 2.
    g_idle_add([](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_REMOVE;
    }, &ran);
    fx.loop.advance(10 * GtkSettingsPresenter::pumpInterval);
    EXPECT_EQ(ran, 1);
    // Runs what is left in GLib's default context, the second source included. It holds a pointer
    // to the local `ran` and must not stay queued after this function returns. The count is not
    // checked any more, so this last increment does no harm.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Draws the whole window into a PNG; false when the picture is blank.
bool writePicture(GtkWidget* widget, const std::filesystem::path& file) {
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return false;
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    // Frees the snapshot as well. The node is null when the widget drew nothing, hence the two
    // tests for it below.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // A new surface is transparent. White beneath the drawing keeps parts the window does not
    // cover from counting as ink, since a clear pixel is all zero and would look dark.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (node) gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::set<std::uint32_t> colours;
    std::size_t inked = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are `stride` bytes apart, which may be more than width * 4, so the row offset
            // must come from the stride.
            auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            colours.insert(pixel);
            // The low byte of an ARGB32 pixel is blue. White has 255 there and is not counted,
            // black has 0 and is; the limit is 192.
            if ((pixel & 0xFF) < 0xC0) ++inked;  // darker than the background: text, outlines, controls
        }
    // The picture is written before the verdict, so a window judged blank can still be looked at.
    std::filesystem::create_directories(file.parent_path());
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (node) gsk_render_node_unref(node);
    g_object_unref(paintable);
    // Asks for at least nine colours and for more than one dark pixel in 500. A window of 800 by
    // 600 has 480000 pixels and needs more than 960 dark ones.
    return colours.size() > 8 && inked > static_cast<std::size_t>(width * height) / 500;
}

TEST_F(SettingsWindowGtk, EveryPaneIsDrawnToAPictureForPeopleToLookAt) {
    const std::filesystem::path folder = RAVO_SETTINGS_PNG_DIR;
    for (auto pane : controller->window().visiblePanes()) {
        showAndSettle(pane);
        // Stops the test here so that a picture of one pane is never saved under the name of
        // another.
        ASSERT_EQ(visiblePage(), SettingsWindow::rawValue(pane));
        const auto file = folder / (std::string(SettingsWindow::rawValue(pane)) + ".png");
        EXPECT_TRUE(writePicture(GTK_WIDGET(shown->window()), file)) << file;
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

// A program typed by name under "Never learn in" joins the list from the window.
TEST_F(SettingsWindowGtk, NeverLearnTakesAProgramTypedByName) {
    showAndSettle(SettingsWindow::Pane::learning);
    auto& pane = static_cast<LearningPane&>(controller->window().pane(SettingsWindow::Pane::learning));
    GtkWidget* field = shown->renderer().widgetOf(pane.programField.get());
    GtkWidget* add = shown->renderer().widgetOf(pane.addProgramButton.get());
    ASSERT_NE(field, nullptr);
    ASSERT_NE(add, nullptr);
    // The button stays off while the field is empty. It must come on with the text and go off
    // again once adding the program has cleared the field.
    EXPECT_FALSE(gtk_widget_get_sensitive(add));
    // The control's widget may be the editable itself or a container round an entry, and the text
    // has to be set on the editable one.
    GtkWidget* entry = GTK_IS_EDITABLE(field) ? field : widgetsOf(field, GTK_TYPE_ENTRY).front();
    gtk_editable_set_text(GTK_EDITABLE(entry), "xterm");
    idle();
    EXPECT_TRUE(gtk_widget_get_sensitive(add));
    g_signal_emit_by_name(add, "clicked");
    fx.loop.runUntilIdle();
    idle();
    EXPECT_EQ(fx.store.preferences().noLearnApps.back(), "xterm");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
    EXPECT_FALSE(gtk_widget_get_sensitive(add));
}

// The acknowledgements, when nothing on the desktop opens them, in a window of
// their own: a read-only text in a scrolled view, over the settings window.
TEST_F(SettingsWindowGtk, AcknowledgementsNothingOpensShowInAWindowOfTheirOwn) {
    // A copyright file in another encoding keeps what it can.
    ravo::testing::writeFileFor(fx.folder.path() / "ThirdPartyNotices.txt", "mecab-ipadic\nIPA \xFF licence\n");
    fx.workspace.opens = false;
    showAndSettle(SettingsWindow::Pane::advanced);
    auto& dialogs = shown->gtkDialogs();
    Control* show = controller->window().root()->find("Show");
    ASSERT_NE(show, nullptr);
    show->click();
    fx.loop.runUntilIdle();
    idle();
    GtkWindow* window = dialogs.textWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(window), "Acknowledgements");
    EXPECT_EQ(gtk_window_get_transient_for(window), shown->window());
    auto views = widgetsOf(GTK_WIDGET(window), GTK_TYPE_TEXT_VIEW);
    ASSERT_EQ(views.size(), 1u);
    // The view may sit directly in the scrolled window or one container deeper.
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(gtk_widget_get_parent(views[0])) ||
                GTK_IS_SCROLLED_WINDOW(gtk_widget_get_parent(gtk_widget_get_parent(views[0]))));
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(views[0])));
    // Reads the buffer anew on each call, because the same view is given another text later in the
    // test.
    auto text = [&] {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(views[0]));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        char* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string out = chars;
        g_free(chars);
        return out;
    };
    EXPECT_TRUE(text().starts_with("mecab-ipadic\nIPA "));
    EXPECT_TRUE(text().ends_with(" licence\n"));
    // Shown again, the same window takes the text; closed, it is gone.
    dialogs.showText("Acknowledgements", "second\n");
    // The pointer is the same as before, so the open window was given the new text and no second
    // one was made.
    EXPECT_EQ(dialogs.textWindow(), window);
    EXPECT_EQ(text(), "second\n");
    gtk_window_close(window);
    idle();
    EXPECT_EQ(dialogs.textWindow(), nullptr);
    // When the desktop opens the file, no window comes up.
    fx.workspace.opens = true;
    show->click();
    fx.loop.runUntilIdle();
    idle();
    EXPECT_EQ(dialogs.textWindow(), nullptr);
}

// The box round what a person sees in a window: its labels, fields and
// buttons, in the coordinates of the window's content; and its last button.
struct Layout {
    int width = 0, height = 0;  // the window's content
    // The edges start turned inside out, so the first widget measured sets all four.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    graphene_rect_t lastButton{};
};
// Measures each mapped label, entry, button, text view and image against the window's child, which
// leaves the title bar out. The four edges grow to enclose them all. With no button found,
// `lastButton` stays zero.
Layout layoutOf(GtkWindow* window) {
    GtkWidget* content = gtk_window_get_child(window);
    Layout l;
    l.width = gtk_widget_get_width(content);
    l.height = gtk_widget_get_height(content);
    double lastRight = -1, lastBottom = -1;
    for (GType type : {GTK_TYPE_LABEL, GTK_TYPE_ENTRY, GTK_TYPE_BUTTON, GTK_TYPE_TEXT_VIEW, GTK_TYPE_IMAGE})
        for (GtkWidget* w : widgetsOf(content, type)) {
            graphene_rect_t r;
            // Widgets that are hidden, cannot be placed in the content or have no width take no
            // room a person could see, and would distort the box.
            if (!gtk_widget_get_mapped(w) || !gtk_widget_compute_bounds(w, content, &r) || r.size.width <= 0) continue;
            l.left = std::min<double>(l.left, r.origin.x);
            l.top = std::min<double>(l.top, r.origin.y);
            l.right = std::max<double>(l.right, r.origin.x + r.size.width);
            l.bottom = std::max<double>(l.bottom, r.origin.y + r.size.height);
            // The last button is the one that reaches lowest, and among those level with it the
            // one furthest right. With Cancel ending at x 200 and Add at x 288 in the same row, it
            // is Add.
            if (type == GTK_TYPE_BUTTON && (r.origin.y + r.size.height > lastBottom ||
                                            (r.origin.y + r.size.height == lastBottom && r.origin.x + r.size.width > lastRight))) {
                lastBottom = r.origin.y + r.size.height;
                lastRight = r.origin.x + r.size.width;
                l.lastButton = r;
            }
        }
    return l;
}

// Sheets and alerts keep GNOME's margins, 12 px round what they show, with
// their actions at the bottom right; each is drawn for people to look at.
TEST_F(SettingsWindowGtk, SheetsAndAlertsKeepTheirMarginsWithTheActionsBottomRight) {
    const std::filesystem::path folder = RAVO_SETTINGS_PNG_DIR;
    showAndSettle();
    // The same wait as in showAndSettle, for a window that has no stack of pages: being mapped
    // takes the place of the drawn page.
    auto settle = [&](GtkWindow* window) {
        for (int i = 0, still = 0, last = -1; i < 200 && still < 4; ++i) {
            idle();
            const int height = gtk_widget_get_height(GTK_WIDGET(window));
            still = gtk_widget_get_mapped(GTK_WIDGET(window)) && height == last ? still + 1 : 0;
            last = height;
            g_usleep(2000);
        }
        idle();
    };
    // ASSERT_NE in a lambda returns from the lambda only. Settling comes before measuring, because
    // sizes read earlier may still change.
    auto check = [&](GtkWindow* window, const std::string& name) {
        ASSERT_NE(window, nullptr) << name;
        settle(window);
        EXPECT_TRUE(writePicture(GTK_WIDGET(window), folder / (name + ".png"))) << name;
        const auto l = layoutOf(window);
        EXPECT_GE(l.left, 12) << name;
        EXPECT_GE(l.top, 12) << name;
        EXPECT_LE(l.right, l.width - 12) << name;
        EXPECT_LE(l.bottom, l.height - 12) << name;
        // The last action ends the window's last row, 12 px from its right and bottom edges.
        EXPECT_NEAR(l.lastButton.origin.x + l.lastButton.size.width, l.width - 12, 1) << name;
        // The tolerance of 1 px allows for rounding, though only inwards, as the box check above
        // already forbids going further out. With content 200 px high the button must end between
        // 187 and 188.
        EXPECT_NEAR(l.lastButton.origin.y + l.lastButton.size.height, l.height - 12, 1) << name;
    };

    controller->showAddWord(WordDraft{"\xE5\x8C\x97\xE4\xBA\xAC", "beijing", InputMode::chinese});
    showAndSettle();
    check(shown->sheetWindow(), "sheet-add-word");
    // Only one sheet is wanted at a time, so this one is ended and both loops are run before the
    // next begins.
    controller->window().endSheet();
    fx.loop.runUntilIdle();
    idle();

    auto model = fx.makeModel();
    auto import = ImportSheet::make(model, [](std::int64_t) {});
    ASSERT_TRUE(controller->window().beginSheet(import->view, std::nullopt, import));
    showAndSettle();
    check(shown->sheetWindow(), "sheet-import");
    controller->window().endSheet();
    fx.loop.runUntilIdle();
    idle();

    auto& dialogs = shown->gtkDialogs();
    confirmDestructive(dialogs, "Reset all settings to their defaults?", "Reset", true, [] {});
    check(GTK_WINDOW(dialogs.openAlert()), "alert-reset");
    // Closed without an answer, so nothing is confirmed, and the next openAlert() finds the
    // language alert and not this one.
    gtk_dialog_response(GTK_DIALOG(dialogs.openAlert()), GTK_RESPONSE_DELETE_EVENT);
    dialogs.present({Alert::Style::informational, "Ravo restarts to change its language.", {"Restart Now", "Later"},
                     false, false},
                    [](int) {});
    check(GTK_WINDOW(dialogs.openAlert()), "alert-language");
    gtk_dialog_response(GTK_DIALOG(dialogs.openAlert()), GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace
}  // namespace ravo::gtk
