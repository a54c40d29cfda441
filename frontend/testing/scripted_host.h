#pragma once
// The front end's acceptance harness: a host that delivers scripted events to
// a real controller, coordinator and session (over scripted engines), keeps
// each client's text in a TextBuffer, draws the candidate window and the mode
// indicator as transcript lines, and moves virtual time only when told.
//
// Script lines (ScriptedHost::run):
//   key <key line>        a key-down, as input/testing/key_lines.h reads it ("key a", "key space shift")
//   repeat <key line>     the same as an auto-repeat
//   again                 the last key-down delivered once more, same timestamp
//   flags <shift|rightShift|capsLock|none> [capsLock]   a modifier change (key down or up)
//   advance <seconds>     virtual time moves on, timers run
//   click                 a mouse click in the client now; `panelclick` one in the candidate window
//   client <bundle id>    this client becomes active (created on first use)
//   deactivate            the current client becomes inactive
//   select <text>         the client's text becomes <text>, all selected
//   secure on|off         the platform reports secure event input held by `securepid`
//   menu                  the input menu, printed; `choose <tag>` performs an item
//   prefs <json object>   settings changed through the store
//   # comment
// After each event the host prints what changed: "text", "marked", "panel", "indicator".

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/preferences_store.h"
#include "frontend/defaults_mode_memory.h"
#include "frontend/front_end_panels.h"
#include "frontend/input_coordinator.h"
#include "frontend/input_menu.h"
#include "frontend/ravo_input_controller.h"
#include "input/input_session.h"
#include "input/testing/memory_learned_store.h"
#include "input/testing/scripted_engine.h"
#include "input/testing/scripted_engine_source.h"
#include "platform/input_method/text_buffer.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/testing/temporary_folder.h"
#include "platform/user_defaults.h"

namespace ravo::testing {

// The platform flags of the core's modifiers.
std::uint64_t platformFlags(KeyModifiers modifiers);
// A key-down event of a key, at a time.
platform::Event keyDownEvent(const KeyInput& key, double timestamp, bool isRepeat = false);

// Records what it is asked to show as transcript lines.
class RecordingCandidatePanel final : public CandidatePanel {
public:
    std::vector<std::string>* transcript = nullptr;
    bool visible = false;
    std::optional<CandidatePresentation> shown;
    platform::Rect anchor;
    std::optional<double> pointerAt;
    int hides = 0;
    int anchorResets = 0;

    void show(const CandidatePresentation& presentation, const Preferences&, platform::Rect at) override;
    void hide() override;
    void forgetAnchor() override { ++anchorResets; }
    std::optional<double> lastPointerEvent() const override { return pointerAt; }
};

class RecordingModeIndicator final : public ModeIndicatorPanel {
public:
    struct Shown {
        platform::Rect caret;
        std::string glyph;
        std::string name;
    };
    std::vector<std::string>* transcript = nullptr;
    std::vector<Shown> shown;
    double textSize = 0;
    int hides = 0;

    void show(platform::Rect caret, const std::string& glyph, const std::string& name) override;
    void hide() override { ++hides; }
    void setTextSize(double points) override { textSize = points; }
};

class ScriptedHost {
public:
    // Chinese (live) and Japanese (staged) scripted engines with a few words each.
    explicit ScriptedHost(Preferences preferences = {});
    ~ScriptedHost();

    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::ScriptedEventState events;
    platform::testing::TemporaryFolder folder{"ravo-frontend"};
    platform::NotificationCenter center;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<PreferencesStore> preferences;
    std::shared_ptr<ScriptedEngineSource> source = std::make_shared<ScriptedEngineSource>();
    std::shared_ptr<MemoryLearnedStore> store = std::make_shared<MemoryLearnedStore>();
    std::shared_ptr<DefaultsModeMemory> modeMemory;
    std::shared_ptr<ScriptedEngine> chinese, japanese;
    std::unique_ptr<InputSession> session;
    RecordingCandidatePanel candidates;
    RecordingModeIndicator indicator;
    std::unique_ptr<InputCoordinator> coordinator;
    std::unique_ptr<Updater> updater = std::make_unique<Updater>();
    std::unique_ptr<SettingsWindowController> settings;
    std::unique_ptr<InputMenu> menu;
    std::unique_ptr<FrontEnd> frontEnd;
    std::shared_ptr<RavoInputController> controller;
    std::map<std::string, std::shared_ptr<platform::TextBuffer>> clients;
    std::shared_ptr<platform::TextBuffer> current;
    std::vector<std::string> transcript;

    // The client of that application, made active.
    platform::TextBuffer& activate(const std::string& bundleIdentifier);
    // Delivers a key line at the current time; the answer of the last key.
    bool key(const std::string& line, bool isRepeat = false);
    bool deliver(const platform::Event& event);
    void flags(std::uint16_t keyCode, std::uint64_t flags);
    void advance(double seconds);
    void click(platform::EventType type = platform::EventType::leftMouseDown);

    // Runs script lines and gives the transcript they printed.
    std::string run(const std::string& script);

private:
    void line(const std::string& text);
    void afterEvent();
    std::optional<platform::Event> lastKeyDown_;
    std::string lastText_, lastMarked_;
    platform::ObserverToken preferencesObserver_;
};

}  // namespace ravo::testing
