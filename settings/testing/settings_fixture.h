#pragma once
// A settings model over a real preference store in a temporary folder, a
// scripted library, engines, dialogs and desktop, on a manual clock; with
// `openStore`, over a real learned-word store on SQLite in the same folder.

#include <map>
#include <memory>

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/testing/temporary_folder.h"
#include "learning/learned_store.h"
#include "platform/files.h"
#include "platform/user_defaults.h"
#include "settings/settings_model.h"
#include "settings/testing/scripted_dialogs.h"
#include "settings/testing/scripted_library.h"

namespace ravo::testing {

inline std::filesystem::path writeFileFor(const std::filesystem::path& path, std::string_view bytes) {
    platform::atomicWrite(path, bytes);
    return path;
}

class ScriptedWorkspace final : public Workspace {
public:
    std::map<std::string, std::string> names;  // application identifier to name
    std::vector<std::string> opened;           // addresses and files opened, folders shown
    bool opens = true;                         // false: nothing on the desktop opens anything
    std::optional<std::string> applicationName(const std::string& identifier) const override {
        auto found = names.find(identifier);
        return found == names.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void open(const std::string& address, std::function<void()> notOpened = {}) override {
        opened.push_back(address);
        if (!opens && notOpened) notOpened();
    }
    void reveal(const std::filesystem::path& folder) override { opened.push_back("reveal " + folder.string()); }
};

struct SettingsFixture {
    platform::testing::TemporaryFolder folder{"ravo-settings"};
    platform::UserDefaults defaults{"com.vessmark.inputmethod.Ravo", folder.path()};
    // The learned store posts to the default centre, so everything does.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    PreferencesStore store{defaults, {"en-US"}, center};
    ScriptedLibrary library;
    ScriptedEngines engines;
    ScriptedLanguage language;
    ScriptedDialogs dialogs;
    ScriptedWorkspace workspace;
    std::unique_ptr<LearnedStore> learned;  // opened by openStore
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
        e.workspace = &workspace;
        e.supportFolder = folder.path() / "Support";
        if (learned) {
            e.store = learned.get();
        } else {
            e.learnedWords = [this] {
                ++wordReads;
                return storeWords;
            };
        }
        e.preferredLanguages = [] { return std::vector<std::string>{"en-US"}; };
        return e;
    }
    std::shared_ptr<SettingsModel> makeModel() { return SettingsModel::make(environment()); }
    // A learned store in the folder; the clock is set to a day in 2026 first.
    LearnedStore& openStore() {
        clock.set(platform::TimePoint(std::chrono::seconds(1780272000)));  // 2026-06-01
        learned = std::make_unique<LearnedStore>(folder.path() / "Learning" / "learned.sqlite", std::nullopt, clock);
        return *learned;
    }
};

}  // namespace ravo::testing
