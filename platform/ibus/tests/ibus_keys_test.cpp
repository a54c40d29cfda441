// IBus key events as the platform's events: codes, characters, modifier
// flags, modifier keys as modifier changes, repeats told from held keys.

#include <gtest/gtest.h>

#include <ibus.h>

#include "platform/ibus/ibus_keys.h"
#include "platform/input_method/virtual_keys.h"

namespace platform::ibus {
namespace {

namespace K = VirtualKeyCode;
namespace F = ModifierFlag;

// Drives a KeyTranslator with a keysym, a hardware keycode, an IBus state mask and a time, and
// checks the optional event that comes back. The table tests build new objects for each row,
// because a translator remembers held keys between calls. The sequence tests keep one translator
// instead, so the order of their calls is part of what they check. The last two tests pass the
// translated event, together with its keysym, to PassedKeyText, which keeps its own state while a
// key sequence is being composed.
struct KeyCase {
    const char* name;
    unsigned keyval;
    unsigned state;
    // Zero is a real expectation here, the code of the letter a, and is compared like the others.
    std::uint16_t code;
    const char* characters;
    // Control is undone in this text but a plain Shift is not: Shift with A expects "A", while
    // Control and Shift with R expects "r".
    const char* ignoring;
    // Compared for equality, so a stray extra bit fails the row. The keypad row expects numericPad
    // from a state of 0, so that flag has to come from the key itself.
    std::uint64_t flags;
};

// Control turns a letter into its low five bits: c is 0x63 and gives 0x03, R is 0x52 and gives
// 0x12. A period has no such control character and stays ".".
const KeyCase keyCases[] = {
    {"letter", IBUS_KEY_a, 0, 0, "a", "a", 0},
    {"shifted letter", IBUS_KEY_A, IBUS_SHIFT_MASK, 0, "A", "A", F::shift},
    {"letter under Caps Lock", IBUS_KEY_A, IBUS_LOCK_MASK, 0, "A", "A", F::capsLock},
    {"control letter", IBUS_KEY_c, IBUS_CONTROL_MASK, 8, "\x03", "c", F::control},
    {"control shift letter", IBUS_KEY_R, IBUS_CONTROL_MASK | IBUS_SHIFT_MASK, 15, "\x12", "r", F::control | F::shift},
    {"control period", IBUS_KEY_period, IBUS_CONTROL_MASK, 47, ".", ".", F::control},
    {"alt and super", IBUS_KEY_x, IBUS_MOD1_MASK | IBUS_SUPER_MASK, 7, "x", "x", F::option | F::command},
    {"digit", IBUS_KEY_1, 0, 18, "1", "1", 0},
    {"space", IBUS_KEY_space, 0, K::space, " ", " ", 0},
    {"return", IBUS_KEY_Return, 0, K::returnKey, "\r", "\r", 0},
    {"backspace", IBUS_KEY_BackSpace, 0, K::deleteKey, "\x7f", "\x7f", 0},
    {"escape", IBUS_KEY_Escape, 0, K::escape, "\x1b", "\x1b", 0},
    {"left arrow", IBUS_KEY_Left, 0, K::left, "\uF702", "\uF702", 0},
    {"page down", IBUS_KEY_Page_Down, 0, K::pageDown, "\uF704", "\uF704", 0},
    {"keypad digit", IBUS_KEY_KP_5, 0, 87, "5", "5", F::numericPad},
    {"Eisu", IBUS_KEY_Eisu_toggle, 0, K::eisu, "", "", 0},
    {"Muhenkan as Eisu", IBUS_KEY_Muhenkan, 0, K::eisu, "", "", 0},
    {"Hiragana_Katakana as Kana", IBUS_KEY_Hiragana_Katakana, 0, K::kana, "", "", 0},
    {"a non-ASCII keysym", IBUS_KEY_udiaeresis, 0, K::none, "ü", "ü", 0},
};

TEST(IBusKeys, KeyPressesBecomeKeyDownEvents) {
    for (const auto& c : keyCases) {
        // Each row presses keycode 30 and never releases it, so a translator shared between rows
        // could report the later ones as repeats.
        KeyTranslator keys;
        // The keycode is the same for each row while the expected codes differ, so the code must
        // follow from the keysym.
        const auto event = keys.translate(c.keyval, 30, c.state, 5.0);
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->type, EventType::keyDown) << c.name;
        EXPECT_EQ(event->keyCode, c.code) << c.name;
        // Wrapping the expected text keeps an empty string apart from no text: the Eisu and Kana
        // rows need a present but empty value.
        EXPECT_EQ(event->characters, std::optional<std::string>(c.characters)) << c.name;
        EXPECT_EQ(event->charactersIgnoringModifiers, std::optional<std::string>(c.ignoring)) << c.name;
        EXPECT_EQ(event->modifierFlags, c.flags) << c.name;
        EXPECT_EQ(event->timestamp, 5.0) << c.name;
        EXPECT_FALSE(event->isRepeat) << c.name;
    }
}

TEST(IBusKeys, ALoneShiftTapIsTwoModifierChanges) {
    KeyTranslator keys;
    // The press's mask holds the state before it; the release's still holds Shift.
    const auto down = keys.translate(IBUS_KEY_Shift_L, 50, 0, 1.0);
    const auto up = keys.translate(IBUS_KEY_Shift_L, 50, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK, 1.1);
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->type, EventType::flagsChanged);
    EXPECT_EQ(down->keyCode, K::shift);
    EXPECT_EQ(down->modifierFlags, F::shift);
    // A modifier change carries no text at all, unlike Eisu, whose text is present and empty.
    EXPECT_FALSE(down->characters);
    EXPECT_EQ(up->type, EventType::flagsChanged);
    EXPECT_EQ(up->modifierFlags, 0u);
    const auto right = keys.translate(IBUS_KEY_Shift_R, 62, 0, 2.0);
    EXPECT_EQ(right->keyCode, K::rightShift);
}

