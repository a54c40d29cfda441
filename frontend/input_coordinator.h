#pragma once
// Sits between the input method framework and the input session: tracks the
// active client and wraps it, decides secure text entry, filters and routes
// key and modifier events (duplicates, Caps Lock, a lone Shift tap, Eisu and
// Kana, Caps-Lock letters, the punctuation-width shortcut) and turns the
// session's callbacks into the candidate window and the mode indicator.
// One per process; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/preferences_store.h"
#include "frontend/front_end_panels.h"
#include "frontend/text_input_client.h"
#include "input/input_session.h"
#include "input/shift_tap_detector.h"
#include "platform/input_method/input_method.h"
#include "platform/main_loop.h"

namespace ravo {

class InputCoordinator {
public:
    struct LastKey {
        double timestamp = 0;
        std::uint16_t keyCode = 0;
        bool handled = false;
    };
    // Clients whose identifier alone says secure entry.
    static bool isSecureClient(const std::optional<std::string>& bundleIdentifier);
    static constexpr double doublePressWindow = 0.5;
    // A pointer event the candidate view took this soon before another is its own.
    static constexpr double pointerGrace = 0.05;

    // Everything given outlives the coordinator (the composition root owns them all).
    InputCoordinator(InputSession& session, PreferencesStore& preferences, CandidatePanel& candidateWindow,
                     ModeIndicatorPanel& indicator, const platform::EventState& events,
                     const platform::RunningApplications& applications, platform::MainLoop& loop);
    ~InputCoordinator();
    InputCoordinator(const InputCoordinator&) = delete;
    InputCoordinator& operator=(const InputCoordinator&) = delete;

    InputSession& session() { return session_; }
    const std::shared_ptr<TextInputClient>& client() const { return client_; }
    const std::optional<LastKey>& lastKey() const { return lastKey_; }
    const ShiftTapDetector& shiftTap() const { return shiftTap_; }
    PunctuationWidth widthBeforeHalf() const { return widthBeforeHalf_; }
    // Run after each activation (the learned-word sync's pull), when set.
    std::function<void()> onActivate;

    void activate(const std::shared_ptr<platform::ClientText>& client,
                  const std::shared_ptr<platform::InputController>& controller);
    void deactivate(const platform::ClientText* sender);
    void controllerWillClose(const platform::InputController* controller);
    bool handle(const platform::Event& event, const std::shared_ptr<platform::ClientText>& client,
                const std::shared_ptr<platform::InputController>& controller);
    void syncCapsLock(bool byUser, bool lockOn);

    bool isSecureInput() const;
    double secondsSinceLastMouseEvent() const;
    // The indicator's glyph and spoken name for a mode.
    std::pair<std::string, std::string> indicatorFace(InputMode mode) const;

private:
    std::shared_ptr<TextInputClient> textClient(const std::shared_ptr<platform::ClientText>& client,
                                                const std::shared_ptr<platform::InputController>& controller);
    void dropClient();
    void handleFlagsChanged(const platform::Event& event);
    bool handleKeyDown(const platform::Event& event);
    void togglePunctuationWidth();
    void showCandidates();
    void showModeIndicator(InputMode mode, bool byUser);
    bool capsLockIsOn() const { return (events_.modifierFlags() & platform::ModifierFlag::capsLock) != 0; }

    InputSession& session_;
    PreferencesStore& preferences_;
    CandidatePanel& candidateWindow_;
    ModeIndicatorPanel& indicator_;
    const platform::EventState& events_;
    const platform::RunningApplications& applications_;
    platform::MainLoop& loop_;
    std::shared_ptr<TextInputClient> client_;
    ShiftTapDetector shiftTap_;
    PunctuationWidth widthBeforeHalf_ = PunctuationWidth::automatic;
    std::optional<LastKey> lastKey_;
    // The deferred indicator holds this weakly.
    std::shared_ptr<InputCoordinator*> lifetime_;
};

}  // namespace ravo
