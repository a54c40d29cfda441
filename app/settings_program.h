#pragma once
// The settings window as a program of its own ("ravo --show-settings"): the
// settings store, the learned-word store, the model library, the learned-word
// sync and the updater over the same files the engine uses, and the window.
// It runs no engine: what only the engine can do (try Chinese again, take up
// a model) goes to it over the link file, whose Chinese status the window
// shows. It follows the engine's writes as the engine follows its own.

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
#include "core/preferences_store.h"
#include "dictionaries/dictionary_sync.h"
#include "engines/model_catalogue.h"
#include "engines/model_library.h"
#include "learning/learned_store.h"
#include "platform/bundle.h"
#include "platform/language_model/language_model.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "settings/settings_window_controller.h"
#include "updates/updater.h"

namespace ravo {

class SettingsProgram {
public:
    // Everything referred to outlives the program.
    struct Services {
        AppLocations locations;
        platform::Bundle bundle;
        platform::UserDefaults& defaults;
        platform::UserDefaults& link;
        platform::NotificationCenter& center;
        platform::MainLoop& loop;
        std::vector<std::string> preferredLanguages;
        platform::LanguageModels* languageModels = nullptr;
        // Draws the window; none keeps it unseen (tests).
        std::function<std::unique_ptr<SettingsPresenter>()> presenter{};
        // Starts the program's window again (a new interface language); none: it applies at the next start.
        std::function<void()> relaunch{};
        // How the learned store is opened and how the opener waits between tries (tests).
        LearnedStoreOpener openStore{};
        std::function<void(platform::Duration)> block{};
    };

    explicit SettingsProgram(Services services);
    ~SettingsProgram();
    SettingsProgram(const SettingsProgram&) = delete;
    SettingsProgram& operator=(const SettingsProgram&) = delete;

    SettingsWindowController& window() { return *window_; }
    void perform(const SettingsRequest& request) { request.performOn(*window_); }
    PreferencesStore& preferences() { return *preferences_; }
    const std::shared_ptr<LearnedStore>& store() const { return store_; }
    ModelLibrary* library() { return library_.get(); }
    OtherProcesses& otherProcesses() { return *others_; }
    // Runs once the window closed (the program then ends).
    std::function<void()> onClose;

private:
    Services services_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::shared_ptr<ConvertedChineseForms> forms_;
    std::shared_ptr<LearnedStore> store_;
    std::unique_ptr<EngineLink> link_;
    std::shared_ptr<LinkedModelHost> host_;
    std::optional<ModelCatalogue> catalogue_;
    std::unique_ptr<ModelLibrary> library_;
    std::unique_ptr<DictionarySync> sync_;
    std::unique_ptr<Updater> updater_;
    LinkedChineseStatus* status_ = nullptr;  // the wiring's
    std::unique_ptr<SettingsWiring> wiring_;
    std::unique_ptr<OtherProcesses> others_;
    std::unique_ptr<SettingsWindowController> window_;
};

}  // namespace ravo
