// What a client or the daemon may send in any order and with any values: key
// events of every key value, code and mask, and surrounding text, preedits and
// replacement ranges outside the text. Scripts of them come from damaged
// copies of short samples.

#include <gtest/gtest.h>

#include <ibus.h>

#include <cstring>

#include "platform/ibus/ibus_client_text.h"
#include "platform/ibus/ibus_keys.h"
#include "platform/testing/mutation.h"
#include "platform/text.h"

namespace platform::ibus {
namespace {

// Reads little-endian numbers off a script, zero past its end.
class Script {
public:
    // Keeps only a view, so the bytes must outlive the Script. Both tests build it on the
    // callback's string, which lasts for the whole round.
    explicit Script(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    // Takes up to width bytes, lowest first, and stops early at the end: with only 34 12 left, a
    // four-byte read gives 0x1234. While done() is false it consumes at least one byte, which is
    // what makes the loops below finish.
    std::uint32_t number(std::size_t width = 4) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width && at_ < bytes_.size(); ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_++])) << (8 * i);
        return value;
    }
    std::string text() {
        // One byte gives a length of 0 to 23, so 0x1A (26) asks for 2 bytes. The bytes are taken
        // as they come and may cut a UTF-8 sequence in half.
        const std::size_t length = number(1) % 24;
        // substr throws when its start is past the end, hence the clamp; a length running past the
        // end is simply cut short.
        const std::string out(bytes_.substr(std::min(at_, bytes_.size()), length));
        at_ += length;
        return out;
    }

private:
    std::string_view bytes_;
    // Can move beyond the end, since text() adds the full length asked for. done() and number()
    // therefore compare by order, not equality.
    std::size_t at_ = 0;
};

