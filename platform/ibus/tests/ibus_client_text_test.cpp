// The client text kept over an IBus context: the client's report in scalars
// read as UTF-16 ranges, the preedit placed at the caret, the caret rectangle
// turned to the desktop's coordinates and segment styles as IBus attributes.
// No engine: nothing is sent, only the picture is checked.

#include <gtest/gtest.h>

#include "platform/ibus/ibus_client_text.h"

namespace platform::ibus {
namespace {

IBusClientText client(double screenHeight = 800) { return IBusClientText(nullptr, [=] { return screenHeight; }); }

TEST(IBusClientText, TheReportCountsScalarsTheRangesUTF16Units) {
    auto text = client();
    EXPECT_FALSE(text.attributedSubstring({0, 1}));  // nothing reported yet
    // "a😀b|c": the caret after b is scalar 3, UTF-16 unit 4; "😀b" selected.
    text.setSurrounding("a😀bc", 3, 1);
    EXPECT_EQ(text.selectedRange(), (Range{1, 3}));
    EXPECT_EQ(text.length(), 5);
    EXPECT_EQ(text.attributedSubstring({1, 3}), "😀b");
    EXPECT_EQ(text.markedRange().location, Range::notFound);
}

TEST(IBusClientText, ThePreeditSitsAtTheCaretOfTheWholeText) {
    auto text = client();
    text.setSurrounding("我爱", 2, 2);
    AttributedText shown{"ni", {}};
    text.setMarkedText(shown, {1, 0}, Range::none());
    EXPECT_EQ(text.markedRange(), (Range{2, 2}));
    EXPECT_EQ(text.selectedRange(), (Range{3, 0}));
    EXPECT_EQ(text.attributedSubstring({0, 4}), "我爱ni");
    // A commit replaces the preedit: the text reads as the client will report it.
    text.insertText("你", Range::none());
    EXPECT_EQ(text.markedRange().location, Range::notFound);
    EXPECT_EQ(text.attributedSubstring({0, 10}), "我爱你");
    EXPECT_EQ(text.selectedRange(), (Range{3, 0}));
}

TEST(IBusClientText, MarkedTextOverASelectionTakesItsPlace) {
    auto text = client();
    text.setSurrounding("我爱北京", 4, 2);
    text.setMarkedText(AttributedText{"bei jing", {}}, {8, 0}, Range::none());
    EXPECT_EQ(text.attributedSubstring({0, 20}), "我爱bei jing");
    EXPECT_EQ(text.markedRange(), (Range{2, 8}));
    // Deleting before the caret (outside the preedit) shortens the text.
    text.insertText("", Range::none());
    text.insertText("", {1, 1});
    EXPECT_EQ(text.attributedSubstring({0, 20}), "我");
}

TEST(IBusClientText, BackSpaceDeletesTheCharacterBeforeTheCaretOnlyWhereTheReportShowsOne) {
    auto text = client();
    text.setFocused(true);
    EXPECT_FALSE(text.deleteCharacterBeforeCaret());  // nothing reported
    // "ab👍🏽|c": the last character is two scalars, four UTF-16 units.
    text.setSurrounding("ab👍🏽c", 4, 4);
    EXPECT_TRUE(text.deleteCharacterBeforeCaret());
    EXPECT_EQ(text.attributedSubstring({0, 10}), "abc");
    EXPECT_EQ(text.selectedRange(), (Range{2, 0}));
    // A selection, a composition and the start of the text are BackSpace's own.
    text.setSurrounding("abc", 3, 1);
    EXPECT_FALSE(text.deleteCharacterBeforeCaret());
    text.setSurrounding("abc", 0, 0);
    EXPECT_FALSE(text.deleteCharacterBeforeCaret());
    text.setSurrounding("abc", 3, 3);
    text.setMarkedText(AttributedText{"ni", {}}, {2, 0}, Range::none());
    EXPECT_FALSE(text.deleteCharacterBeforeCaret());
    // Out of focus nothing is sent.
    text.insertText("", Range::none());
    text.setFocused(false);
    EXPECT_FALSE(text.deleteCharacterBeforeCaret());
}

TEST(IBusClientText, TheCaretRectangleIsTurnedUpsideDownAndPasswordsAreSecure) {
    auto text = client(800);
    Rect rect;
    text.attributesAt(0, rect);
    EXPECT_TRUE(rect.isZero());
    EXPECT_FALSE(text.knowsCaret());
    text.setCursorLocation(400, 300, 2, 20);
    text.attributesAt(3, rect);
    EXPECT_EQ(rect, Rect::make(400, 480, 2, 20));
    EXPECT_FALSE(text.isSecure());
    text.setContentType(IBUS_INPUT_PURPOSE_PASSWORD, 0);
    EXPECT_TRUE(text.isSecure());
    text.setContentType(IBUS_INPUT_PURPOSE_PIN, 0);
    EXPECT_TRUE(text.isSecure());
    text.setContentType(IBUS_INPUT_PURPOSE_EMAIL, 0);
    EXPECT_FALSE(text.isSecure());
}

TEST(IBusClientText, SegmentStylesBecomeUnderlinesAndAHighlight) {
    // "今日は": "今日" focused (thick underline and focus), "は" raw input.
    AttributedText shown{"今日は",
                         {{{0, 2}, {{"underline", "thick"}, {"focus", "yes"}}}, {{2, 1}, {{"underline", "single"}}}}};
    IBusAttrList* list = IBusClientText::attributes(shown);
    std::vector<std::tuple<unsigned, unsigned, unsigned>> seen;
    for (guint i = 0;; ++i) {
        IBusAttribute* a = ibus_attr_list_get(list, i);
        if (!a) break;
        seen.emplace_back(ibus_attribute_get_attr_type(a), ibus_attribute_get_start_index(a),
                          ibus_attribute_get_end_index(a));
        if (ibus_attribute_get_attr_type(a) == IBUS_ATTR_TYPE_UNDERLINE)
            EXPECT_EQ(ibus_attribute_get_value(a),
                      ibus_attribute_get_start_index(a) == 0 ? IBUS_ATTR_UNDERLINE_DOUBLE : IBUS_ATTR_UNDERLINE_SINGLE);
    }
    g_object_ref_sink(list);
    g_object_unref(list);
    const std::vector<std::tuple<unsigned, unsigned, unsigned>> expected{
        {IBUS_ATTR_TYPE_UNDERLINE, 0, 2}, {IBUS_ATTR_TYPE_BACKGROUND, 0, 2}, {IBUS_ATTR_TYPE_FOREGROUND, 0, 2},
        {IBUS_ATTR_TYPE_UNDERLINE, 2, 3}};
    EXPECT_EQ(seen, expected);
}

// IBus commits the preedit as shown when the context loses focus: raw input
// goes without the display spaces, the caret and the styles move along.
TEST(IBusClientText, ThePreeditLeavesOutTheDisplaySpacesOfRawInput) {
    const std::string converted = "你", raw = "ni hao ma";
    AttributedText marked{converted + " " + raw,
                          {{{0, 1}, {{"underline", "thick"}}}, {{1, 1}, {{"underline", "thick"}}}, {{2, 9}, {{"underline", "single"}}}}};
    std::int64_t caret = 2 + 7;  // after "ni hao "
    const auto shown = IBusClientText::preedit(marked, caret);
    // A space of converted text stays; those of the pinyin go.
    EXPECT_EQ(shown.text, "你 nihaoma");
    EXPECT_EQ(caret, 2 + 5);
    ASSERT_EQ(shown.runs.size(), 3u);
    EXPECT_EQ(shown.runs[2].range, (Range{2, 7}));
    EXPECT_EQ(shown.runs[1].range, (Range{1, 1}));

    // Kana and converted text pass unchanged; a caret past the end stays at the end.
    AttributedText kana{"今日は", {{{0, 2}, {{"underline", "thick"}, {"focus", "yes"}}}, {{2, 1}, {{"underline", "single"}}}}};
    caret = 3;
    EXPECT_EQ(IBusClientText::preedit(kana, caret), kana);
    EXPECT_EQ(caret, 3);
    caret = 99;
    AttributedText spaces{" a ", {{{0, 3}, {{"underline", "single"}}}}};
    EXPECT_EQ(IBusClientText::preedit(spaces, caret).text, "a");
    EXPECT_EQ(caret, 1);
}

}  // namespace
}  // namespace platform::ibus
