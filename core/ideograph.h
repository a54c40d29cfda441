#pragma once
// Whether a text is one ideograph (one Unicode scalar with the Ideographic property).

#include <string>
#include <string_view>

#include "platform/text.h"

namespace ravo {

inline bool isSingleIdeograph(std::string_view text) {
    const std::u32string scalars = platform::text::scalars(text);
    return scalars.size() == 1 && platform::text::isIdeographic(scalars[0]);
}

}  // namespace ravo
