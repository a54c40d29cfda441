/*
 * Checks the building blocks of the panes by themselves: form controls, the table editor, the
 * confirmation dialog and label trimming. A form control is made from a getter and a setter; user
 * actions call the setter, and refresh() reads the getter again. The tests keep the stored value
 * in a local captured by reference, so assigning to it and calling refresh() plays a change made
 * elsewhere. Dialog answers come from a script queued in advance.
 */
#include <gtest/gtest.h>

#include "settings/settings_form.h"
#include "settings/testing/scripted_dialogs.h"

namespace ravo {
namespace {

// blue is kept out of the options below, so the getter can return a value that no option covers.
enum class Shade { red, green, blue };

TEST(SettingsFormTest, ChoiceControlsSelectTheGetterValueOrNothing) {
    SettingsForm form;
    Shade stored = Shade::blue;
    std::vector<Shade> writes;
    Options<Shade> options{{"Red", Shade::red}, {"Green", Shade::green}};
    auto popup = form.makePopup<Shade>(options, [&] { return stored; }, [&](Shade s) { writes.push_back(s); });
    auto segmented = form.addSegmented<Shade>("Shade:", options, [&] { return stored; }, [&](Shade) {});
    // -1 means that nothing is selected; a stored value outside the options must not show as the
    // first one.
    EXPECT_EQ(popup->selected, -1);
    EXPECT_EQ(segmented->selected, -1);
    popup->choose(1);
    EXPECT_EQ(writes, std::vector<Shade>{Shade::green});
    popup->choose(7);  // an index the options do not cover writes nothing
    popup->choose(-1);
    EXPECT_EQ(writes.size(), 1u);
    stored = Shade::red;
    // Nothing follows the captured local by itself; refresh() makes both controls read it again.
    form.refresh();
    EXPECT_EQ(popup->selected, 0);
    EXPECT_EQ(segmented->selected, 0);
    EXPECT_EQ(segmented->accessibleName, "Shade");
}

TEST(SettingsFormTest, RefusedWritesSnapBackAtTheNextRefresh) {
    SettingsForm form;
    bool stored = true;
    auto box = form.makeCheckbox("Keep", [&] { return stored; }, [&](bool) { /* refused */ });
    EXPECT_TRUE(box->on);
    // toggle() flips the box at once, whether or not the setter accepts. Only the refresh brings
    // it back to the stored value.
    box->toggle();
    EXPECT_FALSE(box->on);
    form.refresh();
    EXPECT_TRUE(box->on);
}

TEST(SettingsFormTest, ATextFieldBeingEditedKeepsTheTypedText) {
    SettingsForm form;
    std::string stored = "a b";
    // The setter adds "!", so the text after a refresh tells whether it came from the getter or is
    // still what was typed.
    auto field = form.makeTextField([&] { return stored; }, [&](std::string t) { stored = t + "!"; });
    EXPECT_EQ(field->text, "a b");
    EXPECT_EQ(field->width, 220);
    // While this flag is set, refresh() leaves the text alone, so a change from elsewhere cannot
    // overwrite typing. commitText() below ends the edit, and the next refresh shows the stored
    // text again.
    field->editing = true;
    field->text = "typing";
    stored = "elsewhere";
    form.refresh();
    EXPECT_EQ(field->text, "typing");
    field->commitText("done");
    EXPECT_EQ(stored, "done!");
    form.refresh();
    EXPECT_EQ(field->text, "done!");
}

TEST(SettingsFormTest, RowLabelsNameTheirControlsWithoutColons) {
    SettingsForm form;
    auto field = form.makeTextField([] { return std::string(); }, [](std::string) {});
    form.addRow("Words:", field);
    auto wide = std::make_shared<Control>(Control::Kind::label);
    // The label ends in a full-width colon, three bytes in UTF-8, which has to be dropped as a
    // whole.
    form.addRow("\xE8\xAF\x8D\xEF\xBC\x9A", wide);
    auto box = form.makeCheckbox("Own title", [] { return false; }, [](bool) {});
    form.addRow("Context:", box);
    EXPECT_EQ(field->accessibleName, "Words");
    EXPECT_EQ(wide->accessibleName, "\xE8\xAF\x8D");
    EXPECT_EQ(box->accessibleName, "");  // keeps its own title
    EXPECT_EQ(form.grid->find("Words:"), field.get());
    EXPECT_EQ(form.grid->find("Own title"), box.get());
    EXPECT_FALSE(form.hasRowsAcrossColumns);
    // "Context:" with its 8 characters is the longest label; the width counts the colon.
    EXPECT_EQ(form.widestLabel, 8u);
}

TEST(SettingsFormTest, TableSectionsLabelTheTableAndGapsAreEightPoints) {
    SettingsForm form;
    TableEditor editor(200);
    auto search = std::make_shared<Control>(Control::Kind::searchField);
    form.addGap();
    form.addTable("Words:", search, editor);
    EXPECT_TRUE(form.hasRowsAcrossColumns);
    EXPECT_EQ(editor.table->accessibleName, "Words");
    EXPECT_EQ(search->accessibleName, "Words");
    // The gap and the table section each add one child to the grid, in the order of the calls.
    ASSERT_EQ(form.grid->children.size(), 2u);
    EXPECT_EQ(form.grid->children[0]->height, 8);
    EXPECT_EQ(form.grid->children[1]->kind, Control::Kind::tableSection);
    EXPECT_EQ(form.grid->rowOf(editor.table.get())->kind, Control::Kind::wideRow);
}

TEST(TableEditorTest, DeleteRemovesExactlyWhenTheRemoveButtonCould) {
    TableEditor editor(96);
    int adds = 0, removes = 0;
    editor.onAdd = [&] { ++adds; };
    editor.onRemove = [&] { ++removes; };
    // Segment 0 adds and segment 1 removes. The selection returns to -1 after each press, so the
    // same segment can be pressed again.
    editor.buttons->choose(0);
    editor.buttons->choose(1);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(removes, 1);
    EXPECT_EQ(editor.buttons->selected, -1);  // momentary
    EXPECT_FALSE(editor.deletePressed());       // no selection: the table's own handling
    // The result of deletePressed() says whether the key was consumed. With a row selected it is
    // consumed even while removal is off, and the table does not handle it a second time.
    editor.table->selection = {2};
    editor.setRemoveEnabled(false);
    EXPECT_TRUE(editor.deletePressed());        // consumed, nothing removed
    EXPECT_EQ(removes, 1);
    editor.setRemoveEnabled(true);
    EXPECT_TRUE(editor.deletePressed());
    EXPECT_EQ(removes, 2);
}

TEST(DialogsTest, DestructiveConfirmationRunsOnlyForTheFirstButton) {
    testing::ScriptedDialogs dialogs;
    int runs = 0;
    // Used up in order: the first dialog is answered with "Cancel", the second with "Remove".
    dialogs.answers = {1, 0};
    confirmDestructive(dialogs, "Remove?", "Remove", true, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    confirmDestructive(dialogs, "Remove?", "Remove", false, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    EXPECT_TRUE(dialogs.shown[0].firstIsDestructive);
    // The fourth argument of confirmDestructive() decides this: true for the first call, false for
    // the second.
    EXPECT_TRUE(dialogs.shown[0].asSheet);
    EXPECT_FALSE(dialogs.shown[1].asSheet);
}

TEST(ControlTest, TrimmedLabelsAndDisabledOptions) {
    EXPECT_EQ(trimmedLabel("Words:"), "Words");
    // Colons go from both ends, and a label made of nothing else becomes empty.
    EXPECT_EQ(trimmedLabel(":a:"), "a");
    // The literal is split because a hex escape takes in every hex digit after it: "\x9Ab" would
    // be read as one escape.
    EXPECT_EQ(trimmedLabel("\xEF\xBC\x9A" "b" "\xEF\xBC\x9A"), "b");
    EXPECT_EQ(trimmedLabel("::"), "");
    Control popup(Control::Kind::popup);
    popup.options = {"a", "b"};
    // Runs parallel to options: entry 1 is disabled, so choosing it changes no selection and calls
    // no action.
    popup.optionEnabled = {true, false};
    int acts = 0;
    popup.action = [&](Control&) { ++acts; };
    popup.choose(1);
    EXPECT_EQ(popup.selected, -1);
    EXPECT_EQ(acts, 0);
}

}  // namespace
}  // namespace ravo
