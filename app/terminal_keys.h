#pragma once
// Keys from a terminal's byte stream. Sequences are read by their ECMA-48
// shape (CSI and SS3 with parameters and a final byte) and named by the xterm
// encodings every common terminal speaks: the modifier parameter
// ("ESC [1;2D" is Shift+Left), modifyOtherKeys and CSI u, plus the rxvt and
// Linux console variants and Alt as an Escape prefix. A sequence that names
// no key is skipped whole, never typed; a control byte inside a sequence ends
// it, so Control-C always arrives. Bracketed paste comes out as text. Each
// byte is looked at once, whatever the input.
//
// A lone Escape cannot be told from the start of a sequence by the bytes
// alone: the caller waits a short time while `waiting()` and then calls
// `expire()`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_method/virtual_keys.h"

namespace ravo {

struct TerminalKey {
    std::uint16_t code = platform::VirtualKeyCode::none;
    std::string characters;
    std::string charactersIgnoringModifiers;
    std::uint64_t flags = 0;  // platform::ModifierFlag bits
    bool operator==(const TerminalKey&) const = default;
};

struct TerminalInput {
    enum class Kind { key, paste };
    Kind kind = Kind::key;
    TerminalKey key;   // a key
    std::string text;  // pasted text: well-formed UTF-8, lines ended by "\n", no other control characters
    bool operator==(const TerminalInput&) const = default;
};

class TerminalKeyDecoder {
public:
    // The wait after an Escape (or a cut sequence) before it counts as typed alone.
    static constexpr int escapeTimeoutMilliseconds = 50;
    // Turns bracketed paste on and off (the terminal then marks pasted text).
    static constexpr std::string_view enablePaste = "\x1b[?2004h";
    static constexpr std::string_view disablePaste = "\x1b[?2004l";

    // Decodes `bytes`, appending what they give; a cut sequence or character
    // waits for the next call. Pasted text is given as it arrives.
    void feed(std::string_view bytes, std::vector<TerminalInput>& out);
    // Whether bytes wait for more: an Escape, a cut sequence or character.
    bool waiting() const;
    // Nothing more came in time: an Escape is pressed alone, "ESC [" and
    // "ESC O" are Alt+[ and Alt+O, any other cut sequence or character is dropped.
    void expire(std::vector<TerminalInput>& out);
    bool inPaste() const { return state_ == State::paste; }

private:
    enum class State { ground, escape, escapeEscape, csi, linuxFunction, ss3, mouse, character, paste };
    // One well-formed UTF-8 character assembled byte by byte.
    struct Utf8 {
        std::string bytes;
        int needed = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the next byte
        bool start(unsigned char lead);       // false for a byte no character starts with
        bool add(unsigned char next);         // false when `next` does not continue it
        bool complete() const { return needed == 0 && !bytes.empty(); }
        void clear() { *this = {}; }
    };

    void step(unsigned char byte, std::vector<TerminalInput>& out);
    void ground(unsigned char byte, std::vector<TerminalInput>& out);
    void pasteByte(unsigned char byte, std::vector<TerminalInput>& out);
    void finishCsi(unsigned char final, std::vector<TerminalInput>& out);
    void finishSs3(unsigned char final, std::vector<TerminalInput>& out);
    void beginSequence(State state);
    void endPaste(std::vector<TerminalInput>& out);
    void flushPasted(std::vector<TerminalInput>& out);
    void emit(TerminalKey key, std::vector<TerminalInput>& out);

    State state_ = State::ground;
    bool alt_ = false;  // an Escape came before the sequence or character
    // The sequence being read.
    static constexpr int maxParameters = 4;
    int parameters_[maxParameters] = {};
    int parameterCount_ = 0;  // parameters started so far
    bool inSubParameter_ = false;
    bool privateMarker_ = false;
    bool junk_ = false;  // intermediates, too many or too large parameters
    std::size_t length_ = 0;
    int mouseBytes_ = 0;
    Utf8 character_;
    // Bracketed paste.
    std::string pasted_;
    std::size_t endMatched_ = 0;  // bytes of the end marker seen
    bool afterReturn_ = false;    // the last pasted byte was CR (CR LF is one line break)
};

}  // namespace ravo
