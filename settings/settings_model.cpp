/*
 * Holds the state that a settings window shows and passes changes between it and the stores and
 * services in the environment. Preference changes run through setPreferences or edit into commit,
 * which writes to the store and then tells the listeners. In the other direction, the callbacks
 * set up by install reload words, sync state or downloads and notify with the matching Change.
 * Word reloads wait while the window is hidden and are made up for in setVisible. Instances come
 * from make, since install needs a shared owner.
 */
#include "settings/settings_model.h"

#include <algorithm>

#include "dictionaries/dictionary_sync.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "learning/learned_store.h"
#include "updates/updater.h"

namespace ravo {

std::string_view rawValue(SettingsModel::Change change) {
    switch (change) {
        case SettingsModel::Change::preferences: return "preferences";
        case SettingsModel::Change::downloads: return "downloads";
        case SettingsModel::Change::words: return "words";
        case SettingsModel::Change::sync: return "sync";
        case SettingsModel::Change::engines: return "engines";
    }
    return "";
}

// preferences_ is read through environment_, not through the moved-from parameter, so environment_
// has to be declared before it in the class. The preferences store must not be null.
SettingsModel::SettingsModel(SettingsEnvironment environment)
    : environment_(std::move(environment)), preferences_(environment_.preferences->preferences()) {}

// install calls weak_from_this, which yields nothing until a shared_ptr owns the model, so it
// cannot run in the constructor.
std::shared_ptr<SettingsModel> SettingsModel::make(SettingsEnvironment environment) {
    std::shared_ptr<SettingsModel> model(new SettingsModel(std::move(environment)));
    model->install();
    return model;
}

SettingsModel::~SettingsModel() {
    if (wordsReload_) wordsReload_->cancel();
}

void SettingsModel::install() {
    if (environment_.store && !environment_.learnedStore) environment_.learnedStore = environment_.store;
    loadDownloads();
    reloadWords();
    loadSync();
    // The callbacks hold the model weakly, so registering them does not keep it alive, and one
    // that comes late finds lock empty and does nothing.
    std::weak_ptr<SettingsModel> weak = weak_from_this();
    auto& center = *environment_.center;
    observers_.push_back(center.addObserver(std::string(PreferencesStore::didChangeNotification),
                                            environment_.preferences, [weak](const platform::Notification&) {
                                                auto self = weak.lock();
                                                if (!self) return;
                                                auto stored = self->environment_.preferences->preferences();
                                                // After this model's own write the stored value
                                                // equals preferences_, and the comparison ends the
                                                // round there. Only a change made elsewhere is taken
                                                // over.
                                                if (stored != self->preferences_) self->setPreferences(stored);
                                            }));
    observers_.push_back(center.addObserver("RavoLearnedStoreDidChange", environment_.learnedStore,
                                            [weak](const platform::Notification&) {
                                                auto self = weak.lock();
                                                if (!self) return;
                                                if (!self->isVisible_) {
                                                    self->wordsStale_ = true;
                                                    return;
                                                }
                                                // A reload already posted will pick up this change
                                                // too, so a burst of store changes costs one reload
                                                // instead of one for each.
                                                if (self->wordsReload_) return;
                                                self->wordsReload_ = self->environment_.loop->postAfter(
                                                    platform::Duration::zero(), [weak] {
                                                        auto model = weak.lock();
                                                        if (!model) return;
                                                        // Cleared before reloading, so that a store change
                                                        // arriving from here on can post a new reload
                                                        // instead of being taken as covered by this one.
                                                        model->wordsReload_.reset();
                                                        model->reloadWords();
                                                    });
                                            }));
    if (environment_.library)
        environment_.library->setOnChange([weak](ModelLibrary::Item) {
            if (auto self = weak.lock()) self->loadDownloads();
        });
    if (environment_.sync)
        environment_.sync->onChange = [weak] {
            if (auto self = weak.lock()) self->loadSync();
        };
    if (environment_.engines)
        environment_.engines->setOnChineseStatusChange([weak] {
            if (auto self = weak.lock()) self->notify(Change::engines);
        });
}

void SettingsModel::setPreferences(Preferences preferences) {
    Preferences previous = std::move(preferences_);
    preferences_ = std::move(preferences);
    commit(previous);
}

// The change works on a copy, so several fields set in one call make one write and one notice. If
// it throws, preferences_ is untouched.
void SettingsModel::edit(const std::function<void(Preferences&)>& change) {
    Preferences copy = preferences_;
    change(copy);
    setPreferences(std::move(copy));
}

void SettingsModel::commit(const Preferences& previous) {
    // Equal preferences cause neither a write nor a notice, so callers may set a value without
    // checking it first.
    if (preferences_ == previous) return;
    // The store is given a copy, so nothing that update sets off can alter the value while it is
    // being written.
    Preferences wanted = preferences_;
    environment_.preferences->update([&](Preferences& stored) { stored = wanted; });
    notify(Change::preferences);
}

void SettingsModel::notify(Change change) {
    // A listener may register another one; walk by index.
    for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i](change);
}

void SettingsModel::reloadWords() {
    wordsStale_ = false;
    if (environment_.learnedWords) words_ = environment_.learnedWords();
    else if (environment_.store) words_ = environment_.store->allWords();
    else words_.clear();
    // Raised before the notice, so listeners already see the new generation along with the new
    // words.
    ++wordsGeneration_;
    notify(Change::words);
}

void SettingsModel::loadSync() {
    auto* sync = environment_.sync;
    lastSync_ = sync ? sync->lastSync() : std::nullopt;
    syncFailed_ = sync && sync->lastError() != nullptr;
    notify(Change::sync);
}

