#pragma once
// The composition root: one object per process that builds every long-lived
// object of the input method in a fixed order, owns them for the life of the
// process, keeps them in step with the settings and the learned words, and
// builds the settings window on first use. Main loop only.
//
// Build order: locations, settings store, updater, pinyin syllables, learned
// store (three tries), engine hub, launch guard, Latin inference, mode memory,
// computed candidates, session, assistant, coordinator over the host's
// candidate window and indicator, model library, learned-word sync (only with
// a store), menu.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/process_link.h"
#include "app/settings_process.h"
#include "app/settings_wiring.h"
#include "assistant/apple_language_assistant.h"
#include "core/preferences_store.h"
#include "dictionaries/dictionary_sync.h"
#include "engines/engine_hub.h"
#include "engines/model_catalogue.h"
#include "engines/model_library.h"
#include "frontend/defaults_mode_memory.h"
#include "frontend/front_end_panels.h"
#include "frontend/input_coordinator.h"
#include "frontend/input_menu.h"
#include "frontend/ravo_input_controller.h"
#include "input/input_session.h"
#include "learning/learned_store.h"
#include "platform/bundle.h"
#include "platform/input_method/input_method.h"
#include "platform/language_model/language_model.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "settings/settings_window_controller.h"
#include "updates/updater.h"

namespace ravo {

class AppEnvironment {
public:
    // What the host gives the root: the platform's services and the windows it draws.
    // Everything referenced outlives the environment.
    struct Services {
        AppLocations locations;
        platform::Bundle bundle;
        platform::UserDefaults& defaults;
        platform::NotificationCenter& center;
        platform::MainLoop& loop;  // its clock gives every "now"
        std::vector<std::string> preferredLanguages;
        const platform::EventState& events;
        const platform::RunningApplications& applications;
        CandidatePanel* candidateWindow = nullptr;  // never null once built
        ModeIndicatorPanel* indicator = nullptr;
        // The platform's language models; none means the system offers none.
        platform::LanguageModels* languageModels = nullptr;
        EngineHub::Backends backends = EngineHub::defaultBackends();
        // How the learned store is opened (tests make it fail) and how the
        // opener waits between tries.
        std::function<std::shared_ptr<LearnedStore>(const std::filesystem::path&, std::optional<PinyinSyllabary>)>
            openStore{};
        std::function<void(platform::Duration)> block{};
        // Draws a settings window built in this process for a person; none, or
        // one that gives none, keeps it unseen (tests, terminals).
        std::function<std::unique_ptr<SettingsPresenter>()> settingsPresenter{};
        // The program: when given, the settings window runs in a process of
        // its own, started from it ("--show-settings").
        std::optional<std::filesystem::path> settingsProgram{};
        // The link file with the settings window's process; when given, the
        // root follows what that process writes (the settings, the learned
        // words, its requests) and publishes the engine's status to it.
        platform::UserDefaults* link = nullptr;
    };

    static constexpr int storeAttempts = learnedStoreAttempts;
    static constexpr platform::Duration storeRetryWait = learnedStoreRetryWait;
    static constexpr platform::Duration chineseWordsDelay = std::chrono::seconds(2);
    static constexpr double syncExportDelay = learnedWordsExportDelay;
    static constexpr const char* calendarDayChanged = "NSCalendarDayChangedNotification";

    explicit AppEnvironment(Services services);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // The process's one environment, built on first access from the services
    // `configureShared` gave.
    static AppEnvironment& shared();
    static void configureShared(std::function<Services()> services);

    // Observers and the launch-time work; once, after launch.
    void startObserving();
    void applyPreferences();
    SettingsWindowController& settingsWindow();
    // What the menus open: the window's own process when there is a program
    // to start, else the window built here.
    SettingsOpener& settingsOpener();
    // Takes up what the settings window's process wrote; cheap when it wrote nothing.
    void followOtherProcesses();
    OtherProcesses* otherProcesses() { return others_.get(); }
    SettingsLauncher* settingsLauncher() { return launcher_.get(); }
    // The calendar day changed: run word expiry again.
    void dayChanged();

    const AppLocations& locations() const { return locations_; }
    PreferencesStore& preferences() { return *preferences_; }
    const std::shared_ptr<LearnedStore>& store() const { return store_; }
    EngineHub& engines() { return *engines_; }
    InputSession& session() { return *session_; }
    InputCoordinator& coordinator() { return *coordinator_; }
    InputMenu& inputMenu() { return *inputMenu_; }
    ModelLibrary* library() { return library_.get(); }
    // None exactly when there is no learned store.
    DictionarySync* sync() { return sync_.get(); }
    Updater& updater() { return *updater_; }
    SettingsWindowController* settings() { return settings_.get(); }
    std::int64_t expiryDays() const { return expiryDays_; }
    bool launchedInCrashLoop() const { return crashLoop_; }
    // The process is ending cleanly (a quit, a handled signal, its framework
    // ended it): its start leaves the launch record, which then counts only
    // the starts that crashed or were killed. Once, as the host ends.
    void endedCleanly();
    FrontEnd& frontEnd() { return *frontEnd_; }
    std::shared_ptr<platform::InputController> makeController();

private:
    void expire();
    void scheduleDayChange();
    void chineseStatusChanged();
    void linkChanged();

    Services services_;
    AppLocations locations_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<Updater> updater_;
    std::shared_ptr<LearnedStore> store_;
    std::shared_ptr<EngineHub> engines_;
    bool crashLoop_ = false;
    std::optional<platform::TimePoint> launched_;  // as the launch record has it
    std::shared_ptr<DefaultsModeMemory> modeMemory_;
    std::unique_ptr<InputSession> session_;
    std::shared_ptr<AppleLanguageAssistant> assistant_;
    std::unique_ptr<InputCoordinator> coordinator_;
    std::optional<ModelCatalogue> catalogue_;
    std::unique_ptr<ModelLibrary> library_;
    std::unique_ptr<DictionarySync> sync_;
    std::unique_ptr<InputMenu> inputMenu_;
    std::unique_ptr<FrontEnd> frontEnd_;
    std::unique_ptr<SettingsWiring> settingsWiring_;
    HubChineseStatus* hubStatus_ = nullptr;  // the wiring's
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<SettingsLauncher> launcher_;
    std::unique_ptr<EngineLink> link_;
    std::unique_ptr<OtherProcesses> others_;
    std::int64_t expiryDays_ = 0;
    std::vector<platform::ObserverToken> observers_;
    platform::Cancellable dayTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The application delegate's launch step: the main menu, the environment,
// its observers, and the settings window when the arguments ask for it.
struct AppDelegate {
    static void finishLaunching(AppEnvironment& environment, const std::vector<std::string>& arguments,
                                std::shared_ptr<platform::Menu>& mainMenu, std::shared_ptr<platform::Menu>& windowsMenu);
    // The user opened the program again while it runs.
    static bool reopen(AppEnvironment& environment);
    static constexpr bool terminatesAfterLastWindowClosed = false;
};

// The language identifiers of the user's locale settings, most preferred first.
std::vector<std::string> preferredLanguages();

}  // namespace ravo
