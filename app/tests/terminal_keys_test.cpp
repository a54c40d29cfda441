/*
 * Checks a decoder that turns the bytes a terminal sends into key presses and pasted text. The
 * table tests push byte strings through decode, which runs a fresh decoder and renders each result
 * with describe, so an expectation reads like C-Left. Other tests hold a decoder themselves to
 * look at waiting, inPaste and expire between reads, since a lone Escape may be a key or the start
 * of a sequence. The last test feeds the same damaged bytes whole, byte by byte and in random
 * cuts, and wants equal inputs from all three.
 */
#include <gtest/gtest.h>

#include "app/terminal_keys.h"
#include "platform/input_method/input_method.h"
#include "platform/testing/mutation.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace K = platform::VirtualKeyCode;
namespace F = platform::ModifierFlag;

// "C-M-S-Left", "C-a", "F5", "paste:text": a short name for what was decoded.
std::string describe(const TerminalInput& input) {
    if (input.kind == TerminalInput::Kind::paste) return "paste:" + input.text;
    const auto& key = input.key;
    std::string name;
    // The prefixes have a fixed order, so expected names must use it: Control, Option and Shift
    // with Down is "C-M-S-Down" and no other spelling matches.
    if (key.flags & F::control) name += "C-";
    if (key.flags & F::option) name += "M-";
    if (key.flags & F::shift) name += "S-";
    if (key.flags & F::command) name += "D-";
    if (key.flags & F::numericPad) name += "KP-";
    // Keys are looked up by code first. Codes without an entry, such as those of letters, fall
    // through to the character at the end.
    static const std::pair<std::uint16_t, const char*> names[] = {
        {K::up, "Up"},       {K::down, "Down"},     {K::left, "Left"},      {K::right, "Right"},
        {K::home, "Home"},   {K::end, "End"},       {K::pageUp, "PgUp"},    {K::pageDown, "PgDn"},
        {K::forwardDelete, "Del"}, {K::returnKey, "Return"}, {K::tab, "Tab"}, {K::deleteKey, "BS"},
        {K::escape, "Esc"},  {K::keypadEnter, "Enter"}, {K::space, "Space"}, {K::f1, "F1"},
        {K::f2, "F2"},       {K::f3, "F3"},         {K::f4, "F4"},          {K::f5, "F5"},
        {K::f6, "F6"},       {K::f7, "F7"},         {K::f8, "F8"},          {K::f9, "F9"},
        {K::f10, "F10"},     {K::f11, "F11"},       {K::f12, "F12"},
    };
    for (const auto& [code, text] : names)
        if (key.code == code) return name + text;
    // The character without its modifiers is used because Control-C carries the byte 0x03 as its
    // characters; this way it reads "C-c".
    return name + key.charactersIgnoringModifiers;
}

// Each element of reads is one feed to the same decoder, so splitting a sequence over elements
// tests a cut at that point.
std::vector<std::string> decode(const std::vector<std::string>& reads, bool expire = true) {
    TerminalKeyDecoder decoder;
    std::vector<TerminalInput> out;
    for (const auto& bytes : reads) decoder.feed(bytes, out);
    // Expiring settles what is still pending, so a final Escape shows up as "Esc". Pass false to
    // see only what arrives without the wait ending.
    if (expire) decoder.expire(out);
    std::vector<std::string> names;
    for (const auto& input : out) names.push_back(describe(input));
    return names;
}

using Names = std::vector<std::string>;

// The bytes are a C string and end at the first NUL, so a case holding a NUL needs special
// handling where it is used.
struct Case {
    const char* bytes;
    Names keys;
};