void SettingsModel::loadDownloads() {
    downloads_.clear();
    if (environment_.library)
        for (auto item : allCases<ModelLibrary::Item>()) downloads_[item] = environment_.library->state(item);
    notify(Change::downloads);
}

void SettingsModel::setVisible(bool visible) {
    isVisible_ = visible;
    if (!visible) return;
    if (wordsStale_) reloadWords();
    // From here on only the update check is at stake; stale words have been reloaded above. The
    // check is skipped when the environment turns it off, or when an available updater has
    // automatic checks switched off. A missing or unavailable updater does not hold it back.
    if (environment_.updateChecksOff && environment_.updateChecksOff()) return;
    if (auto* updater = environment_.updater; updater && updater->isAvailable() && !updater->checksAutomatically())
        return;
    if (environment_.library) environment_.library->checkForUpdates(environment_.clock->now());
}

// Enabled modes come first in their own order, then the others in declaration order: with cases 1,
// 2, 3 and enabled {3, 1} the result is 3, 1, 2.
std::vector<InputMode> SettingsModel::orderedModes() const {
    std::vector<InputMode> modes = preferences_.enabledModes;
    for (auto mode : allCases<InputMode>())
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    return modes;
}

void SettingsModel::setMode(InputMode mode, bool enabled) {
    const auto& on = preferences_.enabledModes;
    auto isOn = [&](InputMode m) { return std::find(on.begin(), on.end(), m) != on.end(); };
    if (!enabled) {
        // At least one mode besides English has to stay on. With only English and one other
        // enabled, switching that other off is refused.
        bool othersRemain = std::any_of(on.begin(), on.end(),
                                        [&](InputMode m) { return m != mode && m != InputMode::english; });
        if (!othersRemain) {
            // Nothing has changed, but the notice lets a listener refresh the control that the
            // user has just switched, so that it shows the mode as on again.
            notify(Change::preferences);
            return;
        }
    }
    auto wanted = [&](InputMode m) {
        if (m == InputMode::english) return true;
        if (m == mode) return enabled;
        return isOn(m);
    };
    std::vector<InputMode> modes;
    // The order comes from fresh Preferences for the preferred languages, so a mode switched off
    // and on returns to its place there, not to the end. The list is finished before edit, because
    // isOn reads preferences_ by reference.
    for (auto m : Preferences(environment_.preferredLanguages()).enabledModes)
        if (wanted(m)) modes.push_back(m);
    edit([&](Preferences& p) { p.enabledModes = modes; });
}

std::optional<std::int64_t> SettingsModel::updateSize(ModelLibrary::Item item) const {
    return environment_.library ? environment_.library->updateSize(item) : std::nullopt;
}

void SettingsModel::removeDownload(ModelLibrary::Item item) {
    if (environment_.library) environment_.library->remove(item);
    // The chosen dictionary must not stay on the one just removed. If it is wanxiang already,
    // commit sees no difference and does nothing.
    if (item == ModelLibrary::Item::rimeIce) edit([](Preferences& p) { p.chineseDictionary = ChineseDictionary::wanxiang; });
}

void SettingsModel::setSyncFolder(std::optional<std::filesystem::path> folder) {
    edit([&](Preferences& p) {
        p.syncFolderPath = folder ? std::optional<std::string>(folder->string()) : std::nullopt;
    });
}

// The background work uses only its own copy of the paths and no member of the model. An exception
// from readAll is caught there and travels to done in result.error; previews then stays empty,
// even if some of the files could be read.
platform::Cancellable SettingsModel::readPreviews(std::vector<std::filesystem::path> files,
                                                  std::function<void(PreviewsResult)> done) {
    return environment_.loop->runInBackground<PreviewsResult>(
        [files = std::move(files)](const platform::CancellationToken&) {
            PreviewsResult result;
            try {
                result.previews = DictionaryPreview::readAll(files);
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        },
        std::move(done));
}

std::size_t SettingsModel::newWordCount(const std::vector<DictionaryPreview>& previews) const {
    if (!environment_.store) return 0;
    std::size_t count = 0;
    // Each preview is compared with the store alone, not with the others, so a new word found in
    // two files counts twice.
    for (const auto& preview : previews) count += preview.newCount(*environment_.store);
    return count;
}

void SettingsModel::importWords(std::vector<DictionaryPreview> previews, DictionaryPreview::ImportCompletion done) {
    if (!environment_.store) {
        // Without a store, done is still called, with an empty result and before this method
        // returns, so a caller waiting for completion is not left hanging.
        done({});
        return;
    }
    DictionaryPreview::importAll(std::move(previews), *environment_.store, *environment_.loop, std::move(done));
}

std::string SettingsModel::exportDictionary(bool includeLearned) const {
    std::vector<LearnedWord> words;
    if (environment_.store)
        for (auto& word : environment_.store->allWords())
            if (word.kind == LearnedWord::Kind::user || includeLearned) words.push_back(std::move(word));
    return RavoDictionaryFile::encode(words, {});
}

std::string SettingsModel::exportPreferences() const { return preferences_.encode(Preferences::Formatting::prettySorted); }

void SettingsModel::revealDataFolder() {
    std::error_code ignored;
    // The folder is created first so that there is something to show. The error_code overload
    // reports failure without throwing, and reveal is tried regardless.
    if (!environment_.supportFolder.empty()) std::filesystem::create_directories(environment_.supportFolder, ignored);
    if (environment_.workspace) environment_.workspace->reveal(environment_.supportFolder);
}

}  // namespace ravo
