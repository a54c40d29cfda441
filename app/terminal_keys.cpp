/*
 * Turns terminal bytes into key and paste inputs with a state machine that keeps its place between
 * calls. feed() hands bytes to step(), which collects escape sequences, UTF-8 characters or pasted
 * text according to the state, and the finishing functions name a key once the final byte is in.
 * The sequence fields are shared by step(), finishCsi() and finishSs3(), and beginSequence() must
 * reset them before any parameter is read. When waiting() stays true for too long the caller calls
 * expire(), which settles what is pending and returns to the ground state.
 */
#include "app/terminal_keys.h"

#include "platform/input_method/input_method.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace K = platform::VirtualKeyCode;
namespace F = platform::ModifierFlag;

// Matched one byte at a time by pasteByte(). A prefix that turns out not to be the marker is
// replayed as ordinary input, so endMatched_ is also the length of what is held back.
constexpr std::string_view pasteEnd = "\x1b[201~";
// A parameter left empty, kept apart from a written 0: "CSI ;5A" is accepted as Control+Up, while
// "CSI 0;5A" is refused.
constexpr int absent = -1;
// Caps a parameter while its digits arrive. A value held at 99999 grows to at most 999999 with one
// more digit, so the int cannot overflow however long the run of digits is.
constexpr int largestParameter = 99999;

TerminalKey special(std::uint16_t code, std::uint64_t flags) {
    auto characters = K::characters(code);
    return {code, characters, characters, flags};
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The key that types `scalar`. With Control, a letter or one of @[\]^_ types
// its control character, as the desktop's keys do.
TerminalKey character(char32_t scalar, std::uint64_t flags) {
    // Flags are taken as given and only Shift may be added here. The code stays none for a
    // character outside ASCII, which is known by its text alone.
    TerminalKey key;
    key.flags = flags;
    key.characters = platform::text::fromScalar(scalar);
    key.charactersIgnoringModifiers = key.characters;
    if (scalar >= 0x80) return key;
    char c = static_cast<char>(scalar);
    // CSI u reports the unshifted code, so "CSI 97;2u" becomes "A" here. With Control held the
    // letter stays lower case, since the control character is worked out below.
    if (c >= 'a' && c <= 'z' && (flags & F::shift) && !(flags & F::control)) {
        c = static_cast<char>(c - 'a' + 'A');
        key.characters = key.charactersIgnoringModifiers = std::string(1, c);
    }
    // A plain byte 'A' carries no modifier, yet typing it took Shift, so the flag is added to
    // match.
    if (c >= 'A' && c <= 'Z') key.flags |= F::shift;
    key.code = c == ' ' ? K::space : K::ofCharacter(c);
    if (flags & F::control) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // Control+a goes from 0x41 to 0x01, while charactersIgnoringModifiers keeps "a".
        // Characters outside this range, such as digits and space, keep their own text and only
        // carry the Control flag.
        if (upper >= '@' && upper <= '_') {
            key.characters = std::string(1, static_cast<char>(upper - '@'));
            key.charactersIgnoringModifiers = std::string(1, lowerAscii(c));
        }
    }
    return key;
}

