#pragma once
// The narrow input-method layer the front end is written against: the server
// and controller entry points, events in the core's key vocabulary, the
// client text protocol (ranges in UTF-16 code units), event-state and
// secure-input probes, the running-application table and menus as data.
// A host (the scripted test host, the terminal host, a desktop framework)
// implements the client side and delivers events; nothing here names a host.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/drawing/geometry.h"

namespace platform {

// A span of UTF-16 code units; `notFound` in the location means "no range".
struct Range {
    static constexpr std::int64_t notFound = std::numeric_limits<std::int64_t>::max();
    std::int64_t location = notFound;
    std::int64_t length = 0;

    static constexpr Range none() { return {notFound, notFound}; }
    constexpr bool isFound() const { return location != notFound; }
    constexpr std::int64_t end() const { return location + length; }
    bool operator==(const Range&) const = default;
};

// The platform's modifier-flag bits, as events carry them.
namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t function = 0x800000;
}  // namespace ModifierFlag

// Event types by the platform's numbers; only the two key kinds reach controllers.
enum class EventType : int { leftMouseDown = 1, rightMouseDown = 3, leftMouseDragged = 6, keyDown = 10,
                             flagsChanged = 12, scrollWheel = 22, otherMouseDown = 25 };
inline constexpr std::uint64_t keyDownMask = 0x400;
inline constexpr std::uint64_t flagsChangedMask = 0x1000;

struct Event {
    EventType type = EventType::keyDown;
    std::uint16_t keyCode = 0;
    // None when the event carries no characters (a modifier change).
    std::optional<std::string> characters;
    std::optional<std::string> charactersIgnoringModifiers;
    std::uint64_t modifierFlags = 0;
    double timestamp = 0;  // seconds of system uptime
    bool isRepeat = false;
};

// Text with attributes over UTF-16 ranges; keys and values are the host's
// vocabulary (the controller's mark attributes).
using Attributes = std::map<std::string, std::string>;
struct AttributedText {
    struct Run {
        Range range;
        Attributes attributes;
        bool operator==(const Run&) const = default;
    };
    std::string text;
    std::vector<Run> runs;
    bool operator==(const AttributedText&) const = default;
};

// One client application's text, as the input method framework passes it.
// Every range counts UTF-16 code units of the client's whole text.
class ClientText {
public:
    virtual ~ClientText() = default;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual void insertText(const std::string& text, Range replacement) = 0;
    virtual void setMarkedText(const AttributedText& text, Range selection, Range replacement) = 0;
    virtual Range markedRange() const = 0;
    virtual Range selectedRange() const = 0;
    virtual std::int64_t length() const = 0;
    // None when the client cannot give the text.
    virtual std::optional<std::string> attributedSubstring(Range range) const = 0;
    // Fills `lineRect` with the line-height rectangle at the index (may leave it zero).
    virtual void attributesAt(std::int64_t index, Rect& lineRect) const = 0;
};

// The highlight styles a controller gives mark attributes for.
namespace HighlightStyle {
inline constexpr int selectedRawText = 3;
inline constexpr int convertedText = 4;
inline constexpr int selectedConvertedText = 5;
}  // namespace HighlightStyle

// Menus as data: the host shows them and sends the chosen item back.
struct MenuItem;
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    // A glyph for the state the menu's first choice group picks (the input
    // mode: 中, あ, A), for hosts that show one beside the menu; may be empty.
    std::string symbol;
    const MenuItem* find(int tag) const;
    bool operator==(const Menu&) const;
};
struct MenuItem {
    // How hosts that tell kinds apart show the item: an action, an on/off
    // setting, or one choice of a group of items that share `group`.
    enum class Kind { action, toggle, choice };

    std::string title;
    int tag = 0;
    std::optional<std::string> action;  // the selector; none for parents and separators
    std::string keyEquivalent;
    std::uint64_t keyEquivalentModifierMask = 0;
    bool checked = false;
    bool isSeparator = false;
    Kind kind = Kind::action;
    std::string group;  // for choices
    std::shared_ptr<Menu> submenu;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
    bool operator==(const MenuItem& other) const;
};

// What a menu choice arrives as: the item, or a dictionary naming it under
// `commandMenuItemName`, or something else.
inline constexpr const char* commandMenuItemName = "IMKCommandMenuItemName";
using MenuSenderDictionary = std::map<std::string, std::variant<std::string, MenuItem>>;
using MenuSender = std::variant<std::monostate, MenuItem, MenuSenderDictionary>;

