#pragma once
// Typed arithmetic such as 12×3+4 or （１＋２）÷３, evaluated to a number and
// written back for display. Anything that is not plainly arithmetic is refused.

#include <optional>
#include <string>
#include <string_view>

namespace ravo::Arithmetic {

// None when the text is not an expression, nests too deeply, or has no finite result.
std::optional<double> evaluate(std::string_view text);

// Integers below 10^15 as plain integers, other values with at most ten fraction digits.
std::string format(double value);

}  // namespace ravo::Arithmetic
