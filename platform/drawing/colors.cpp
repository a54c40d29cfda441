/*
 * Maps a system colour and an appearance to fixed red, green, blue and alpha components from 0 to
 * 1. The lookup keeps no state, so a caller asks again after the appearance changes. One case,
 * alternateSelectedControlText, is opaque white in both appearances.
 */
#include "platform/drawing/colors.h"

namespace platform {

Color systemColor(SystemColor color, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    switch (color) {
        case SystemColor::label:
            return dark ? Color{1, 1, 1, 0.85} : Color{0, 0, 0, 0.85};
        case SystemColor::secondaryLabel:
            return dark ? Color{1, 1, 1, 0.55} : Color{0, 0, 0, 0.5};
        case SystemColor::quaternaryLabel:
            return dark ? Color{1, 1, 1, 0.1} : Color{0, 0, 0, 0.1};
        case SystemColor::selectedContentBackground:
            return dark ? Color{0, 0.35, 0.82, 1} : Color{0, 0.39, 0.88, 1};
        case SystemColor::unemphasizedSelectedContentBackground:
            return dark ? Color{0.27, 0.27, 0.27, 1} : Color{0.86, 0.86, 0.86, 1};
        case SystemColor::alternateSelectedControlText:
            return Color{1, 1, 1, 1};
        case SystemColor::separator:
            return dark ? Color{1, 1, 1, 0.1} : Color{0, 0, 0, 0.1};
        case SystemColor::panelBackground:
            return dark ? Color{0.16, 0.16, 0.17, 0.94} : Color{0.97, 0.97, 0.97, 0.94};
    }
    // Reached only for a value outside the enumerators; gives opaque black, as Color's alpha
    // defaults to 1.
    return Color{};
}

}  // namespace platform