// A controller of one client session, created by the server for each client.
// Senders are the client text objects (null when the framework gives none).
class InputController {
public:
    virtual ~InputController() = default;
    virtual std::uint64_t recognizedEvents() { return keyDownMask | flagsChangedMask; }
    virtual bool handleEvent(const Event* event, const std::shared_ptr<ClientText>& sender) = 0;
    virtual void activateServer(const std::shared_ptr<ClientText>& sender) = 0;
    virtual void deactivateServer(const std::shared_ptr<ClientText>& sender) = 0;
    virtual void commitComposition(const std::shared_ptr<ClientText>& sender) = 0;
    virtual void inputControllerWillClose() = 0;
    virtual void hidePalettes() {}
    virtual std::shared_ptr<Menu> menu() = 0;
    virtual void performMenuAction(const MenuSender& sender) = 0;
    // The attributes the framework draws marked text with, by highlight style.
    virtual Attributes markAttributes(int style, Range range) const;
};

// The input method server: one per process, named by its connection. Hosts
// ask it for a controller per client session.
class InputMethodServer {
public:
    using ControllerFactory = std::function<std::shared_ptr<InputController>()>;
    InputMethodServer(std::string connectionName, std::optional<std::string> bundleIdentifier);
    const std::string& connectionName() const { return connectionName_; }
    const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
    // The controller class, registered under its name.
    void registerControllerClass(std::string name, ControllerFactory factory);
    const std::string& controllerClassName() const { return controllerClass_; }
    std::shared_ptr<InputController> makeController() const;

private:
    std::string connectionName_;
    std::optional<std::string> bundleIdentifier_;
    std::string controllerClass_;
    ControllerFactory factory_;
};

// Seconds, modifier state and secure-input facts the platform keeps for the
// combined session. This platform has no secure event input; the scripted
// form lets tests set every answer.
class EventState {
public:
    virtual ~EventState() = default;
    // The uptime clock event timestamps are on.
    virtual double uptime() const = 0;
    virtual double secondsSinceLastEvent(EventType type) const = 0;
    virtual std::uint64_t modifierFlags() const = 0;
    virtual bool isSecureEventInputEnabled() const = 0;
    // The window-server session dictionary; none when it cannot be read.
    virtual std::optional<nlohmann::json> sessionDictionary() const = 0;
    // Whether the physical keyboard's layout type is JIS.
    virtual bool keyboardIsJIS() const = 0;
};

struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    bool isRegular = true;  // an ordinary application, not an agent
    bool isActive = false;
    bool operator==(const RunningApplication&) const = default;
};
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    virtual std::optional<RunningApplication> application(std::int64_t processIdentifier) const = 0;
};

// This platform's answers: uptime from the steady clock, no mouse seen, no
// modifier held, no secure input, no JIS keyboard, no other applications.
class SystemEventState final : public EventState {
public:
    double uptime() const override;
    double secondsSinceLastEvent(EventType) const override { return std::numeric_limits<double>::max(); }
    std::uint64_t modifierFlags() const override { return 0; }
    bool isSecureEventInputEnabled() const override { return false; }
    std::optional<nlohmann::json> sessionDictionary() const override { return nlohmann::json::object(); }
    bool keyboardIsJIS() const override { return false; }
};
class NoRunningApplications final : public RunningApplications {
public:
    std::optional<RunningApplication> application(std::int64_t) const override { return std::nullopt; }
};

// Everything scripted: time moves only when told; the last event of each kind
// is remembered at a time.
class ScriptedEventState final : public EventState, public RunningApplications {
public:
    double now = 1000;
    std::map<EventType, double> lastEventAt;
    std::uint64_t flags = 0;
    bool secureInput = false;
    std::optional<nlohmann::json> session = nlohmann::json::object();
    bool jis = false;
    std::map<std::int64_t, RunningApplication> applications;

    double uptime() const override { return now; }
    double secondsSinceLastEvent(EventType type) const override;
    std::uint64_t modifierFlags() const override { return flags; }
    bool isSecureEventInputEnabled() const override { return secureInput; }
    std::optional<nlohmann::json> sessionDictionary() const override { return session; }
    bool keyboardIsJIS() const override { return jis; }
    std::optional<RunningApplication> application(std::int64_t pid) const override;
};

}  // namespace platform