template <std::size_t N>
void checkAll(const char* terminal, const Case (&cases)[N]) {
    // The terminal's name only labels a failure. The decoder is never told which terminal it is
    // reading, so the tables must not contradict each other.
    for (const auto& c : cases)
        EXPECT_EQ(decode({c.bytes}), c.keys) << terminal << ": " << ::testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalKeys, XtermSequencesWithTheirModifiers) {
    // The modifier parameter is one plus a sum of Shift 1, Alt 2, Control 4 and 8 for the flag
    // shown as D. So 6 is 1+4+1, C-S, and 8 is 1+4+2+1, C-M-S. Shift alone keeps the capital,
    // giving S-A for 97;2u, while Control with Shift gives the small letter, C-S-k for code 75.
    const Case cases[] = {
        {"\x1b[A", {"Up"}},           {"\x1bOB", {"Down"}},          {"\x1b[1;2D", {"S-Left"}},
        {"\x1b[1;2C", {"S-Right"}},   {"\x1b[1;5D", {"C-Left"}},     {"\x1b[1;3A", {"M-Up"}},
        {"\x1b[1;6C", {"C-S-Right"}}, {"\x1b[1;8B", {"C-M-S-Down"}}, {"\x1b[1;9D", {"D-Left"}},
        {"\x1b[H", {"Home"}},         {"\x1bOF", {"End"}},           {"\x1b[1;2H", {"S-Home"}},
        {"\x1b[1;5F", {"C-End"}},     {"\x1b[5~", {"PgUp"}},         {"\x1b[6;5~", {"C-PgDn"}},
        {"\x1b[3~", {"Del"}},         {"\x1b[3;2~", {"S-Del"}},      {"\x1bOP", {"F1"}},
        {"\x1bOS", {"F4"}},           {"\x1b[15~", {"F5"}},          {"\x1b[17~", {"F6"}},
        {"\x1b[21~", {"F10"}},        {"\x1b[23~", {"F11"}},         {"\x1b[24~", {"F12"}},
        {"\x1b[1;2P", {"S-F1"}},      {"\x1b[1;5R", {"C-F3"}},       {"\x1b[15;5~", {"C-F5"}},
        {"\x1b[24;2~", {"S-F12"}},    {"\x1b[19;3~", {"M-F8"}},      {"\x1bO2P", {"S-F1"}},
        {"\x1b[Z", {"S-Tab"}},        {"\x1b[;5A", {"C-Up"}},
        // modifyOtherKeys and CSI u name a character and its modifiers.
        {"\x1b[27;5;107~", {"C-k"}},  {"\x1b[27;6;75~", {"C-S-k"}}, {"\x1b[107;6u", {"C-S-k"}},
        {"\x1b[99;5u", {"C-c"}},      {"\x1b[13;2u", {"S-Return"}},  {"\x1b[97;2u", {"S-A"}},
        {"\x1b[27u", {"Esc"}},        {"\x1b[46;5u", {"C-."}},       {"\x1b[97:65;2u", {"S-A"}},
        // The keypad in application mode.
        {"\x1bOM", {"KP-Enter"}},     {"\x1bOq", {"KP-1"}},
    };
    checkAll("xterm", cases);
}

TEST(TerminalKeys, RxvtLinuxConsoleAndTmuxSequences) {
    // Here the final byte carries the modifier: a small letter means Shift after "[" and Control
    // after "O", and "$", "^" and "@" mean Shift, Control and both. A second Escape in front adds
    // Alt.
    const Case rxvt[] = {
        {"\x1b[a", {"S-Up"}},      {"\x1b[d", {"S-Left"}},   {"\x1b[c", {"S-Right"}},  {"\x1bOc", {"C-Right"}},
        {"\x1bOd", {"C-Left"}},    {"\x1b[7~", {"Home"}},    {"\x1b[8~", {"End"}},     {"\x1b[5$", {"S-PgUp"}},
        {"\x1b[3^", {"C-Del"}},    {"\x1b[7@", {"C-S-Home"}}, {"\x1b[11~", {"F1"}},    {"\x1b[14~", {"F4"}},
        {"\x1b\x1b[D", {"M-Left"}}, {"\x1b\x1bOA", {"M-Up"}},
    };
    checkAll("rxvt", rxvt);
    // F1 to F5 have a second "[" here, which must not be taken for the end of the sequence. Home
    // and End are 1~ and 4~ where the table above has 7~ and 8~; both pairs have to work.
    const Case linux[] = {
        {"\x1b[[A", {"F1"}}, {"\x1b[[E", {"F5"}}, {"\x1b[1~", {"Home"}}, {"\x1b[4~", {"End"}}, {"\x1b[6~", {"PgDn"}},
    };
    checkAll("linux", linux);
    // What tmux 3.3 sends for send-keys S-Left, M-Left, S-Home, C-End, S-PPage, S-F1, C-F5, S-F12, BTab, M-a, M-Escape.
    const Case tmux[] = {
        {"\x1b[1;2D", {"S-Left"}}, {"\x1b[1;3D", {"M-Left"}}, {"\x1b[1;2H", {"S-Home"}}, {"\x1b[1;5F", {"C-End"}},
        {"\x1b[5;2~", {"S-PgUp"}}, {"\x1b[1;2P", {"S-F1"}},   {"\x1b[15;5~", {"C-F5"}}, {"\x1b[24;2~", {"S-F12"}},
        {"\x1b[Z", {"S-Tab"}},     {"\x1b" "a", {"M-a"}},    {"\x1b\x1b", {"Esc", "Esc"}},
    };
    // Two Escapes with nothing after them are two keys, although the same two bytes begin M-Left
    // in the rxvt table. The literal for M-a is split because "\x1ba" would be read as one longer
    // hex escape.
    checkAll("tmux", tmux);
}

