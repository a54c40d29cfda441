#pragma once
// Turns the bytes of a dictionary file into text without asking the user:
// UTF-8 (with or without a byte-order mark), UTF-16 with a mark, or the legacy
// encodings of Chinese and Japanese systems (GB 18030, Shift-JIS), told apart
// by the mode the words are expected in. Stateless.

#include <optional>
#include <string>
#include <string_view>

#include "core/key_input.h"

namespace ravo::DictionaryText {

// The text, or none when no encoding fits. `truncated` says the bytes are only
// the beginning of a longer file, so up to three bytes of a character cut at
// the end are dropped.
std::optional<std::string> decode(std::string_view bytes, std::optional<InputMode> mode, bool truncated);

// The line-break characters of dictionary files: LF, VT, FF, CR, NEL, U+2028
// and U+2029. Gives the byte length of the break starting at `position` (CR LF
// counts as one), or 0 when none starts there.
std::size_t lineBreakLength(std::string_view utf8, std::size_t position);

}  // namespace ravo::DictionaryText
