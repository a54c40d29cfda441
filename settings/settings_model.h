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

#include "core/computed_candidates/date.h"
#include "core/learned_word.h"
#include "core/preferences_store.h"
#include "dictionaries/dictionary_preview.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "settings/dialogs.h"
#include "settings/settings_services.h"

namespace ravo {

class DictionarySync;
class LearnedStore;
class Updater;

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
    // The learned-word store; none when it could not be opened.
    LearnedStore* store = nullptr;
    // The learned words of every mode, most recent first; unset, the store's.
    std::function<std::vector<LearnedWord>()> learnedWords;
    const void* learnedStore = nullptr;           // the store's notification sender; null: the store, or any
    DictionarySync* sync = nullptr;               // none without a learned store
    Updater* updater = nullptr;                   // none: updating is unavailable
    Workspace* workspace = nullptr;               // none: nothing is opened or shown
    // The updater is available and its automatic checks are off (also asked of `updater`).
    std::function<bool()> updateChecksOff = [] { return false; };
    std::filesystem::path supportFolder;          // the program's own data folder
    std::string shortVersion = "0", buildVersion = "0";
    std::optional<std::filesystem::path> thirdPartyNotices;  // the acknowledgements file, when shipped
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
    // Counts each reload of `words`, so views can tell a new list from the one they hold.
    std::uint64_t wordsGeneration() const { return wordsGeneration_; }
    std::optional<Date> lastSync() const { return lastSync_; }
    bool syncFailed() const { return syncFailed_; }
    LearnedStore* store() const { return environment_.store; }
    bool isVisible() const { return isVisible_; }
    bool wordsStale() const { return wordsStale_; }
    const SettingsEnvironment& environment() const { return environment_; }

    void addListener(Listener listener) { listeners_.push_back(std::move(listener)); }
    void notify(Change change);

    void reloadWords();
    void loadDownloads();
    void loadSync();
    void setVisible(bool visible);
    // The window closed: only the flag changes.
    void setHidden() { isVisible_ = false; }

    std::vector<InputMode> orderedModes() const;
    void setMode(InputMode mode, bool enabled);
    std::optional<std::int64_t> updateSize(ModelLibrary::Item item) const;
    void removeDownload(ModelLibrary::Item item);
    // Stores the folder's path (none: sync off) and commits.
    void setSyncFolder(std::optional<std::filesystem::path> folder);

    // Reading dictionary files: the previews in file order, or the error that stopped them.
    struct PreviewsResult {
        std::vector<DictionaryPreview> previews;
        std::exception_ptr error;
    };
    // Reads the files one after another on a worker; more than 100,000 entries
    // in all fails with tooLarge. `done` runs on the loop unless cancelled.
    platform::Cancellable readPreviews(std::vector<std::filesystem::path> files, std::function<void(PreviewsResult)> done);
    // The entries the store does not hold yet; 0 without a store.
    std::size_t newWordCount(const std::vector<DictionaryPreview>& previews) const;
    // Imports each preview in turn; `done` runs on the loop with what was
    // written, also when the store failed part-way. Without a store: nothing.
    void importWords(std::vector<DictionaryPreview> previews, DictionaryPreview::ImportCompletion done);
    // The own dictionary file of every user-added word (and learned ones when asked), no deletions.
    std::string exportDictionary(bool includeLearned) const;
    // The settings as pretty, key-sorted JSON; throws PreferencesEncodingError.
    std::string exportPreferences() const;
    // Makes the data folder when missing (errors ignored) and shows it.
    void revealDataFolder();

private:
    explicit SettingsModel(SettingsEnvironment environment);
    void install();
    void commit(const Preferences& previous);

    SettingsEnvironment environment_;
    Preferences preferences_;
    std::map<ModelLibrary::Item, ModelLibrary::State> downloads_;
    std::vector<LearnedWord> words_;
    std::uint64_t wordsGeneration_ = 0;
    std::optional<Date> lastSync_;
    bool syncFailed_ = false;
    bool isVisible_ = false;
    bool wordsStale_ = false;
    std::optional<platform::Cancellable> wordsReload_;
    std::vector<platform::ObserverToken> observers_;
    std::vector<Listener> listeners_;
};

std::string_view rawValue(SettingsModel::Change change);

}  // namespace ravo