// A control byte: Return, Tab, Backspace, Escape, or Control with the character 0x40 above it.
TerminalKey control(unsigned char byte, std::uint64_t flags) {
    switch (byte) {
        case '\r': return special(K::returnKey, flags);
        case '\t': return special(K::tab, flags);
        case 0x08:
        case 0x7f: return special(K::deleteKey, flags);
        case 0x1b: return special(K::escape, flags);
        case 0x00: return character(' ', flags | F::control);
        default:
            // Byte 0x03 becomes 'C' and is lowered to 'c' first: an upper case letter would make
            // character() add Shift. character() then turns it back into 0x03 as the typed text.
            return character(static_cast<char32_t>(lowerAscii(static_cast<char>(byte + 0x40))), flags | F::control);
    }
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Control 4, Meta 8
// (Meta, or Super under kitty: the desktop's Command).
bool addModifiers(int parameter, std::uint64_t& flags) {
    if (parameter == absent) return true;
    // Eight modifier bits plus one give the range 1 to 256. A refused value leaves the flags
    // untouched, and the caller drops the whole sequence.
    if (parameter < 1 || parameter > 256) return false;
    // Parameter 6 gives bits 5, that is Shift and Control. Bits above Meta are accepted and
    // ignored, and flags already set, such as Option from an Escape prefix, are kept.
    const int bits = parameter - 1;
    if (bits & 1) flags |= F::shift;
    if (bits & 2) flags |= F::option;
    if (bits & 4) flags |= F::control;
    if (bits & 8) flags |= F::command;
    return true;
}

// CSI/SS3 finals that name a key: the arrows, Home, End, and F1 to F4.
std::uint16_t letterKey(unsigned char final) {
    switch (final) {
        case 'A': return K::up;
        case 'B': return K::down;
        case 'C': return K::right;
        case 'D': return K::left;
        case 'H': return K::home;
        case 'F': return K::end;
        case 'P': return K::f1;
        case 'Q': return K::f2;
        case 'R': return K::f3;
        case 'S': return K::f4;
        // finishSs3() relies on none here to go on and try the rxvt arrows and the keypad.
        default: return K::none;
    }
}

// "CSI n ~" keys of xterm, the VT220, rxvt (7 and 8) and the Linux console.
std::uint16_t tildeKey(int number) {
    switch (number) {
        case 1:
        case 7: return K::home;
        case 3: return K::forwardDelete;
        case 4:
        case 8: return K::end;
        case 5: return K::pageUp;
        case 6: return K::pageDown;
        case 11: return K::f1;
        case 12: return K::f2;
        case 13: return K::f3;
        case 14: return K::f4;
        case 15: return K::f5;
        case 17: return K::f6;
        case 18: return K::f7;
        case 19: return K::f8;
        case 20: return K::f9;
        case 21: return K::f10;
        case 23: return K::f11;
        case 24: return K::f12;
        default: return K::none;
    }
}

// The arrows in rxvt's finals a to d (Shift after CSI, Control after SS3).
std::uint16_t rxvtArrow(unsigned char final) {
    return final >= 'a' && final <= 'd' ? letterKey(static_cast<unsigned char>(final - 'a' + 'A')) : K::none;
}

}  // namespace

// Sets how many bytes must follow and narrows the range of the first of them where the lead byte
// needs it. After a false return the character is empty, so a refused byte leaves nothing behind.
bool TerminalKeyDecoder::Utf8::start(unsigned char lead) {
    clear();
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead == 0xE0) {
        needed = 2;
        // A second byte below 0xA0 would spell a character under U+0800, which has a shorter form.
        // The 0x90 after 0xF0 does the same for characters under U+10000.
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        needed = 2;
    } else if (lead == 0xED) {  // no surrogates
        needed = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        needed = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        needed = 3;
    } else if (lead == 0xF4) {  // nothing above U+10FFFF
        needed = 3;
        high = 0x8F;
    } else {
        return false;
    }
    bytes.push_back(static_cast<char>(lead));
    return true;
}

bool TerminalKeyDecoder::Utf8::add(unsigned char next) {
    // A refused byte changes nothing here: the caller clears the character and decodes the byte on
    // its own.
    if (needed == 0 || next < low || next > high) return false;
    bytes.push_back(static_cast<char>(next));
    --needed;
    // Only the first byte after the lead can have a narrowed range, so the full one is restored
    // for the rest.
    low = 0x80;
    high = 0xBF;
    return true;
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::vector<TerminalInput>& out) {
    for (std::size_t at = 0; at < bytes.size();) {
        // The shortcut is open only when no end marker and no character is half read, because the
        // next byte then has to be checked against them.
        if (state_ == State::paste && endMatched_ == 0 && character_.needed == 0) {
            // A run of printable ASCII in a paste goes into the text at once.
            std::size_t end = at;
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] < 0x7f) ++end;
            if (end > at) {
                pasted_.append(bytes.substr(at, end - at));
                // Must be cleared as pasteByte() does: otherwise in CR, "a", LF the last line
                // break would be taken for the second half of CR LF and lost.
                afterReturn_ = false;
                at = end;
                continue;
            }
        }
        step(static_cast<unsigned char>(bytes[at++]), out);
    }
    // A character cut at the end of `bytes` is still in character_, not in pasted_, so each piece
    // given out is well-formed.
    if (state_ == State::paste) flushPasted(out);
}

