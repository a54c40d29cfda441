/*
 * Drives a text client wrapper over an in-memory text buffer and checks the exact calls that reach
 * the buffer, as well as the text, ranges and rectangles that come back. The buffer writes a line
 * to `calls` for an insertion or a marked text change, so an empty list proves that the client was
 * left alone. Strings with an emoji tell character counts from UTF-16 units, since it is one
 * character but two units. The last test covers the translation of key events separately.
 */
#include <gtest/gtest.h>

#include "frontend/ravo_input_controller.h"
#include "frontend/text_input_client.h"
#include "platform/input_method/text_buffer.h"

namespace ravo {
namespace {

using Role = CompositionSegment::Role;
using platform::Range;

// A controller whose mark attributes name the style, so the runs show which was asked.
class StyleController final : public platform::InputController {
public:
    bool handleEvent(const platform::Event*, const std::shared_ptr<platform::ClientText>&) override { return false; }
    void activateServer(const std::shared_ptr<platform::ClientText>&) override {}
    void deactivateServer(const std::shared_ptr<platform::ClientText>&) override {}
    void commitComposition(const std::shared_ptr<platform::ClientText>&) override {}
    void inputControllerWillClose() override {}
    std::shared_ptr<platform::Menu> menu() override { return nullptr; }
    void performMenuAction(const platform::MenuSender&) override {}
    // The number arrives in the log as "style=N", which lets a test read the segment's role from
    // the call.
    platform::Attributes markAttributes(int style, Range) const override { return {{"style", std::to_string(style)}}; }
};

class TextInputClientTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::TextBuffer> buffer = std::make_shared<platform::TextBuffer>();
    std::shared_ptr<StyleController> controller = std::make_shared<StyleController>();
    std::vector<std::string> calls;
    std::unique_ptr<TextInputClient> client;

