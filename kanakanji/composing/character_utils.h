#pragma once
// Kana forms (small and large, voicing marks, the change cycle), hiragana and
// katakana conversion, text classification and the escaping of template
// literal values.

#include <string>
#include <string_view>

#include "kanakanji/composing/character.h"

namespace kanakanji {

namespace CharacterUtils {

Character kogaki(const Character& c);       // small form
Character ogaki(const Character& c);        // large form
bool isDakuten(const Character& c);         // one of the 42 voiced kana
Character dakuten(const Character& c);      // voiced form
Character mudakuten(const Character& c);    // plain form of a voiced kana
bool isHandakuten(const Character& c);      // one of the 10 semi-voiced kana
Character handakuten(const Character& c);   // semi-voiced form
Character muhandakuten(const Character& c); // plain form of a semi-voiced kana
// The next form in the change cycle: the other letter case, else the next
// small, voiced or semi-voiced hiragana form; anything else unchanged.
std::string requestChange(const Character& c);

}  // namespace CharacterUtils

// Every UTF-16 code unit in U+3041..U+3096 raised by 0x60 (and back for
// toHiragana from U+30A1..U+30F6); all other units pass through.
std::string toKatakana(std::string_view text);
std::string toHiragana(std::string_view text);

// Only ASCII letters and digits (not empty).
bool onlyRomanAlphabetOrNumber(std::string_view text);
// Only ASCII letters (not empty).
bool onlyRomanAlphabet(std::string_view text);
// Some ASCII letter.
bool containsRomanAlphabet(std::string_view text);
// Only ASCII letters, digits, line feed, space and the English punctuation set (not empty).
bool isEnglishSentence(std::string_view text);
// Only hiragana U+3041..U+3096 and katakana U+30A1..U+30F6 (not empty).
bool isKana(std::string_view text);

// Backslash, NUL, line feed, tab, comma, space and double quote become \b \0
// \n \t \c \s \d, so an escaped value holds no separator of a text line.
std::string escapeForTextLine(std::string_view text);
// The exact inverse of escapeForTextLine.
std::string unescapeTextLine(std::string_view text);
inline std::string templateDataSpecificEscaped(std::string_view text) { return escapeForTextLine(text); }
inline std::string templateDataSpecificUnescaped(std::string_view text) { return unescapeTextLine(text); }

}  // namespace kanakanji