bool TerminalKeyDecoder::waiting() const {
    // A cut character inside a paste does not count as waiting. Only a half-seen end marker does,
    // as its Escape may have been typed.
    if (state_ == State::paste) return endMatched_ > 0;
    return state_ != State::ground;
}

void TerminalKeyDecoder::expire(std::vector<TerminalInput>& out) {
    const bool bare = length_ == 0;
    switch (state_) {
        case State::ground: return;
        case State::paste: {
            if (endMatched_ == 0) return;
            // An Escape in a paste that no end marker followed was typed.
            const std::string held(pasteEnd.substr(0, endMatched_));
            // The paste must be over before the replay, or the Escape would be matched against the
            // end marker again. The held bytes lack the final "~", so they cannot open another
            // paste, and the inner expire() settles whatever they leave: a lone Escape is pressed,
            // "ESC [ 2 0" is dropped.
            endPaste(out);
            for (const char c : held) step(static_cast<unsigned char>(c), out);
            expire(out);
            return;
        }
        case State::escape: emit(special(K::escape, 0), out); break;
        case State::escapeEscape:
            emit(special(K::escape, 0), out);
            emit(special(K::escape, 0), out);
            break;
        case State::csi:
        case State::ss3:
            // With a byte already read after the introducer, as in "ESC [ 1", this was a real
            // sequence cut short and not Alt+[.
            if (!bare) break;
            // "ESC ESC [" left alone was Escape and then Alt+[, so the first Escape is given
            // separately.
            if (alt_) emit(special(K::escape, 0), out);
            emit(character(state_ == State::csi ? '[' : 'O', F::option), out);
            break;
        default: break;  // a cut sequence or character is dropped
    }
    state_ = State::ground;
    character_.clear();
}

void TerminalKeyDecoder::emit(TerminalKey key, std::vector<TerminalInput>& out) {
    out.push_back({TerminalInput::Kind::key, std::move(key), {}});
}

// alt_ is left to the callers, who set it just before. Old values may stay in parameters_, since a
// slot is set to absent when the count first reaches it.
void TerminalKeyDecoder::beginSequence(State state) {
    state_ = state;
    parameterCount_ = 0;
    inSubParameter_ = false;
    privateMarker_ = false;
    junk_ = false;
    length_ = 0;
}

