#pragma once
// Key events written as text, as the replay scripts, the session tests and the
// benchmarks type them: a key name (return, space, tab, escape, delete,
// forwardDelete, left, right, up, down, home, end, pageUp, pageDown,
// keypadEnter, f6...f10, eisu, kana) or text (each character one key), then
// modifiers (shift, control, option, command, capsLock, numericPad, function).

#include <optional>
#include <string>
#include <vector>

#include "core/key_input.h"

namespace ravo::testing {

// The words of a script line, split at white space.
std::vector<std::string> scriptWords(const std::string& line);

// The key events of one line; none for an unknown key or modifier name.
std::optional<std::vector<KeyInput>> parseKeys(const std::string& line);

}  // namespace ravo::testing