    void SetUp() override {
        buffer->bundle = "com.example.editor";
        buffer->log = [this](const std::string& line) { calls.push_back(line); };
        make();
    }
    // The wrapper reads the bundle identifier once, in its constructor, so a test that changes
    // `buffer->bundle` has to call this again.
    void make() { client = std::make_unique<TextInputClient>(buffer, controller); }
};

TEST_F(TextInputClientTest, MarkedTextCarriesOneStyledRunPerSegmentAndTheCaretInUTF16) {
    client->setMarkedText({{"a", Role::input}, {"b", Role::converted}}, 1);
    ASSERT_EQ(calls.size(), 1u);
    // The style is the role's value plus 3: input gives 3 and converted gives 4. Each run is
    // (start, length), and the caret is an empty selection at unit 1.
    EXPECT_EQ(calls[0], "setMarkedText \"ab\" selection (1,0) (0,1) style=3 (1,1) style=4");
    // Equal segments and caret again: the client is told nothing.
    client->setMarkedText({{"a", Role::input}, {"b", Role::converted}}, 1);
    EXPECT_EQ(calls.size(), 1u);
    // A caret after a two-unit emoji sits at unit 2.
    client->setMarkedText({{"😀x", Role::focused}}, 1);
    EXPECT_EQ(calls.back(), "setMarkedText \"😀x\" selection (2,0) (0,3) style=5");
    // A caret past the end takes all of the text.
    client->setMarkedText({{"😀x", Role::focused}}, 9);
    EXPECT_EQ(calls.back(), "setMarkedText \"😀x\" selection (3,0) (0,3) style=5");
}

TEST_F(TextInputClientTest, ASegmentGetsNoAttributesOnceTheControllerIsGone) {
    // The wrapper holds the controller weakly, so this reset destroys it. The text must still be
    // sent, only without runs.
    controller.reset();
    client->setMarkedText({{"a", Role::input}}, 1);
    EXPECT_EQ(calls.back(), "setMarkedText \"a\" selection (1,0)");
}

TEST_F(TextInputClientTest, ClearingAfterTheUserSelectedTextLeavesTheSelection) {
    client->setMarkedText({{"ni", Role::input}}, 2);
    // The client dropped its marked text and the user selected three units.
    buffer->setText("abc");
    buffer->select({0, 3});
    calls.clear();
    // The wrapper still has "ni" on record here. Sending an empty marked text would replace the
    // selected "abc", so it may only forget its record.
    client->setMarkedText({}, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(client->marked());
    EXPECT_EQ(buffer->selectedRange(), (Range{0, 3}));
    // Nothing marked: clearing again does nothing either.
    client->setMarkedText({}, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TextInputClientTest, ClearingMarkedTextTellsTheClient) {
    client->setMarkedText({{"ni", Role::input}}, 2);
    client->setMarkedText({}, 0);
    // Unlike the case above, the buffer still has its marked range, so the clearing has to be
    // sent.
    EXPECT_EQ(calls.back(), "setMarkedText \"\" selection (0,0)");
    EXPECT_EQ(buffer->text(), "");
}

TEST_F(TextInputClientTest, InsertionIntoAlacrittyGoesThroughMarkedTextFirst) {
    struct Case {
        const char* bundle;
        std::vector<std::string> calls;
    } cases[] = {
        {"org.alacritty", {"setMarkedText \"你\" selection (1,0)", "insertText \"你\" replacing none"}},
        {"com.example.editor", {"insertText \"你\" replacing none"}},
    };
    for (const auto& c : cases) {
        buffer->bundle = c.bundle;
        make();
        calls.clear();
        client->insertText("你");
        EXPECT_EQ(calls, c.calls) << c.bundle;
    }
    // With marked text shown, Alacritty gets the insertion alone.
    buffer->bundle = "org.alacritty";
    make();
    // Text is now on record as marked, which makes the preliminary marked text needless for the
    // insertion that follows.
    client->setMarkedText({{"ni", Role::input}}, 2);
    calls.clear();
    client->insertText("你");
    EXPECT_EQ(calls, (std::vector<std::string>{"insertText \"你\" replacing none"}));
}

TEST_F(TextInputClientTest, TextAroundTheCaretAndDeletion) {
    buffer->setText("abc");
    // Asking for more characters than there are gives what is there; it is not a failure.
    EXPECT_EQ(client->textBefore(5), "abc");
    buffer->moveCaret(0);
    EXPECT_EQ(client->textBefore(5), "");
    // Two characters may take four units, so the read is clamped to the three present and "abc" is
    // then cut to "ab".
    EXPECT_EQ(client->textAfter(2), "ab");
    buffer->setText("x😀");
    // The caret is at unit 3, so one character reads back two units to unit 1 and finds the whole
    // emoji.
    EXPECT_EQ(client->textBefore(1), "😀");
    // Two characters asked, one there: nothing deleted.
    buffer->setText("a");
    EXPECT_FALSE(client->deleteBefore(2));
    EXPECT_EQ(buffer->text(), "a");
    buffer->setText("ab😀");
    EXPECT_TRUE(client->deleteBefore(1));
    EXPECT_EQ(buffer->text(), "ab");
    // The caret was at unit 4 and the emoji takes two units, so the range replaced starts at 2
    // with length 2.
    EXPECT_EQ(calls.back(), "insertText \"\" replacing (2,2)");
    // An empty selection answers nullopt, not an empty string.
    EXPECT_FALSE(client->selectedText());
    buffer->select({0, 2});
    EXPECT_EQ(client->selectedText(), "ab");
}

TEST_F(TextInputClientTest, TheCaretRectangleIsAskedOncePerCharacterOfTheSameMarkedText) {
    buffer->setText("xy");
    client->setMarkedText({{"ni", Role::input}}, 2);
    const auto first = client->caretRect(1);
    EXPECT_EQ(client->caretRect(1), first);
    EXPECT_EQ(buffer->rectQueries, 1);
    // New marked text drops the cached rectangle.
    client->setMarkedText({{"nih", Role::input}}, 3);
    client->caretRect(1);
    EXPECT_EQ(buffer->rectQueries, 2);
    // A client that fills in nothing at an index is asked again at 0.
    buffer->reportsCaretRect = false;
    EXPECT_TRUE(client->caretRect(2).isZero());
    // Index 2 and then index 0 were asked, which takes the count from 2 to 4.
    EXPECT_EQ(buffer->rectQueries, 4);
}

TEST(KeyEventTranslation, ModifiersAndCharacters) {
    namespace F = platform::ModifierFlag;
    EXPECT_EQ(keyModifiers(F::option | F::command), (KeyModifiers{KeyModifiers::option, KeyModifiers::command}));
    // Bits that map to none of the modifiers are dropped.
    EXPECT_EQ(keyModifiers(0x1 | 0x100), KeyModifiers{});
    platform::Event e;
    e.keyCode = 0;
    auto k = makeKeyInput(e, false);
    EXPECT_EQ(k.characters, "");
    EXPECT_EQ(k.charactersIgnoringModifiers, "");
    e.characters = "A";
    k = makeKeyInput(e, true);
    // Without a value of its own, this field falls back to `characters`; the assertion further
    // down shows that its own value wins when set.
    EXPECT_EQ(k.charactersIgnoringModifiers, "A");
    EXPECT_TRUE(k.isJISKeyboard);
    e.charactersIgnoringModifiers = "a";
    EXPECT_EQ(makeKeyInput(e, false).charactersIgnoringModifiers, "a");
}

}  // namespace
}  // namespace ravo