void TerminalKeyDecoder::step(unsigned char byte, std::vector<TerminalInput>& out) {
    const bool isControl = byte < 0x20 || byte == 0x7f;
    switch (state_) {
        case State::ground: ground(byte, out); return;
        case State::paste: pasteByte(byte, out); return;
        case State::escape:
            if (byte == '[' || byte == 'O') {
                alt_ = false;
                beginSequence(byte == '[' ? State::csi : State::ss3);
                return;
            }
            if (byte == 0x1b) {
                state_ = State::escapeEscape;
                return;
            }
            state_ = State::ground;
            if (isControl) {
                emit(control(byte, F::option), out);
            } else if (byte < 0x80) {
                emit(character(byte, F::option), out);
            } else if (character_.start(byte)) {
                // The Escape has to be remembered until the character's last byte arrives, when
                // Option is added.
                alt_ = true;
                state_ = State::character;
            }
            return;
        case State::escapeEscape:
            if (byte == '[' || byte == 'O') {
                alt_ = true;
                beginSequence(byte == '[' ? State::csi : State::ss3);
                return;
            }
            // The first Escape stands alone and the second becomes the prefix of this byte: "ESC
            // ESC a" is Escape, then Alt+a. After a third Escape two are again pending.
            emit(special(K::escape, 0), out);
            state_ = State::escape;
            step(byte, out);
            return;
        case State::csi:
        case State::ss3: {
            // Read before the length grows: private markers, the Linux console's second "[" and
            // the mouse "M" count only directly after the introducer.
            const bool first = length_ == 0;
            ++length_;
            if (byte >= 0x30 && byte <= 0x3f) {
                if (byte <= '9') {
                    if (parameterCount_ == 0) ++parameterCount_, parameters_[0] = absent;
                    // Digits after a colon are skipped, so "CSI 97:65;5u" is read as 97 and 5.
                    if (!inSubParameter_ && parameterCount_ <= maxParameters) {
                        int& value = parameters_[parameterCount_ - 1];
                        value = (value == absent ? 0 : value) * 10 + (byte - '0');
                        if (value > largestParameter) {
                            value = largestParameter;
                            // The sequence is still read to its final byte, so that the rest of it
                            // is not typed as text, but it names no key.
                            junk_ = true;
                        }
                    }
                } else if (byte == ';') {
                    if (parameterCount_ == 0) ++parameterCount_, parameters_[0] = absent;
                    // The count stops at the most a key has: the rest only makes it junk.
                    if (parameterCount_ < maxParameters)
                        parameters_[parameterCount_++] = absent;
                    else
                        junk_ = true;
                    inSubParameter_ = false;
                } else if (byte == ':') {
                    // kitty's sub-parameters (shifted keys, event types): the main value is enough.
                    if (parameterCount_ == 0) ++parameterCount_, parameters_[0] = absent;
                    inSubParameter_ = true;
                } else if (first && state_ == State::csi) {
                    privateMarker_ = true;  // a report (mouse, device attributes), never a key
                } else {
                    junk_ = true;
                }
                return;
            }
            if (byte >= 0x20 && byte <= 0x2f) {
                // rxvt ends Shift+key with "$"; anywhere else an intermediate names no key.
                if (byte == '$' && state_ == State::csi && !privateMarker_ && !junk_)
                    finishCsi(byte, out);
                else
                    junk_ = true;
                return;
            }
            if (byte >= 0x40 && byte <= 0x7e) {
                if (state_ == State::ss3) {
                    finishSs3(byte, out);
                } else if (first && byte == '[') {
                    state_ = State::linuxFunction;
                } else if (first && byte == 'M') {
                    state_ = State::mouse;  // an X10 mouse report: three bytes follow
                    mouseBytes_ = 3;
                } else {
                    finishCsi(byte, out);
                }
                return;
            }
            // A control byte or a character cuts the sequence short: it is dropped, the byte counts.
            state_ = State::ground;
            step(byte, out);
            return;
        }
        case State::linuxFunction:
            state_ = State::ground;
            if (byte >= 'A' && byte <= 'E') {
                static constexpr std::uint16_t keys[] = {K::f1, K::f2, K::f3, K::f4, K::f5};
                emit(special(keys[byte - 'A'], alt_ ? F::option : 0), out);
            } else if (isControl || byte >= 0x80) {
                step(byte, out);
            }
            return;
        case State::mouse:
            // A control byte ends the report early and is decoded itself, so Control-C gets
            // through even when report bytes are missing.
            if (isControl) {
                state_ = State::ground;
                step(byte, out);
            } else if (--mouseBytes_ == 0) {
                state_ = State::ground;
            }
            return;
        case State::character:
            if (character_.add(byte)) {
                if (character_.complete()) {
                    emit(character(platform::text::scalars(character_.bytes).front(), alt_ ? F::option : 0), out);
                    character_.clear();
                    state_ = State::ground;
                }
                return;
            }
            // A cut character is dropped; the byte starts afresh.
            character_.clear();
            state_ = State::ground;
            step(byte, out);
            return;
    }
}