TEST(TerminalKeys, BytesThatAreKeys) {
    // Control bytes map back to their letter: 0x01 plus 0x60 is "a", and 0x1c plus 0x40 is the
    // backslash. Tab, Return and 0x08 are named keys instead of C-i, C-m and C-h, but 0x0a stays
    // C-j. Among the dropped bytes, ed a0 80 would be the surrogate U+D800 and f4 90 80 80 would
    // be U+110000, one past the last code point.
    const Case cases[] = {
        {"a", {"a"}},           {"A", {"S-A"}},        {"\x01", {"C-a"}},     {"\x1a", {"C-z"}},
        {"\x7f", {"BS"}},       {"\x08", {"BS"}},      {"\r", {"Return"}},    {"\t", {"Tab"}},
        {"\n", {"C-j"}},        {"\x00", {"C-Space"}}, {"\x1c", {"C-\\"}},    {"\x1d", {"C-]"}},
        {" ", {"Space"}},       {"\x1bx", {"M-x"}},    {"\x1b\x7f", {"M-BS"}}, {"\x1b\r", {"M-Return"}},
        {"中", {"中"}},         {"\x1b中", {"M-中"}},  {"\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}},
        // Bytes no character is made of are dropped, and the next byte counts.
        {"\xff" "a", {"a"}},    {"\xc0\xaf", {}},      {"\xed\xa0\x80", {}},  {"\xe4\xb8" "a", {"a"}},
        {"\xf4\x90\x80\x80", {}},
    };
    // One case holds a NUL byte: give its length.
    for (const auto& c : cases) {
        // The "\x00" literal looks empty when read as a C string, so an empty case stands for one
        // NUL byte. The table therefore cannot hold a truly empty input.
        const std::string bytes = std::string_view(c.bytes).empty() ? std::string(1, '\0') : std::string(c.bytes);
        EXPECT_EQ(decode({bytes}), c.keys) << ::testing::PrintToString(bytes);
    }
    // Control with a letter carries its control character and the letter ignoring modifiers.
    TerminalKeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x03", out);
    ASSERT_EQ(out.size(), 1u);
    // The whole key is compared because describe shows neither the characters nor the exact code.
    EXPECT_EQ(out[0].key, (TerminalKey{K::ofCharacter('c'), "\x03", "c", F::control}));
}

TEST(TerminalKeys, SequencesThatNameNoKeyAreSkippedWhole) {
    // Several of these are close to real keys: "\x1b[A" is Up but "\x1b[2A" is nothing, and
    // modifiers 0 and 999 are out of range. R ends both C-F3, as 1;5R, and the cursor report
    // 12;40R. After "\x1b[M" come three raw bytes that must be swallowed too, or " !!" would be
    // typed.
    const char* unknown[] = {
        "\x1b[2~",          "\x1b[?1;2c",       "\x1b[<0;10;5M",    "\x1b[M !!",          "\x1b[I",
        "\x1b[O",           "\x1b[1;2X",        "\x1b[99~",         "\x1b[25~",           "\x1b[1 q",
        "\x1b[57399u",      "\x1bOZ",           "\x1b[1;1;1;1;1;1A", "\x1b[99999999999A", "\x1b[E",
        "\x1b[201~",        "\x1b[2A",          "\x1b[1;0A",        "\x1b[1;999A",        "\x1b[?25h",
        "\x1b[12;40R" "x",  "\x1b[5;5;5;5~",    "\x1b[27;5~",       "\x1b[1u",            "\x1b[[Z",
    };
    for (const char* bytes : unknown) {
        const std::string sequence(bytes);
        // The one row ending in x has a typed letter right after its sequence, and that letter
        // must survive.
        const bool withLetter = sequence.ends_with("x");
        EXPECT_EQ(decode({sequence}), withLetter ? Names{"x"} : Names{}) << ::testing::PrintToString(sequence);
        // Nothing of it is left over to join what comes next.
        EXPECT_EQ(decode({sequence, "z"}), withLetter ? (Names{"x", "z"}) : Names{"z"})
            << ::testing::PrintToString(sequence);
    }
}

TEST(TerminalKeys, ControlCArrivesWhateverCameBefore) {
    // Each row stops inside something unfinished: parameters, a multibyte character, a mouse
    // report still owed its bytes, or an open paste. The 0x03 must end that state and not be
    // consumed as part of it.
    const std::vector<std::vector<std::string>> reads = {
        {"\x1b[", "\x03"},   {"\x1b[\x03"},     {"\x1b[1;", "\x03"}, {"\x1b[1;2", "\x03"}, {"\xe4", "\x03"},
        {"\xe4\xb8", "\x03"}, {"\x1bO", "\x03"}, {"\x1b[[", "\x03"}, {"\x1b[M", "\x03"},   {"\x1b[200~abc", "\x03"},
        {"\x1b[?12", "\x03"}, {"\x1b[1 ", "\x03"},
    };
    for (const auto& r : reads) {
        // Nothing is expired here, so Control-C has to come out at once and not only after a
        // timeout.
        const auto names = decode(r, false);
        // This must be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(names.empty()) << ::testing::PrintToString(r);
        EXPECT_EQ(names.back(), "C-c") << ::testing::PrintToString(r);
        // Nothing else is typed on the way: at most the paste before it.
        for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_TRUE(names[i].starts_with("paste:")) << names[i];
    }
    // After an Escape alone, Control-C comes with Alt: it still names Control and c.
    EXPECT_EQ(decode({"\x1b", "\x03"}, false), Names{"C-M-c"});
}

TEST(TerminalKeys, AnEscapeWaitsForTheRestOfItsSequenceUntilItExpires) {
    TerminalKeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    // The decoder reports that it holds bytes whose meaning depends on what follows. The next two
    // reads complete them into a single key.
    EXPECT_TRUE(decoder.waiting());
    decoder.feed("[1;", out);
    EXPECT_TRUE(out.empty());
    decoder.feed("2D", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(describe(out[0]), "S-Left");
    EXPECT_FALSE(decoder.waiting());

    // A bare "\x1b[" or "\x1bO" expires as a key, because Alt with that character sends the same
    // two bytes. Once parameters have begun, as in "\x1b[1;", no key fits and the bytes are
    // dropped, as are unfinished characters and mouse reports.
    const std::pair<std::vector<std::string>, Names> expiring[] = {
        {{"\x1b"}, {"Esc"}},          {{"\x1b["}, {"M-["}},        {{"\x1bO"}, {"M-S-O"}},
        {{"\x1b\x1b"}, {"Esc", "Esc"}}, {{"\x1b\x1b["}, {"Esc", "M-["}}, {{"\x1b[1;"}, {}},
        {{"\xe4\xb8"}, {}},           {{"\x1b[M!"}, {}},           {{"\x1b\xe4"}, {}},
        {{"x\x1b"}, {"x", "Esc"}},
    };
    for (const auto& [reads, keys] : expiring) {
        EXPECT_EQ(decode(reads), keys) << ::testing::PrintToString(reads);
        TerminalKeyDecoder d;
        std::vector<TerminalInput> o;
        for (const auto& r : reads) d.feed(r, o);
        d.expire(o);
        EXPECT_FALSE(d.waiting());
        // What comes after the wait starts afresh.
        o.clear();
        // Leftover state would show here: after a kept Escape the letter would read M-a, and after
        // a kept "\x1b[" it would be S-Up.
        d.feed("a", o);
        ASSERT_EQ(o.size(), 1u);
        EXPECT_EQ(describe(o[0]), "a");
    }
}

TEST(TerminalKeys, BracketedPasteIsTextWithItsLineBreaks) {
    // Both "\r\n" and a lone "\r" become one "\n", tabs stay, and other control bytes and broken
    // characters vanish. The fourth row cuts a character and the end marker across reads. An empty
    // paste yields no input at all.
    const std::pair<std::vector<std::string>, Names> cases[] = {
        {{"\x1b[200~hello\r\nworld\rend\nx\x1b[201~"}, {"paste:hello\nworld\nend\nx"}},
        {{"\x1b[200~a\x07" "b\x1b[201~c"}, {"paste:ab", "c"}},
        {{"\x1b[200~\xff" "a\xe4\xb8" "b\xe4\xb8\xad\x1b[201~"}, {"paste:ab中"}},
        {{"\x1b[200~", "\xe4", "\xb8\xad", "\x1b[2", "01~"}, {"paste:中"}},
        {{"\x1b[200~\x1b[201~"}, {}},
        // Terminals keep Escape out of pasted text: one that ends no paste was typed.
        {{"\x1b[200~abc\x1b[Adef"}, {"paste:abc", "Up", "d", "e", "f"}},
        {{"\x1b[200~abc\x1b"}, {"paste:abc", "Esc"}},
        {{"\x1b[200~tab\there\x1b[201~"}, {"paste:tab\there"}},
    };
    for (const auto& [reads, keys] : cases) {
        auto names = decode(reads);
        // Pieces of one paste given as they arrived are one text.
        Names merged;
        for (auto& n : names) {
            // How many pieces arrive depends on the reads, so neighbours are joined: "paste:a" and
            // "paste:b" become "paste:ab", with the six characters of the second prefix cut off.
            if (!merged.empty() && merged.back().starts_with("paste:") && n.starts_with("paste:"))
                merged.back() += n.substr(6);
            else
                merged.push_back(n);
        }
        EXPECT_EQ(merged, keys) << ::testing::PrintToString(reads);
    }
    // A paste stays open between reads without waiting on the clock.
    TerminalKeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x1b[200~abc", out);
    EXPECT_TRUE(decoder.inPaste());
    EXPECT_FALSE(decoder.waiting());
    decoder.feed("def\x1b[201~", out);
    EXPECT_FALSE(decoder.inPaste());
    // Text is handed out as each read ends, "abc" and then "def", and the end marker adds no piece
    // of its own.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].text, "def");
}

// Inputs of one decoding, pieces of a paste joined.
std::vector<TerminalInput> joined(std::vector<TerminalInput> inputs) {
    std::vector<TerminalInput> out;
    for (auto& i : inputs) {
        // Only neighbouring pieces are joined; a key between two pastes keeps them apart. Two
        // pastes in direct succession also merge, which is harmless as both sides of a comparison
        // go through here.
        if (!out.empty() && i.kind == TerminalInput::Kind::paste && out.back().kind == TerminalInput::Kind::paste)
            out.back().text += i.text;
        else
            out.push_back(std::move(i));
    }
    return out;
}

TEST(TerminalKeys, DamagedSequencesDecodeAlikeInAnyCutAndGiveWellFormedKeys) {
    const std::vector<std::string> samples = {
        "\x1b[1;2D\x1b[1;5C\x1bOP\x1b[15;2~\x1b[Zab\x03",
        "\x1b[200~pasted \xe4\xb8\xad\r\ntext\x1b[201~\x1b[A",
        "\x1b[27;5;107~\x1b[107;6u\x1b[5$\x1b[[A\x1b\x1b[D\x1bx",
        "\x1b[<0;10;5M\x1b[M !!\x1b[?1;2c\x1b[1 q\x1bOq\xe3\x81\x82",
        std::string("\x1b[3~\x1b[24;2~\x1bO2P\x7f\r\t") + std::string(1, '\0') + "\x1b[99999;1;1;1;1A",
    };
    // The fixed seed makes the cuts repeat from run to run, so a failing round can be reproduced.
    std::mt19937 random(29);
    platform::testing::fuzz(samples, 600, 31, [&](const std::string& bytes, int round) {
        TerminalKeyDecoder whole;
        std::vector<TerminalInput> atOnce;
        whole.feed(bytes, atOnce);
        // Byte by byte, and in random cuts.
        TerminalKeyDecoder single, cut;
        std::vector<TerminalInput> byByte, inCuts;
        for (const char c : bytes) single.feed(std::string_view(&c, 1), byByte);
        for (std::size_t at = 0; at < bytes.size();) {
            // Cuts are 1 to 7 bytes long. The last may ask for more than is left; substr shortens
            // it and the loop ends.
            const std::size_t n = 1 + random() % 7;
            cut.feed(std::string_view(bytes).substr(at, n), inCuts);
            at += n;
        }
        // These comparisons come before expire, so the undecided tail must also be held back alike
        // however the bytes were cut.
        EXPECT_EQ(joined(atOnce), joined(byByte)) << round;
        EXPECT_EQ(joined(atOnce), joined(inCuts)) << round;
        EXPECT_EQ(whole.waiting(), single.waiting()) << round;
        whole.expire(atOnce);
        EXPECT_FALSE(whole.waiting()) << round;
        for (const auto& input : atOnce) {
            if (input.kind == TerminalInput::Kind::paste) {
                EXPECT_TRUE(platform::text::isValidUTF8(input.text)) << round;
                // The unsigned type matters: bytes of multibyte characters are 0x80 and up, and as
                // a signed char they would be negative and fail the test.
                for (const unsigned char c : input.text) EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << round;
                EXPECT_EQ(input.text.find('\x7f'), std::string::npos) << round;
            } else {
                EXPECT_TRUE(platform::text::isValidUTF8(input.key.characters)) << round;
                EXPECT_FALSE(input.key.characters.empty()) << round;
                // A key is either a named key or one character.
                EXPECT_TRUE(input.key.code != K::none || platform::text::isSingleCharacter(input.key.characters))
                    << round;
            }
        }
    });
}

}  // namespace
}  // namespace ravo
