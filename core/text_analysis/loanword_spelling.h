#pragma once
// The key under which the loanword tables store a typed Latin spelling:
// lower-case ASCII letters and digits, with accents, ligatures, full-width forms
// and word separators folded away.

#include <optional>
#include <string>
#include <string_view>

namespace ravo::LoanwordSpelling {

// "Rock'n'Roll" → "rocknroll", "Café" → "cafe"; none when the text holds anything
// else, or no letter at all.
std::optional<std::string> key(std::string_view typed);

}  // namespace ravo::LoanwordSpelling