// Packs each event as keyval, keycode and state, 12 bytes in the host's byte order; on a
// little-endian machine number() reads the same values back.
std::string keyScript(std::initializer_list<std::array<std::uint32_t, 3>> events) {
    std::string out;
    for (const auto& e : events)
        for (const std::uint32_t v : e) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

constexpr std::uint64_t knownFlags = ModifierFlag::capsLock | ModifierFlag::shift | ModifierFlag::control |
                                     ModifierFlag::option | ModifierFlag::command | ModifierFlag::numericPad |
                                     ModifierFlag::function;

TEST(ReaderFuzz, IBusKeyEventsTranslateToEventsOfKnownFlags) {
    const unsigned release = IBUS_RELEASE_MASK;
    // State holds the modifiers as they were before the event, so a Shift press carries none and
    // its release carries Shift. 0x1000000 plus a code point is the keysym form for Unicode;
    // U+1F600 needs four bytes in UTF-8. The last event sets every bit.
    const std::vector<std::string> samples = {
        keyScript({{IBUS_KEY_a, 38, 0}, {IBUS_KEY_a, 38, release}, {IBUS_KEY_Shift_L, 50, 0},
                   {IBUS_KEY_A, 38, IBUS_SHIFT_MASK}, {IBUS_KEY_Shift_L, 50, IBUS_SHIFT_MASK | release}}),
        keyScript({{IBUS_KEY_Caps_Lock, 66, 0}, {IBUS_KEY_Caps_Lock, 66, IBUS_LOCK_MASK | release},
                   {IBUS_KEY_Control_L, 37, 0}, {IBUS_KEY_c, 54, IBUS_CONTROL_MASK}, {IBUS_KEY_KP_1, 87, IBUS_MOD2_MASK},
                   {IBUS_KEY_Return, 36, 0}, {IBUS_KEY_Return, 36, 0}, {0x1000000 + 0x1F600, 0, 0},
                   {IBUS_KEY_F12, 96, IBUS_SUPER_MASK | IBUS_MOD1_MASK}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}),
    };
    // Shared by all rounds, so keys left held by one script carry into the next until the reset
    // below.
    KeyTranslator translator;
    // Declared outside the callback so that time keeps rising across scripts and resets.
    double timestamp = 0;
    platform::testing::fuzz(samples, 3000, 20261227, [&](const std::string& bytes, int round) {
        Script script(bytes);
        while (!script.done()) {
            const unsigned keyval = script.number(), keycode = script.number(), state = script.number();
            timestamp += 0.01;
            const auto event = translator.translate(keyval, keycode, state, timestamp);
            // Checked before the event is looked at, so keys that yield no event still have their
            // effect on the flags tested.
            ASSERT_EQ(translator.flags() & ~knownFlags, 0u) << round;
            if (!event) continue;
            ASSERT_EQ(event->modifierFlags & ~knownFlags, 0u) << round;
            if (event->characters) ASSERT_TRUE(text::isValidUTF8(*event->characters)) << round;
            if (event->charactersIgnoringModifiers)
                ASSERT_TRUE(text::isValidUTF8(*event->charactersIgnoringModifiers)) << round;
        }
        if (round % 50 == 0) translator.reset();
    });
}

// Every range the client text answers lies within its text, whatever it was told.
void expectInside(const IBusClientText& text, int round) {
    // The ASSERT macros return from this function only; after a failure the caller goes on with
    // its script.
    const std::int64_t length = text.length();
    ASSERT_GE(length, 0) << round;
    const Range selected = text.selectedRange();
    if (selected.isFound()) {
        ASSERT_GE(selected.location, 0) << round;
        ASSERT_GE(selected.length, 0) << round;
        ASSERT_LE(selected.end(), length) << round;
    }
    const Range marked = text.markedRange();
    if (marked.isFound()) {
        ASSERT_GE(marked.location, 0) << round;
        ASSERT_LE(marked.end(), length) << round;
    }
    if (const auto whole = text.attributedSubstring({0, length})) ASSERT_TRUE(text::isValidUTF8(*whole)) << round;
}

Range rangeFrom(Script& script) {
    // Half of the byte values give a real location and length. Past the end of a script the kind
    // is 0, so the answer is Range::none().
    const std::uint32_t kind = script.number(1) % 4;
    if (kind == 0) return Range::none();
    if (kind == 1) return {Range::notFound, 0};
    // Going through 32 signed bits makes negative values reachable: 0xFFFFFFFF becomes -1, not
    // 4294967295.
    const auto location = static_cast<std::int64_t>(static_cast<std::int32_t>(script.number()));
    const auto length = static_cast<std::int64_t>(static_cast<std::int32_t>(script.number()));
    return {location, length};
}

TEST(ReaderFuzz, IBusClientTextRangesStayInsideTheText) {
    // Operations: 0 surrounding text, 1 preedit, 2 commit, 3 reads.
    const auto op = [](std::uint8_t code, std::string_view rest) { return std::string(1, static_cast<char>(code)) + std::string(rest); };
    // Literals are split where a letter after a hex escape is itself a hex digit; "\x0aa" would be
    // read as a single escape.
    const std::vector<std::string> samples = {
        op(0, "\x0a" "a\xF0\x9F\x98\x80" "bc\xE6\x88\x91\x03\0\0\0\x01\0\0\0") + op(1, "\x02ni\x02\x01\0\0\0\0\0\0\0\x00") +
            op(2, "\x03\xE4\xBD\xA0\x00") + op(3, "\x02\x02\0\0\0\x08\0\0\0"),
        op(0, "\x06\xE6\x88\x91\xE7\x88\xB1\x02\0\0\0\x02\0\0\0") + op(1, "\x08" "bei jing\x02\x08\0\0\0\0\0\0\0\x00") +
            op(2, "\x00\x02\x01\0\0\0\x01\0\0\0") + op(2, "\x00\x02\xFF\xFF\xFF\xFF\x05\0\0\0"),
    };
    platform::testing::fuzz(samples, 3000, 20261228, [&](const std::string& bytes, int round) {
        // New for each script, unlike the translator above, so no state passes between rounds.
        IBusClientText text(nullptr, [] { return 800.0; });
        text.setFocused(true);
        Script script(bytes);
        while (!script.done()) {
            // The remainder turns any byte into an operation, so a damaged script is never
            // rejected.
            switch (script.number(1) % 4) {
                case 0: {
                    const std::string surrounding = script.text();
                    // Neither offset is limited to the text just read.
                    const unsigned cursor = script.number(), anchor = script.number();
                    text.setSurrounding(surrounding, cursor, anchor);
                    break;
                }
                case 1: {
                    AttributedText shown{script.text(), {}};
                    const Range run = rangeFrom(script);
                    // A run that counts as found may still reach outside the preedit.
                    if (run.isFound()) shown.runs.push_back({run, {{"underline", "1"}}});
                    // Read in its own statement to fix its place before the last range; the order
                    // in which call arguments are evaluated is unspecified.
                    const Range selection = rangeFrom(script);
                    text.setMarkedText(shown, selection, rangeFrom(script));
                    break;
                }
                case 2: {
                    const std::string committed = script.text();
                    text.insertText(committed, rangeFrom(script));
                    break;
                }
                default: {
                    // The answers of these reads are ignored: they only have to survive odd ranges
                    // and negative indexes.
                    const Range asked = rangeFrom(script);
                    (void)text.attributedSubstring(asked);
                    Rect caret;
                    text.attributesAt(static_cast<std::int32_t>(script.number()), caret);
                    text.setCursorLocation(static_cast<int>(script.number()), static_cast<int>(script.number()),
                                           static_cast<int>(script.number(2)), static_cast<int>(script.number(2)));
                    break;
                }
            }
            // Runs after each operation, reads included, so a broken range is reported right after
            // the step that caused it.
            expectInside(text, round);
        }
    });
}

}  // namespace
}  // namespace platform::ibus