TEST(IBusKeys, CapsLockTogglesOnItsPress) {
    KeyTranslator keys;
    const auto on = keys.translate(IBUS_KEY_Caps_Lock, 66, 0, 1.0);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->type, EventType::flagsChanged);
    EXPECT_EQ(on->keyCode, K::capsLock);
    EXPECT_EQ(on->modifierFlags, F::capsLock);
    EXPECT_EQ(keys.flags(), F::capsLock);
    // Its release changes nothing.
    EXPECT_FALSE(keys.translate(IBUS_KEY_Caps_Lock, 66, IBUS_LOCK_MASK | IBUS_RELEASE_MASK, 1.1));
    // The mask still shows the lock as it was before this press, so the press has to flip it: lock
    // set in, flags 0 out.
    const auto off = keys.translate(IBUS_KEY_Caps_Lock, 66, IBUS_LOCK_MASK, 2.0);
    EXPECT_EQ(off->modifierFlags, 0u);
}

TEST(IBusKeys, AKeyPressedAgainBeforeItsReleaseIsARepeat) {
    KeyTranslator keys;
    EXPECT_FALSE(keys.translate(IBUS_KEY_Eisu_toggle, 102, 0, 1.0)->isRepeat);
    EXPECT_TRUE(keys.translate(IBUS_KEY_Eisu_toggle, 102, 0, 1.03)->isRepeat);
    // Ordinary releases mean nothing to the controller, but end the repeat.
    EXPECT_FALSE(keys.translate(IBUS_KEY_Eisu_toggle, 102, IBUS_RELEASE_MASK, 1.1));
    EXPECT_FALSE(keys.translate(IBUS_KEY_Eisu_toggle, 102, 0, 1.5)->isRepeat);
    // Focus moving away forgets what was held.
    keys.translate(IBUS_KEY_a, 38, 0, 2.0);
    // The a key was never released, so without this reset the next press would count as a repeat.
    keys.reset();
    EXPECT_FALSE(keys.translate(IBUS_KEY_a, 38, 0, 2.1)->isRepeat);
}

// The keys whose text the engine commits itself when it leaves them alone.
TEST(IBusKeys, APassedKeyTypesItsTextUnlessItIsAShortcutOrComposes) {
    struct Case {
        const char* name;
        unsigned keyval, state;
        // No value means the engine commits nothing for the key.
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"letter", IBUS_KEY_a, 0, "a"},
        {"shifted symbol", IBUS_KEY_percent, IBUS_SHIFT_MASK, "%"},
        {"space", IBUS_KEY_space, 0, " "},
        {"a non-ASCII keysym", IBUS_KEY_udiaeresis, 0, "ü"},
        {"control letter", IBUS_KEY_c, IBUS_CONTROL_MASK, std::nullopt},
        {"alt letter", IBUS_KEY_x, IBUS_MOD1_MASK, std::nullopt},
        {"super letter", IBUS_KEY_x, IBUS_SUPER_MASK, std::nullopt},
        {"keypad digit", IBUS_KEY_KP_5, 0, std::nullopt},
        {"return", IBUS_KEY_Return, 0, std::nullopt},
        {"tab", IBUS_KEY_Tab, 0, std::nullopt},
        {"backspace", IBUS_KEY_BackSpace, 0, std::nullopt},
        {"delete", IBUS_KEY_Delete, 0, std::nullopt},
        {"escape", IBUS_KEY_Escape, 0, std::nullopt},
        {"arrow", IBUS_KEY_Left, 0, std::nullopt},
        {"function key", IBUS_KEY_F5, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        KeyTranslator keys;
        PassedKeyText passed;
        const auto event = keys.translate(c.keyval, 30, c.state, 1.0);
        ASSERT_TRUE(event) << c.name;
        // The event's characters alone cannot decide this: Return carries "\r" and the keypad
        // digit "5", yet both must give no text.
        EXPECT_EQ(passed.textOf(c.keyval, *event), c.text) << c.name;
    }
}

TEST(IBusKeys, TheKeysOfADeadKeyOrComposeSequenceGoBackToTheClientsComposer) {
    KeyTranslator keys;
    PassedKeyText passed;
    // Dereferences the event unchecked, so use it only with keys that translate to one. Nothing is
    // released between calls, so text must come back even for presses that count as repeats.
    const auto text = [&](unsigned keyval) { return passed.textOf(keyval, *keys.translate(keyval, 30, 0, 1.0)); };
    // A dead key and the letter after it; then letters are text again.
    EXPECT_FALSE(text(IBUS_KEY_dead_acute));
    EXPECT_TRUE(passed.composing());
    EXPECT_FALSE(text(IBUS_KEY_e));
    // The same keysym gave no text one line earlier; only the finished sequence makes the
    // difference.
    EXPECT_EQ(text(IBUS_KEY_e), "e");
    // Compose and two keys.
    EXPECT_FALSE(text(IBUS_KEY_Multi_key));
    EXPECT_FALSE(text(IBUS_KEY_a));
    EXPECT_FALSE(text(IBUS_KEY_apostrophe));
    EXPECT_FALSE(passed.composing());
    EXPECT_EQ(text(IBUS_KEY_b), "b");
    // Focus moving away ends a sequence.
    text(IBUS_KEY_Multi_key);
    // Compose is still waiting for its two keys here; without the reset, c would be taken as the
    // first of them and give no text.
    passed.reset();
    EXPECT_EQ(text(IBUS_KEY_c), "c");
}

}  // namespace
}  // namespace platform::ibus
