#pragma once
// The system colours the front end draws with, in a light and a dark table.

#include <string_view>

namespace platform {

enum class Appearance { light, dark };

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    Color withAlpha(double a) const { return Color{red, green, blue, a}; }
    bool operator==(const Color&) const = default;
};

enum class SystemColor {
    label,
    secondaryLabel,
    quaternaryLabel,
    selectedContentBackground,
    unemphasizedSelectedContentBackground,
    alternateSelectedControlText,
    separator,
    // The translucent background of floating panels.
    panelBackground,
};

Color systemColor(SystemColor color, Appearance appearance);

}  // namespace platform
