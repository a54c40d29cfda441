#pragma once
// The desktop's appearance and accessibility settings, read where the
// desktop keeps them and followed as they change, into a Desktop:
// - dark appearance, increased contrast and reduced motion from the XDG
//   desktop portal's "org.freedesktop.appearance" settings ("color-scheme",
//   "contrast", "reduced-motion"), each from GNOME's GSettings keys where the
//   portal is missing or does not have it (org.gnome.desktop.interface
//   "color-scheme" and "enable-animations", org.gnome.desktop.a11y.interface
//   "high-contrast");
// - a running screen reader from org.gnome.desktop.a11y.applications
//   "screen-reader-enabled" or the accessibility bus's "ScreenReaderEnabled".
// Changes arrive on GLib's main context; nothing here blocks on D-Bus.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/drawing/desktop.h"

namespace platform {

class DesktopSettings {
public:
    // What each source says; none where it says nothing.
    struct Sources {
        std::optional<unsigned> portalColorScheme;  // 0 no preference, 1 dark, 2 light
        std::optional<unsigned> portalContrast;     // 0 normal, 1 higher
        std::optional<unsigned> portalReducedMotion;  // 0 no preference, 1 reduced
        std::optional<std::string> gnomeColorScheme;  // "default", "prefer-dark", "prefer-light"
        std::optional<bool> gnomeAnimations;
        std::optional<bool> gnomeHighContrast;
        std::optional<bool> gnomeScreenReader;
        std::optional<bool> accessibilityBusScreenReader;
        bool operator==(const Sources&) const = default;
    };
    // The desktop's flags from what the sources say.
    static void apply(const Sources& sources, Desktop& desktop);

    // Reads the GSettings keys now and asks the portal and the accessibility
    // bus; `onChange` runs after every change applied to `desktop` (which
    // outlives this object).
    DesktopSettings(Desktop& desktop, std::function<void()> onChange);
    ~DesktopSettings();
    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

    const Sources& sources() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
