#pragma once
// One 1440 × 900 screen (menu bar and dock leave 0, 70 to 1440, 875) with the
// pointer at (700, 600).

#include "platform/drawing/desktop.h"

namespace ravo::testing {

inline platform::Desktop oneScreenDesktop() {
    platform::Desktop d;
    d.screens = {{platform::Rect::make(0, 0, 1440, 900), platform::Rect::make(0, 70, 1440, 805)}};
    d.mouseLocation = {700, 600};
    return d;
}

}  // namespace ravo::testing
