#pragma once
// The desktop as the front end sees it: screens, the mouse pointer, the
// appearance and the accessibility settings, with announcements kept as data.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing/colors.h"
#include "platform/drawing/geometry.h"

namespace platform {

class WindowServer;

// Frames in global coordinates, origin at the bottom left, y growing upwards.
struct Screen {
    Rect frame;
    Rect visibleFrame;  // without the menu bar and the dock
    bool operator==(const Screen&) const = default;
};

struct Announcement {
    std::string text;
    int priority = 0;
    std::string source;  // what posted it
    bool operator==(const Announcement&) const = default;
};

struct Accessibility {
    static constexpr int highPriority = 90;
    // Announcements kept for whoever delivers them; the oldest go beyond this.
    static constexpr std::size_t keptAnnouncements = 64;

    bool voiceOverEnabled = false;
    bool increaseContrast = false;
    bool reduceMotion = false;
    std::vector<Announcement> announcements;

    void announce(std::string text, int priority, std::string source) {
        if (announcements.size() >= keptAnnouncements)
            announcements.erase(announcements.begin(),
                                announcements.begin() + static_cast<std::ptrdiff_t>(announcements.size() - keptAnnouncements + 1));
        announcements.push_back(Announcement{std::move(text), priority, std::move(source)});
    }
};

struct Desktop {
    std::vector<Screen> screens;  // in the system's order
    // Index into `screens`; the first screen when not set and there is one.
    std::optional<std::size_t> mainScreenIndex;
    Point mouseLocation;
    Appearance appearance = Appearance::light;
    Accessibility accessibility;
    // What puts panels on a real display; none where nothing does (tests, hosts that draw as text).
    WindowServer* windowServer = nullptr;

    const Screen* mainScreen() const {
        const std::size_t i = mainScreenIndex.value_or(0);
        return i < screens.size() ? &screens[i] : nullptr;
    }
};

}  // namespace platform
