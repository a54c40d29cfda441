/*
 * Turns raw key values, key codes and masks into controller events, and picks the unhandled
 * presses whose text can be committed instead. translate() tries Caps Lock first, then the
 * modifier table, then ordinary keys: named ones by table, the rest through their Unicode value.
 * Held keys and the last flags carry over between calls, so events have to arrive in order,
 * releases included. textOf() reads the event that translate() made from the same press, and keeps
 * its own count of keys that belong to a compose sequence.
 */
#include "platform/ibus/ibus_keys.h"

#include <ibus.h>

#include <algorithm>

#include "platform/input_method/virtual_keys.h"
#include "platform/text.h"

namespace platform::ibus {
namespace {

namespace K = VirtualKeyCode;
namespace F = ModifierFlag;

struct Special {
    unsigned keyval;
    std::uint16_t code;
};

// Searched from the top by key value. Several values may share one code, such as the main and
// keypad Home, so the table can't be read backwards to find the key pressed.
constexpr Special specials[] = {
    {IBUS_KEY_Return, K::returnKey},     {IBUS_KEY_KP_Enter, K::keypadEnter}, {IBUS_KEY_Tab, K::tab},
    {IBUS_KEY_ISO_Left_Tab, K::tab},     {IBUS_KEY_BackSpace, K::deleteKey},  {IBUS_KEY_Escape, K::escape},
    {IBUS_KEY_Delete, K::forwardDelete}, {IBUS_KEY_KP_Delete, K::forwardDelete}, {IBUS_KEY_Home, K::home},
    {IBUS_KEY_KP_Home, K::home},         {IBUS_KEY_End, K::end},              {IBUS_KEY_KP_End, K::end},
    {IBUS_KEY_Page_Up, K::pageUp},       {IBUS_KEY_KP_Page_Up, K::pageUp},    {IBUS_KEY_Page_Down, K::pageDown},
    {IBUS_KEY_KP_Page_Down, K::pageDown}, {IBUS_KEY_Left, K::left},           {IBUS_KEY_KP_Left, K::left},
    {IBUS_KEY_Right, K::right},          {IBUS_KEY_KP_Right, K::right},       {IBUS_KEY_Up, K::up},
    {IBUS_KEY_KP_Up, K::up},             {IBUS_KEY_Down, K::down},            {IBUS_KEY_KP_Down, K::down},
    {IBUS_KEY_F1, K::f1},                {IBUS_KEY_F2, K::f2},                {IBUS_KEY_F3, K::f3},
    {IBUS_KEY_F4, K::f4},                {IBUS_KEY_F5, K::f5},                {IBUS_KEY_F6, K::f6},
    {IBUS_KEY_F7, K::f7},                {IBUS_KEY_F8, K::f8},                {IBUS_KEY_F9, K::f9},
    {IBUS_KEY_F10, K::f10},              {IBUS_KEY_F11, K::f11},              {IBUS_KEY_F12, K::f12},
    // The JIS keys beside the space bar: the one before it leaves kana, the one after it enters them.
    {IBUS_KEY_Eisu_toggle, K::eisu},     {IBUS_KEY_Eisu_Shift, K::eisu},      {IBUS_KEY_Muhenkan, K::eisu},
    {IBUS_KEY_Hiragana_Katakana, K::kana}, {IBUS_KEY_Kana_Lock, K::kana},     {IBUS_KEY_Henkan_Mode, K::kana},
};

// Left and right keys differ in code but share a flag, so the flag alone doesn't tell which side
// was pressed.
struct Modifier {
    unsigned keyval;
    std::uint16_t code;
    std::uint64_t flag;
};

constexpr Modifier modifiers[] = {
    {IBUS_KEY_Shift_L, K::shift, F::shift},          {IBUS_KEY_Shift_R, K::rightShift, F::shift},
    {IBUS_KEY_Control_L, K::control, F::control},    {IBUS_KEY_Control_R, K::rightControl, F::control},
    {IBUS_KEY_Alt_L, K::option, F::option},          {IBUS_KEY_Alt_R, K::rightOption, F::option},
    {IBUS_KEY_Meta_L, K::option, F::option},         {IBUS_KEY_Meta_R, K::rightOption, F::option},
    {IBUS_KEY_Super_L, K::command, F::command},      {IBUS_KEY_Super_R, K::rightCommand, F::command},
};

// Also covers the keypad's navigation keys and Enter, whose values lie between these two ends;
// translate() therefore marks them numericPad as well.
bool isKeypad(unsigned keyval) { return keyval >= IBUS_KEY_KP_Space && keyval <= IBUS_KEY_KP_9; }

// The keypad's own keys, apart from the main row's.
std::uint16_t keypadCode(unsigned keyval) {
    // The codes skip 90: digit 7 gives 89 and digit 8 gives 91. That gap is why this is a table
    // and not an addition to 82.
    static constexpr std::uint16_t digits[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    if (keyval >= IBUS_KEY_KP_0 && keyval <= IBUS_KEY_KP_9) return digits[keyval - IBUS_KEY_KP_0];
    switch (keyval) {
        case IBUS_KEY_KP_Decimal: return 65;
        case IBUS_KEY_KP_Multiply: return 67;
        case IBUS_KEY_KP_Add: return 69;
        case IBUS_KEY_KP_Divide: return 75;
        case IBUS_KEY_KP_Subtract: return 78;
        case IBUS_KEY_KP_Equal: return 81;
        default: return K::none;
    }
}

}  // namespace

// Bits not tested here, the release bit among them, are dropped. Super counts whether the mask
// reports it as Super or as Mod4.
std::uint64_t modifierFlags(unsigned state) {
    std::uint64_t flags = 0;
    if (state & IBUS_LOCK_MASK) flags |= F::capsLock;
    if (state & IBUS_SHIFT_MASK) flags |= F::shift;
    if (state & IBUS_CONTROL_MASK) flags |= F::control;
    if (state & IBUS_MOD1_MASK) flags |= F::option;
    if (state & (IBUS_SUPER_MASK | IBUS_MOD4_MASK)) flags |= F::command;
    return flags;
}

// The mask describes the modifiers before this key, so the Caps Lock and modifier branches correct
// it themselves, while ordinary keys take it as it is.
std::optional<Event> KeyTranslator::translate(unsigned keyval, unsigned keycode, unsigned state, double timestamp) {
    const bool release = (state & IBUS_RELEASE_MASK) != 0;
    Event event;
    event.timestamp = timestamp;
    std::uint64_t flags = modifierFlags(state);

    // Caps Lock toggles on its press; the mask still holds the state before it.
    if (keyval == IBUS_KEY_Caps_Lock) {
        // The press has already reported the toggle; acting on the release too would flip the flag
        // back.
        if (release) return std::nullopt;
        // Inverts the lock bit: a press with the mask's lock bit clear reports capsLock set, and a
        // press with it set reports it cleared.
        flags = (flags & ~F::capsLock) | ((state & IBUS_LOCK_MASK) ? 0 : F::capsLock);
        flags_ = flags;
        event.type = EventType::flagsChanged;
        event.keyCode = K::capsLock;
        event.modifierFlags = flags;
        return event;
    }
    for (const auto& m : modifiers) {
        if (m.keyval != keyval) continue;
        // The mask is the state before this key: add the flag on its press,
        // drop it on its release.
        flags = release ? (flags & ~m.flag) : (flags | m.flag);
        if (release)
            held_.erase(keycode);
        else
            held_.insert(keycode);
        flags_ = flags;
        event.type = EventType::flagsChanged;
        event.keyCode = m.code;
        event.modifierFlags = flags;
        return event;
    }
    // Stored before numericPad is added below, so flags() reports modifiers and not the kind of
    // key last pressed.
    flags_ = flags;
    if (release) {
        // Without this the next press of the same key would look like a repeat.
        held_.erase(keycode);
        return std::nullopt;
    }
    event.type = EventType::keyDown;
    // insert() reports false when the code is already in the set, meaning a second press came with
    // no release between: a repeat.
    event.isRepeat = !held_.insert(keycode).second;
    if (isKeypad(keyval)) flags |= F::numericPad;
    event.modifierFlags = flags;

    for (const auto& s : specials) {
        if (s.keyval != keyval) continue;
        event.keyCode = s.code;
        // These two keys switch modes, so their text is empty; textOf() then yields nothing to
        // commit for them.
        const bool typesNothing = s.code == K::eisu || s.code == K::kana;
        event.characters = typesNothing ? std::string() : K::characters(s.code);
        event.charactersIgnoringModifiers = event.characters;
        return event;
    }
    const gunichar scalar = ibus_keyval_to_unicode(keyval);
    // A key with no character still gives a keyDown, with no code and empty text, so the
    // controller can see it.
    if (scalar == 0) {
        event.keyCode = K::none;
        event.characters = std::string();
        event.charactersIgnoringModifiers = std::string();
        return event;
    }
    const std::string typed = text::fromScalar(static_cast<char32_t>(scalar));
    // The three assignments run from general to specific. Keypad 5 first gets the code of the
    // character 5, then 87 from the keypad table. Keypad space gets none from that table, and the
    // last line puts K::space in its place.
    event.keyCode = scalar < 0x80 ? K::ofCharacter(static_cast<char>(scalar)) : K::none;
    if (isKeypad(keyval)) event.keyCode = keypadCode(keyval);
    if (keyval == IBUS_KEY_space || keyval == IBUS_KEY_KP_Space) event.keyCode = K::space;
    event.charactersIgnoringModifiers = typed;
    // Control with a letter or one of @[\]^_ types the control character, as a terminal would.
    if ((state & IBUS_CONTROL_MASK) && scalar < 0x80) {
        const char c = static_cast<char>(scalar);
        // Control+c becomes C, 0x43, and less 0x40 gives character 3. Control+[ gives 0x1b in the
        // same way. A digit such as 1 falls outside the range and keeps its plain text.
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper >= '@' && upper <= '_') {
            event.characters = std::string(1, static_cast<char>(upper - '@'));
            // A letter is reported in lower case here even when Shift made it a capital; other
            // characters stay as typed.
            event.charactersIgnoringModifiers = std::string(1, (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
            return event;
        }
    }
    event.characters = typed;
    return event;
}

// Call it for each passed press, even one that types nothing, since dead keys and Compose are
// counted here.
std::optional<std::string> PassedKeyText::textOf(unsigned keyval, const Event& event) {
    if (keyval == IBUS_KEY_Multi_key) {
        // Compose claims the next two character keys: after Compose, ' and e both go back, and the
        // key after them can be committed again.
        composing_ = 2;
        return std::nullopt;
    }
    if (keyval >= IBUS_KEY_dead_grave && keyval <= IBUS_KEY_dead_longsolidusoverlay) {
        // A lone dead key claims one following key. Inside a Compose sequence the larger count
        // stays, so a dead key doesn't shorten it.
        composing_ = std::max(composing_, 1);
        return std::nullopt;
    }
    const gunichar scalar = ibus_keyval_to_unicode(keyval);
    // Tested before the count is touched: pressing Shift between a dead key and its letter has no
    // character and must not use up the letter's place.
    if (scalar < 0x20 || scalar == 0x7f || (scalar >= 0x80 && scalar < 0xa0)) return std::nullopt;
    if (composing_ > 0) {
        --composing_;
        return std::nullopt;
    }
    if (event.modifierFlags & (F::control | F::option | F::command | F::numericPad)) return std::nullopt;
    if (!event.characters || event.characters->empty()) return std::nullopt;
    return event.characters;
}

}  // namespace platform::ibus
