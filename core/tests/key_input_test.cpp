/*
 * Checks the values that describe a key press: the input mode and its successor, the set of
 * modifiers, and the key with its characters. Text is treated by character, not by byte or scalar,
 * so an accented letter counts as one character and its two spellings are equal. The raw mode
 * names and modifier bits are pinned as well, since they are the stored form of these values.
 */
#include "core/key_input.h"

#include <gtest/gtest.h>

using namespace ravo;

TEST(InputMode, NextFollowsTheFixedOrderAndAlwaysIncludesEnglish) {
    using M = InputMode;
    struct Case {
        M from;
        std::vector<M> enabled;
        M expected;
    } cases[] = {
        {M::chinese, {}, M::english},
        {M::japanese, {}, M::english},
        {M::english, {}, M::english},
        {M::chinese, {M::japanese}, M::japanese},  // not in the list: first element
        {M::english, {M::chinese, M::japanese}, M::chinese},
        {M::japanese, {M::chinese, M::japanese}, M::english},
        {M::chinese, {M::english, M::chinese}, M::english},
        {M::chinese, {M::chinese, M::chinese, M::japanese}, M::japanese},
    };
    for (const auto& c : cases) EXPECT_EQ(next(c.from, c.enabled), c.expected);
}

TEST(InputMode, RawValuesAreExactCaseNames) {
    EXPECT_EQ(fromRaw<InputMode>("chinese"), InputMode::chinese);
    // Names are matched with their case. fromRaw reports an unknown name with an empty optional,
    // whereas decoding JSON throws, also for a value that is not a string.
    EXPECT_EQ(fromRaw<InputMode>("Chinese"), std::nullopt);
    EXPECT_EQ(rawValue(InputMode::japanese), "japanese");
    EXPECT_EQ(nlohmann::json(InputMode::english), "english");
    EXPECT_EQ(nlohmann::json("english").get<InputMode>(), InputMode::english);
    EXPECT_THROW(nlohmann::json("English").get<InputMode>(), DecodingError);
    EXPECT_THROW(nlohmann::json(2).get<InputMode>(), DecodingError);
    EXPECT_EQ(allCases<InputMode>(), (std::array{InputMode::chinese, InputMode::japanese, InputMode::english}));
}

TEST(KeyModifiers, IsAFullOptionSetOverOneByte) {
    EXPECT_EQ(KeyModifiers({KeyModifiers::control, KeyModifiers::command}), KeyModifiers::shortcut);
    // The sum of the control and command bits.
    EXPECT_EQ(KeyModifiers::shortcut.rawValue, 10);
    // With all eight bits set each flag must be found, which proves that none lies beyond the
    // single byte.
    const KeyModifiers all(255);
    for (auto m : {KeyModifiers::shift, KeyModifiers::control, KeyModifiers::option, KeyModifiers::command,
                   KeyModifiers::capsLock, KeyModifiers::numericPad, KeyModifiers::function})
        EXPECT_TRUE(all.contains(m));
    EXPECT_TRUE(KeyModifiers({}).isEmpty());
    KeyModifiers m{KeyModifiers::shift};
    m.insert(KeyModifiers::option);
    // The two bits have the sum 5, and insert has changed m itself.
    EXPECT_EQ(m.rawValue, 5);
    EXPECT_EQ(m.subtracting(KeyModifiers::shift), KeyModifiers::option);
    EXPECT_TRUE(KeyModifiers::shortcut.contains(KeyModifiers::control));
    // contains asks for all bits of its argument, intersects for at least one. Shift shares none
    // with the shortcut pair.
    EXPECT_FALSE(KeyModifiers::shift.intersects(KeyModifiers::shortcut));
    EXPECT_EQ(KeyModifiers::shortcut.subtracting(KeyModifiers::command), KeyModifiers::control);
}

TEST(KeyInput, PrintableTakesOneCharacterAndTestsItsFirstScalar) {
    struct Case {
        std::string characters;
        bool printable;
    } cases[] = {
        {"", false},         {"ab", false},       {"\r", false},           {"\x7F", false},
        {"\xEF\x9C\x82", false},  // U+F702, an arrow key
        {"\xEF\xA3\xBF", false},  // U+F8FF
        {" ", true},         {"e\xCC\x81", true}, {"\xEF\xA4\x80", true},  // U+F900
        {"\xE3\x81\x82", true},
    };
    for (const auto& c : cases) {
        KeyInput key(0, c.characters);
        EXPECT_EQ(key.printable().has_value(), c.printable) << c.characters;
        // Only the first scalar is tested, but the whole character comes back, including a
        // combining accent.
        if (c.printable) EXPECT_EQ(*key.printable(), c.characters);
    }
}

TEST(KeyInput, ShortcutAndEquality) {
    // Shift and option take part in typing characters, so neither makes a shortcut; control or
    // command alone does.
    EXPECT_FALSE(KeyInput(0, "a", std::nullopt, {KeyModifiers::shift, KeyModifiers::option}).isShortcut());
    EXPECT_TRUE(KeyInput(0, "a", std::nullopt, KeyModifiers::command).isShortcut());
    EXPECT_TRUE(KeyInput(0, "a", std::nullopt, KeyModifiers::control).isShortcut());
    // A third argument left out equals the same characters given explicitly. The last flag is
    // compared too, so two presses that differ only in it are unequal.
    EXPECT_EQ(KeyInput(12, "q"), KeyInput(12, "q", std::string("q")));
    EXPECT_NE(KeyInput(12, "q"), KeyInput(12, "q", std::string("Q")));
    EXPECT_NE(KeyInput(12, "q"), KeyInput(12, "q", std::nullopt, {}, true));
    // Canonically equal text compares equal in both string fields, although the bytes differ.
    EXPECT_EQ(KeyInput(0, "\xC3\xA9"), KeyInput(0, "e\xCC\x81", std::string("\xC3\xA9")));
}
