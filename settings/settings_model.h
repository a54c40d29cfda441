#pragma once
// The one view-model behind the settings window: a working copy of the
// preferences committed through the store, the download states, the learned
// words, and the listeners every pane registers to follow changes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/learned_word.h"
#include "core/preferences_store.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "settings/dialogs.h"
#include "settings/settings_services.h"

namespace ravo {

// The services the model reaches; each referenced object outlives the model.
struct SettingsEnvironment {
    PreferencesStore* preferences = nullptr;
    platform::NotificationCenter* center = nullptr;
    platform::MainLoop* loop = nullptr;
    const platform::Clock* clock = nullptr;
    DownloadLibrary* library = nullptr;
    ChineseEngineStatus* engines = nullptr;       // none: no status callback
    AppLanguageSetting* language = nullptr;
    Dialogs* dialogs = nullptr;
    AssistantFacts assistant;
    // The learned words of every mode, most recent first; none without a store.
    std::function<std::vector<LearnedWord>()> learnedWords;
    const void* learnedStore = nullptr;           // the store's notification sender, null for any
    // The updater is available and its automatic checks are off.
    std::function<bool()> updateChecksOff = [] { return false; };
    std::function<std::vector<std::string>()> preferredLanguages = [] { return systemPreferredLanguages(); };
};

class SettingsModel : public std::enable_shared_from_this<SettingsModel> {
public:
    enum class Change { preferences, downloads, words, sync, engines };
    using Listener = std::function<void(Change)>;

    // Observers and service callbacks hold the model weakly, so it is made shared.
    static std::shared_ptr<SettingsModel> make(SettingsEnvironment environment);
    ~SettingsModel();
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    const Preferences& preferences() const { return preferences_; }
    // Assigns the working copy and commits it.
    void setPreferences(Preferences preferences);
    // Applies `change` to a copy and assigns it.
    void edit(const std::function<void(Preferences&)>& change);

    const std::map<ModelLibrary::Item, ModelLibrary::State>& downloads() const { return downloads_; }
    const std::vector<LearnedWord>& words() const { return words_; }
    bool isVisible() const { return isVisible_; }
    bool wordsStale() const { return wordsStale_; }
    const SettingsEnvironment& environment() const { return environment_; }

    void addListener(Listener listener) { listeners_.push_back(std::move(listener)); }
    void notify(Change change);

    void reloadWords();
    void loadDownloads();
    void setVisible(bool visible);
    // The window closed: only the flag changes.
    void setHidden() { isVisible_ = false; }

    std::vector<InputMode> orderedModes() const;
    void setMode(InputMode mode, bool enabled);
    std::optional<std::int64_t> updateSize(ModelLibrary::Item item) const;
    void removeDownload(ModelLibrary::Item item);

private:
    explicit SettingsModel(SettingsEnvironment environment);
    void install();
    void commit(const Preferences& previous);

    SettingsEnvironment environment_;
    Preferences preferences_;
    std::map<ModelLibrary::Item, ModelLibrary::State> downloads_;
    std::vector<LearnedWord> words_;
    bool isVisible_ = false;
    bool wordsStale_ = false;
    std::optional<platform::Cancellable> wordsReload_;
    std::vector<platform::ObserverToken> observers_;
    std::vector<Listener> listeners_;
};

std::string_view rawValue(SettingsModel::Change change);

}  // namespace ravo
