/*
 * Out-of-line parts of the input-method layer: tag lookup and deep comparison over menu trees, the
 * default mark attributes, the server's controller factory, and the clock and table lookups of the
 * event states. The server builds controllers through the factory given to
 * registerControllerClass; until that has run, makeController returns null.
 */
#include "platform/input_method/input_method.h"

#include <chrono>

namespace platform {

// Searches depth first in item order, testing a parent before its submenu, so the first of several
// equal tags wins. The pointer aims into this menu's own items and lasts only as long as they stay
// unchanged.
const MenuItem* Menu::find(int tag) const {
    for (const auto& item : items) {
        if (!item.isSeparator && item.tag == tag) return &item;
        if (item.submenu)
            if (const auto* found = item.submenu->find(tag)) return found;
    }
    return nullptr;
}

bool Menu::operator==(const Menu& other) const {
    return title == other.title && items == other.items && symbol == other.symbol;
}

bool MenuItem::operator==(const MenuItem& o) const {
    // Submenus are held by pointer, so their contents are compared, not their addresses; two
    // absent ones are equal, one absent is not.
    const bool sameSubmenu = (!submenu && !o.submenu) || (submenu && o.submenu && *submenu == *o.submenu);
    return title == o.title && tag == o.tag && action == o.action && keyEquivalent == o.keyEquivalent &&
           keyEquivalentModifierMask == o.keyEquivalentModifierMask && checked == o.checked &&
           isSeparator == o.isSeparator && kind == o.kind && group == o.group && sameSubmenu;
}

Attributes InputController::markAttributes(int style, Range) const {
    switch (style) {
        case HighlightStyle::selectedRawText: return {{"underline", "single"}};
        case HighlightStyle::convertedText: return {{"underline", "thick"}};
        case HighlightStyle::selectedConvertedText: return {{"underline", "thick"}, {"focus", "yes"}};
        default: return {};
    }
}

InputMethodServer::InputMethodServer(std::string connectionName, std::optional<std::string> bundleIdentifier)
    : connectionName_(std::move(connectionName)), bundleIdentifier_(std::move(bundleIdentifier)) {}

void InputMethodServer::registerControllerClass(std::string name, ControllerFactory factory) {
    controllerClass_ = std::move(name);
    factory_ = std::move(factory);
}

std::shared_ptr<InputController> InputMethodServer::makeController() const {
    return factory_ ? factory_() : nullptr;
}

double SystemEventState::uptime() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A kind with no recorded event counts as endlessly long ago. With `now` at 1000 and a key press
// at 990, the answer is 10.
double ScriptedEventState::secondsSinceLastEvent(EventType type) const {
    const auto it = lastEventAt.find(type);
    return it == lastEventAt.end() ? std::numeric_limits<double>::max() : now - it->second;
}

std::optional<RunningApplication> ScriptedEventState::application(std::int64_t pid) const {
    const auto it = applications.find(pid);
    if (it == applications.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
