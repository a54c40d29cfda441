/*
 * Routes framework events to the input session and the session's callbacks to the two panels. An
 * event first settles which client is current and whether entry is secure, and the session is
 * attached before it sees a key. Key presses then pass the duplicate, pointer and shortcut checks
 * before reaching the session. The last key press is shared state: it serves the duplicate check,
 * the double press and the test for a moved caret.
 */
#include "frontend/input_coordinator.h"

#include <algorithm>
#include <array>

#include "frontend/localization.h"
#include "frontend/mode_indicator.h"
#include "frontend/ravo_input_controller.h"
#include "platform/text.h"

namespace ravo {
namespace {

constexpr std::uint16_t eisuKey = VirtualKey::eisu;
constexpr std::uint16_t kanaKey = VirtualKey::kana;

bool isLetter(const std::string& character) {
    const auto scalars = platform::text::scalars(character);
    return scalars.size() == 1 && platform::text::isLetter(scalars.front());
}

}  // namespace

// Compares whole identifiers, case included. A missing identifier gives false, which leaves the
// decision to the other checks in isSecureInput.
bool InputCoordinator::isSecureClient(const std::optional<std::string>& bundleIdentifier) {
    static const std::array<const char*, 21> secure{
        "com.apple.loginwindow", "com.apple.wifi.WiFiAgent", "com.apple.wifi-settings-extension",
        "com.apple.LocalAuthenticationRemoteService",
        // The programs that only ask for a passphrase or a password on Linux
        // desktops (key-ring and GnuPG prompts, SSH askpass, polkit agents),
        // by program name and by desktop-entry id.
        "gcr-prompter", "pinentry-gnome3", "pinentry-gtk", "pinentry-gtk-2", "pinentry-qt", "pinentry-qt5",
        "pinentry-fltk", "ssh-askpass", "gnome-ssh-askpass", "x11-ssh-askpass", "ksshaskpass", "org.kde.ksshaskpass",
        "polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1",
        "org.kde.polkit-kde-authentication-agent-1", "polkit-mate-authentication-agent-1", "lxpolkit"};
    return bundleIdentifier && std::find(secure.begin(), secure.end(), *bundleIdentifier) != secure.end();
}

InputCoordinator::InputCoordinator(InputSession& session, PreferencesStore& preferences,
                                   CandidatePanel& candidateWindow, ModeIndicatorPanel& indicator,
                                   const platform::EventState& events,
                                   const platform::RunningApplications& applications, platform::MainLoop& loop)
    : session_(session),
      preferences_(preferences),
      candidateWindow_(candidateWindow),
      indicator_(indicator),
      events_(events),
      applications_(applications),
      loop_(loop),
      lifetime_(std::make_shared<InputCoordinator*>(this)) {
    indicator_.setTextSize(preferences_.preferences().candidateFontSize);
    session_.onChange = [this](InputSession&) { showCandidates(); };
    session_.onModeChange = [this](InputMode mode, bool byUser) { showModeIndicator(mode, byUser); };
    // These two capture the session itself, so a click goes straight to it without passing through
    // the coordinator.
    candidateWindow_.onSelect = [&session](int position) { session.selectCandidateOnPage(position); };
    candidateWindow_.onTurnPage = [&session](int delta) { session.turnPage(delta); };
}

// The session and the panels outlive this object, so closures that captured it must be removed
// here or a later callback would use a dead pointer.
InputCoordinator::~InputCoordinator() {
    session_.onChange = nullptr;
    session_.onModeChange = nullptr;
    candidateWindow_.onSelect = nullptr;
    candidateWindow_.onTurnPage = nullptr;
}

// Returns the existing wrapper while the client stays the same. For a new one it detaches the
// session from the old wrapper before replacing it, and forgets the anchor so that candidates are
// not placed at the previous client's caret. It does not attach the new wrapper; activate and
// handle do that.
std::shared_ptr<TextInputClient> InputCoordinator::textClient(
    const std::shared_ptr<platform::ClientText>& client, const std::shared_ptr<platform::InputController>& controller) {
    if (client_ && client_->wraps(client.get())) return client_;
    if (client_) session_.detach(*client_);
    candidateWindow_.hide();
    candidateWindow_.forgetAnchor();
    client_ = std::make_shared<TextInputClient>(client, controller);
    return client_;
}

// Needs a current client, which both callers check. The detach comes first because it takes the
// wrapper that the reset lets go.
void InputCoordinator::dropClient() {
    session_.detach(*client_);
    client_.reset();
    candidateWindow_.hide();
    candidateWindow_.forgetAnchor();
}

// The secure state is set before the attach so that the session already knows it when it takes the
// client. It is computed after textClient, since isSecureInput asks the current wrapper for its
// identifier.
void InputCoordinator::activate(const std::shared_ptr<platform::ClientText>& client,
                                const std::shared_ptr<platform::InputController>& controller) {
    const auto text = textClient(client, controller);
    session_.setSecureInput(isSecureInput());
    session_.attach(text);
    syncCapsLock(false, capsLockIsOn());
    if (onActivate) onActivate();
}

// A deactivation from a client that has already been replaced is ignored, so one arriving late
// does not drop its successor.
void InputCoordinator::deactivate(const platform::ClientText* sender) {
    if (client_ && sender && client_->wraps(sender)) dropClient();
}

// A wrapper whose controller is null is dropped too, whichever controller is closing.
void InputCoordinator::controllerWillClose(const platform::InputController* controller) {
    if (!client_) return;
    const auto own = client_->controller();
    if (!own || own.get() == controller) dropClient();
}

bool InputCoordinator::handle(const platform::Event& event, const std::shared_ptr<platform::ClientText>& client,
                              const std::shared_ptr<platform::InputController>& controller) {
    // Read before textClient, which may replace the wrapper and make the new client look current.
    // A key can thus come from a client that was not activated first, and it is attached here.
    const bool wasCurrent = client_ && client_->wraps(client.get());
    const auto text = textClient(client, controller);
    session_.setSecureInput(isSecureInput());
    if (!wasCurrent) session_.attach(text);
    if (event.type == platform::EventType::flagsChanged) {
        handleFlagsChanged(event);
        return false;
    }
    if (event.type != platform::EventType::keyDown) return false;
    // The same key with the same timestamp is one event delivered again. It gets the earlier
    // answer without being processed, or its character would be typed twice.
    if (lastKey_ && lastKey_->timestamp == event.timestamp && lastKey_->keyCode == event.keyCode)
        return lastKey_->handled;
    // A key pressed while Shift is down makes it a chord, not a lone tap.
    shiftTap_.interrupt();
    if (lastKey_) {
        // Turns the age of the last mouse event into an uptime to compare with the last key. With
        // a key at 10.0 and a click at 12.0, the caret may have moved; but if the candidate window
        // took a pointer event at 11.98, 12.0 does not exceed 12.03 and the click counts as its
        // own. The huge negative default means the window took none.
        const double mouseAt = events_.uptime() - secondsSinceLastMouseEvent();
        const double pointer = candidateWindow_.lastPointerEvent().value_or(-1e300);
        if (mouseAt > lastKey_->timestamp && mouseAt > pointer + pointerGrace) session_.caretMayHaveMoved();
    }
    const bool handled = handleKeyDown(event);
    // Stored after the handling, because handleKeyDown compares the event with the previous key.
    lastKey_ = LastKey{event.timestamp, event.keyCode, handled};
    return handled;
}

bool InputCoordinator::handleKeyDown(const platform::Event& event) {
    const bool eisuOrKana = event.keyCode == eisuKey || event.keyCode == kanaKey;
    // Repeats are consumed before the double-press test, so holding the key down does not count as
    // pressing it twice.
    if (eisuOrKana && event.isRepeat) return true;
    // Presses at 10.0 and 10.4 make a pair; 10.0 and 10.6 do not, and another key in between
    // breaks it. If the session has nothing to retype and returns false, the press goes on as an
    // ordinary key.
    if (eisuOrKana && lastKey_ && lastKey_->keyCode == event.keyCode &&
        event.timestamp - lastKey_->timestamp <= doublePressWindow) {
        if (session_.retypeLastCommit(event.keyCode == eisuKey)) return true;
    }
    const KeyInput key = makeKeyInput(event, events_.keyboardIsJIS());
    const auto preferences = preferences_.preferences();
    const auto& m = key.modifiers;
    const KeyModifiers commandControlOption{KeyModifiers::command, KeyModifiers::control, KeyModifiers::option};
    // Here Caps Lock selects English, so its capitals are undone: with the lock on, A types "a"
    // and Shift-A types "A". Command, Control and Option combinations are left to the session, as
    // are characters that are not single letters.
    if (preferences.englishToggle == EnglishToggle::capsLock && session_.mode() == InputMode::english &&
        m.contains(KeyModifiers::capsLock) && !m.intersects(commandControlOption)) {
        if (const auto c = key.printable(); c && isLetter(*c)) {
            session_.typeLiteral(m.contains(KeyModifiers::shift) ? platform::text::uppercased(*c)
                                                                 : platform::text::lowercased(*c));
            return true;
        }
    }
    // Control and the full stop, without Command, Option or Shift; Caps Lock does not prevent it.
    if (session_.mode() == InputMode::chinese && !session_.isSecureInput() && m.contains(KeyModifiers::control) &&
        !m.intersects(KeyModifiers{KeyModifiers::command, KeyModifiers::option, KeyModifiers::shift}) &&
        key.charactersIgnoringModifiers == ".") {
        togglePunctuationWidth();
        return true;
    }
    return session_.handle(key);
}

void InputCoordinator::handleFlagsChanged(const platform::Event& event) {
    if (event.keyCode == VirtualKey::capsLock) {
        syncCapsLock(true, (event.modifierFlags & platform::ModifierFlag::capsLock) != 0);
        return;
    }
    // The detector is fed whatever the toggle preference says, so its state is current if the
    // preference changes; the setting decides only whether a finished tap acts.
    const bool tap = shiftTap_.flagsChanged(event.keyCode, keyModifiers(event.modifierFlags), event.timestamp,
                                            secondsSinceLastMouseEvent());
    if (tap && preferences_.preferences().englishToggle == EnglishToggle::shiftTap) session_.shiftTapped();
}

// Makes English mode agree with the lock and toggles only when they differ, so repeated calls with
// the same state change nothing.
void InputCoordinator::syncCapsLock(bool byUser, bool lockOn) {
    if (preferences_.preferences().englishToggle != EnglishToggle::capsLock) return;
    if (lockOn != (session_.mode() == InputMode::english)) session_.toggleEnglish(byUser);
}

// The system-wide flag may have been raised by some other process, so its holder is looked up by
// process identifier. When the holder cannot be determined, the answer is secure.
bool InputCoordinator::isSecureInput() const {
    const auto clientIdentifier = client_ ? client_->bundleIdentifier() : std::nullopt;
    if (isSecureClient(clientIdentifier)) return true;
    if (!events_.isSecureEventInputEnabled()) return false;
    const auto dictionary = events_.sessionDictionary();
    if (!dictionary || !dictionary->is_object()) return true;
    const auto entry = dictionary->find("kCGSSessionSecureInputPID");
    if (entry == dictionary->end() || !entry->is_number_integer()) return true;
    const auto application = applications_.application(entry->get<std::int64_t>());
    if (!application) return true;
    // The flag held by the login window does not count against the current client.
    if (application->bundleIdentifier == "com.apple.loginwindow") return false;
    // A holder that is active or not a regular application makes entry secure. A regular one in
    // the background counts only if it is the client itself, so another application's forgotten
    // flag does not block typing here.
    if (!application->isRegular || application->isActive) return true;
    return application->bundleIdentifier == clientIdentifier;
}

// The smallest age belongs to the most recent event. Plain pointer movement is not among the types
// asked for.
double InputCoordinator::secondsSinceLastMouseEvent() const {
    using T = platform::EventType;
    double least = events_.secondsSinceLastEvent(T::leftMouseDown);
    for (auto type : {T::rightMouseDown, T::otherMouseDown, T::leftMouseDragged, T::scrollWheel})
        least = std::min(least, events_.secondsSinceLastEvent(type));
    return least;
}

// Switches between half width and the last other setting. From full width it goes to half and back
// to full; if half was already set at the start, the first toggle gives automatic, the field's
// initial value.
void InputCoordinator::togglePunctuationWidth() {
    const auto current = preferences_.preferences().punctuationWidth;
    PunctuationWidth next = PunctuationWidth::half;
    if (current == PunctuationWidth::half) {
        next = widthBeforeHalf_;
    } else {
        widthBeforeHalf_ = current;
    }
    preferences_.update([next](Preferences& p) { p.punctuationWidth = next; });
    if (preferences_.preferences().showModeIndicator && client_) {
        // The indicator knows two faces, so automatic is shown as full width.
        const bool half = next == PunctuationWidth::half;
        indicator_.show(client_->caretRect(0), half ? "," : "\xEF\xBC\x8C",
                        half ? localized("Half Width") : localized("Full Width"));
    }
}

// Runs on each session change and redraws from the session's current display, so no state is kept
// here.
void InputCoordinator::showCandidates() {
    const auto& display = session_.display();
    if (client_ && display.candidates) {
        const auto anchor = client_->caretRect(display.candidateAnchor());
        candidateWindow_.show(*display.candidates, preferences_.preferences(), anchor);
    } else {
        candidateWindow_.hide();
    }
}

std::pair<std::string, std::string> InputCoordinator::indicatorFace(InputMode mode) const {
    switch (mode) {
        case InputMode::japanese:
            if (session_.typesKatakana()) return {"ア", localized("Katakana")};
            return {"あ", localized(displayName(mode))};
        case InputMode::english: return {"A", localized(displayName(mode))};
        case InputMode::chinese:
            if (preferences_.preferences().chineseKeyboard == ChineseKeyboard::zhuyin) return {"ㄅ", localized(displayName(mode))};
            return {"中", localized(displayName(mode))};
    }
    return {};
}

// A switch by the user is shown at once, even with a zero rectangle, which the panel takes to mean
// the mouse position. Other switches wait for a turn of the main loop and are dropped if they are
// out of date by then or the caret is unknown.
void InputCoordinator::showModeIndicator(InputMode mode, bool byUser) {
    if (!preferences_.preferences().showModeIndicator || !client_) return;
    if (byUser) {
        const auto [glyph, name] = indicatorFace(mode);
        indicator_.show(client_->caretRect(0), glyph, name);
        return;
    }
    // Weak references, because the coordinator or the client may be gone before the posted closure
    // runs.
    std::weak_ptr<InputCoordinator*> weak = lifetime_;
    std::weak_ptr<TextInputClient> client = client_;
    loop_.post([weak, client, mode] {
        const auto self = weak.lock();
        if (!self) return;
        auto& c = **self;
        const auto current = client.lock();
        // After two quick switches, the closure whose mode is no longer current shows nothing.
        if (!current || current != c.client_ || c.session_.mode() != mode) return;
        const auto rect = current->caretRect(0);
        if (rect.isZero()) return;
        const auto [glyph, name] = c.indicatorFace(mode);
        c.indicator_.show(rect, glyph, name);
    });
}

}  // namespace ravo