void TerminalKeyDecoder::ground(unsigned char byte, std::vector<TerminalInput>& out) {
    if (byte == 0x1b) {
        state_ = State::escape;
    } else if (byte < 0x20 || byte == 0x7f) {
        emit(control(byte, 0), out);
    } else if (byte < 0x80) {
        emit(character(byte, 0), out);
    } else if (character_.start(byte)) {
        // alt_ may still be set from an earlier sequence and would turn this character into an
        // Option key.
        alt_ = false;
        state_ = State::character;
    }
    // A byte no character starts with is dropped.
}

void TerminalKeyDecoder::finishCsi(unsigned char final, std::vector<TerminalInput>& out) {
    // Set first because most paths below just return. Only the start of a paste moves on to
    // another state.
    state_ = State::ground;
    if (junk_ || privateMarker_) return;
    // Slots past the count read as absent, which hides values left by earlier sequences.
    const auto p = [&](int i) { return i < parameterCount_ ? parameters_[i] : absent; };
    const bool defaultFirst = p(0) == absent || p(0) == 1;
    std::uint64_t flags = alt_ ? F::option : 0;
    switch (final) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'F':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
        case 'Z':
            // "CSI A" and "CSI 1;5A" are accepted, the latter as Control+Up. "CSI 5A" is not,
            // since the first parameter must be empty or 1.
            if (parameterCount_ > 2 || !defaultFirst || !addModifiers(p(1), flags)) return;
            if (final == 'Z')
                emit(special(K::tab, flags | F::shift), out);
            else
                emit(special(letterKey(final), flags), out);
            return;
        case '~':
            // Everything a previous paste or character may have left is reset, and the bytes that
            // follow go to pasteByte(). An end marker outside a paste falls through to tildeKey(),
            // which knows no such number.
            if (p(0) == 200 && parameterCount_ == 1) {
                state_ = State::paste;
                pasted_.clear();
                endMatched_ = 0;
                character_.clear();
                afterReturn_ = false;
                return;
            }
            if (p(0) == 27) {  // modifyOtherKeys: CSI 27 ; modifiers ; code ~
                if (parameterCount_ != 3 || !addModifiers(p(1), flags)) return;
                const int code = p(2);
                // Moves the code point to where the shared code below reads it: "CSI 27;5;97~"
                // ends up the same as "CSI 97;5u", Control+a.
                parameters_[0] = code;
                parameterCount_ = 1;
                break;
            }
            if (parameterCount_ > 2 || !addModifiers(p(1), flags)) return;
            if (const auto code = tildeKey(p(0)); code != K::none) emit(special(code, flags), out);
            return;
        case '$':
        case '^':
        case '@':  // rxvt: Shift, Control, both
            if (parameterCount_ != 1) return;
            flags |= final == '$' ? F::shift : final == '^' ? F::control : F::control | F::shift;
            if (const auto code = tildeKey(p(0)); code != K::none) emit(special(code, flags), out);
            return;
        case 'u':  // CSI u (fixterms, kitty): CSI code ; modifiers [; text] u
            // The third parameter, the text, is allowed but not used: the text is derived from the
            // code point and the flags.
            if (parameterCount_ < 1 || parameterCount_ > 3 || !addModifiers(p(1), flags)) return;
            break;
        case 'a':
        case 'b':
        case 'c':
        case 'd':
            if (parameterCount_ != 0) return;
            emit(special(rxvtArrow(final), flags | F::shift), out);
            return;
        default: return;
    }
    // A key named by its code point.
    const int code = parameters_[0];
    // These codes have to be picked out before the range check, which would refuse them as control
    // characters.
    switch (code) {
        case 9: emit(special(K::tab, flags), out); return;
        case 13: emit(special(K::returnKey, flags), out); return;
        case 27: emit(special(K::escape, flags), out); return;
        case 8:
        case 127: emit(special(K::deleteKey, flags), out); return;
        default: break;
    }
    // Control characters, surrogates and the private-use codes kitty gives keys without text name nothing here.
    if (code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0xd800 && code <= 0xf8ff) || code > 0x10ffff) return;
    emit(character(static_cast<char32_t>(code), flags), out);
}

