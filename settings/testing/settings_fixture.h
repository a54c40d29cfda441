#pragma once
// A settings model over a real preference store in a temporary folder, a
// scripted library, engines and dialogs, on a manual clock.

#include <memory>

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/testing/temporary_folder.h"
#include "platform/user_defaults.h"
#include "settings/settings_model.h"
#include "settings/testing/scripted_dialogs.h"
#include "settings/testing/scripted_library.h"

namespace ravo::testing {

struct SettingsFixture {
    platform::testing::TemporaryFolder folder{"ravo-settings"};
    platform::UserDefaults defaults{"com.vessmark.inputmethod.Ravo", folder.path()};
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    PreferencesStore store{defaults, {"en-US"}, center};
    ScriptedLibrary library;
    ScriptedEngines engines;
    ScriptedLanguage language;
    ScriptedDialogs dialogs;
    std::vector<LearnedWord> storeWords;
    int wordReads = 0;
    bool entitled = false;
    bool available = false;

    SettingsEnvironment environment() {
        SettingsEnvironment e;
        e.preferences = &store;
        e.center = &center;
        e.loop = &loop;
        e.clock = &clock;
        e.library = &library;
        e.engines = &engines;
        e.language = &language;
        e.dialogs = &dialogs;
        e.assistant.hasPrivateCloudEntitlement = entitled;
        e.assistant.isAvailable = [this](LanguageModelLevel level) {
            return level != LanguageModelLevel::off && available;
        };
        e.learnedWords = [this] {
            ++wordReads;
            return storeWords;
        };
        e.preferredLanguages = [] { return std::vector<std::string>{"en-US"}; };
        return e;
    }
    std::shared_ptr<SettingsModel> makeModel() { return SettingsModel::make(environment()); }
};

}  // namespace ravo::testing