void TerminalKeyDecoder::finishSs3(unsigned char final, std::vector<TerminalInput>& out) {
    state_ = State::ground;
    if (junk_ || parameterCount_ > 2) return;
    std::uint64_t flags = alt_ ? F::option : 0;
    // Old xterms put the modifier before the final: ESC O 2 P is Shift+F1.
    const int modifier = parameterCount_ == 0 ? absent : parameters_[parameterCount_ - 1];
    if ((parameterCount_ == 2 && parameters_[0] != absent && parameters_[0] != 1) || !addModifiers(modifier, flags))
        return;
    if (const auto code = letterKey(final); code != K::none) {
        emit(special(code, flags), out);
    } else if (const auto arrow = rxvtArrow(final); arrow != K::none) {
        emit(special(arrow, flags | F::control), out);
    } else if (final == 'M') {
        emit(special(K::keypadEnter, flags | F::numericPad), out);
    } else {
        // The keypad in application mode.
        static constexpr std::string_view finals = "jklmnopqrstuvwxyX", typed = "*+,-./0123456789=";
        if (const auto at = finals.find(static_cast<char>(final)); at != std::string_view::npos)
            emit(character(static_cast<char32_t>(typed[at]), flags | F::numericPad), out);
    }
}

void TerminalKeyDecoder::pasteByte(unsigned char byte, std::vector<TerminalInput>& out) {
    if (endMatched_ > 0) {
        if (byte == static_cast<unsigned char>(pasteEnd[endMatched_])) {
            if (++endMatched_ == pasteEnd.size()) endPaste(out);
            return;
        }
        // Terminals keep Escape out of pasted text: one that does not end the
        // paste was typed, and the paste is over.
        const std::string held(pasteEnd.substr(0, endMatched_));
        endPaste(out);
        for (const char c : held) step(static_cast<unsigned char>(c), out);
        step(byte, out);
        return;
    }
    if (byte == 0x1b) {
        character_.clear();
        endMatched_ = 1;
        return;
    }
    if (byte == 0x03) {  // Control-C always counts
        // The text before it is given out first, so inputs keep the order in which the bytes came.
        endPaste(out);
        emit(control(byte, 0), out);
        return;
    }
    // Tested after Escape and Control-C, so a cut character cannot swallow either. A byte that
    // does not continue the character falls through and is handled on its own.
    if (character_.needed > 0) {
        if (character_.add(byte)) {
            if (character_.complete()) {
                pasted_ += character_.bytes;
                character_.clear();
            }
            return;
        }
        character_.clear();  // a cut character is dropped
    }
    // The flag holds for one byte only: CR LF gives one line break, CR CR and LF LF give two.
    const bool afterReturn = afterReturn_;
    afterReturn_ = false;
    if (byte == '\r') {
        pasted_ += '\n';
        afterReturn_ = true;
    } else if (byte == '\n') {
        if (!afterReturn) pasted_ += '\n';
    } else if (byte == '\t') {
        pasted_ += '\t';
    } else if (byte >= 0x20 && byte < 0x7f) {
        pasted_ += static_cast<char>(byte);
    } else if (byte >= 0x80) {
        // If no character starts with this byte, it is dropped and character_ stays empty.
        character_.start(byte);
    }
    // Other control characters are left out of the text.
}

void TerminalKeyDecoder::flushPasted(std::vector<TerminalInput>& out) {
    // Nothing is given for an empty paste, or when the end marker arrives after feed() has already
    // handed out the text.
    if (pasted_.empty()) return;
    out.push_back({TerminalInput::Kind::paste, {}, std::move(pasted_)});
    // A moved-from string has no specified content, so it is cleared before more text is appended.
    pasted_.clear();
}

// The one way out of a paste, whether by its end marker, a typed Escape, Control-C or a timeout.
// Callers decode any further bytes after it, when the state is ground.
void TerminalKeyDecoder::endPaste(std::vector<TerminalInput>& out) {
    flushPasted(out);
    state_ = State::ground;
    endMatched_ = 0;
    character_.clear();
    afterReturn_ = false;
}

}  // namespace ravo
