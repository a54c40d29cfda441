/*
 * Builds the long-lived objects of the input method and wires them to each other. The constructor
 * makes them in dependency order from the host's Services; startObserving() then subscribes to
 * settings, learned-word and day-change notifications and does the launch-time work. From there
 * control arrives through callbacks: a settings change runs applyPreferences(), a store change
 * goes to the engines and the sync, and a Chinese status change goes to the link and the settings
 * window's status. The learned store, sync, assistant, link and launcher may be null, which is how
 * the optional parts are switched off.
 */
#include "app/app_environment.h"

#include <cstdlib>
#include <ctime>
#include <future>
#include <mutex>
#include <sstream>
#include <utility>

#include "core/text_analysis/latin_inference.h"
#include "core/text_analysis/lexicon.h"
#include "core/log.h"
#include "frontend/main_menu.h"

namespace ravo {
namespace {

// A function-local static, so it exists by the time configureShared() writes it or shared() reads
// it, whatever the order of static initialisation.
std::function<AppEnvironment::Services()>& sharedServices() {
    static std::function<AppEnvironment::Services()> services;
    return services;
}

}  // namespace

// LANGUAGE is a colon-separated list and goes first; then the first non-empty locale variable adds
// one more. LANGUAGE="ja:en" with LANG="ja_JP.UTF-8" gives ja, en, ja-JP. Near-duplicates stay in,
// and the result may be empty.
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&](std::string tag) {
        // Drops the encoding and the modifier: "zh_TW.UTF-8" becomes "zh_TW", then "zh-TW" below.
        // The cut comes before the test for "C", so "C.UTF-8" is left out as well.
        const auto cut = tag.find_first_of(".@");
        if (cut != std::string::npos) tag.resize(cut);
        for (auto& c : tag)
            if (c == '_') c = '-';
        if (!tag.empty() && tag != "C" && tag != "POSIX") out.push_back(tag);
    };
    if (const char* languages = std::getenv("LANGUAGE")) {
        std::stringstream list(languages);
        std::string tag;
        while (std::getline(list, tag, ':')) add(tag);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) {
            add(value);
            // The first variable with a value decides even when its value is dropped: with
            // LC_ALL=C, LANG is not looked at.
            break;
        }
    return out;
}

AppEnvironment::AppEnvironment(Services services) : services_(std::move(services)) {
    auto& loop = services_.loop;
    // 1-3: locations, settings, updater.
    locations_ = services_.locations;
    preferences_ = std::make_unique<PreferencesStore>(services_.defaults, services_.preferredLanguages, services_.center);
    updater_ = std::make_unique<Updater>();
    const Preferences preferences = preferences_->preferences();
    // 5: pinyin syllables.
    const WordSet syllables = Lexicon::load(Lexicon::syllablesFile, locations_.bundledLexicon);
    // Not fatal: the start goes on with an empty syllable set.
    if (syllables.empty()) Log::app().fault("Pinyin syllables missing from the bundle");
    // 6: the learned store, three tries.
    const PinyinSyllabary syllabary(syllables);
    // The English word list (tens of milliseconds to read) loads beside the
    // rest of the start; the session's first candidates wait for it.
    std::future<LatinInference> latin =
        std::async(std::launch::async, [syllables, folder = locations_.bundledLexicon] {
            // The closure has its own copies of the syllables and the folder, since it runs on
            // another thread and may still be reading after the constructor's locals are gone.
            return LatinInference(syllables, Lexicon::loadPacked(Lexicon::englishWordsFile, folder), {});
        });
    // The n-grams are read on a worker: the first keys need the words, not them.
    store_ = openLearnedStore(learnedStoreFile(locations_), syllabary, loop.clock(), services_.openStore,
                              services_.block, &loop);
    // 7: the start line.
    const auto version = shortVersion(services_.bundle);
    Log::app().notice("Ravo %{public}s started", version);
    // 8-9: the engine hub.
    engines_ = EngineHub::make(engineLocations(locations_), preferences, store_, version, chineseWordsDelay, loop, services_.backends);
    // 10: the launch guard.
    launched_ = loop.clock().now();
    // The same time point is kept in launched_, because endedCleanly() finds this start in the
    // record by its exact time.
    crashLoop_ = recordLaunch(locations_.support, *launched_);
    if (crashLoop_) engines_->recoverFromCrashLoop();
    // 11-13: Latin inference, mode memory, computed candidates.
    modeMemory_ = std::make_shared<DefaultsModeMemory>(services_.defaults);
    ComputedCandidates computed("gregorian", ComputedCandidates::currentTimeZone());
    // 14: the session.
    session_ = std::make_unique<InputSession>(preferences, engines_, store_, modeMemory_, std::nullopt,
                                              std::move(computed), loop);
    // Hands over the future without waiting for it, so a slow word list doesn't hold up the rest
    // of this constructor.
    session_->setLatinInference(std::move(latin));
    // 15: the assistant, only where the system offers language models.
    if (services_.languageModels && services_.languageModels->isSupported()) {
        assistant_ = std::make_shared<AppleLanguageAssistant>(*preferences_, *services_.languageModels, loop);
        session_->setAssistant(assistant_);
    }
    // 16: the coordinator over the host's windows.
    coordinator_ = std::make_unique<InputCoordinator>(*session_, *preferences_, *services_.candidateWindow,
                                                      *services_.indicator, services_.events,
                                                      services_.applications, loop);
    // 17: the model library, over the catalogue shipped among the resources.
    library_ = makeModelLibrary(*engines_, services_.bundle, catalogue_, loop);
    // 18: the learned-word sync, only over a store; every activation may pull.
    if (store_) {
        sync_ = std::make_unique<DictionarySync>(*store_, *preferences_, services_.defaults, loop, syncExportDelay,
                                                 DictionarySync::hardwareStamp());
        coordinator_->onActivate = [sync = sync_.get()] { sync->pullIfDue(); };
    }
    // 19: the input menu.
    inputMenu_ = std::make_unique<InputMenu>(*coordinator_, *preferences_, *updater_,
                                             [this]() -> SettingsOpener& { return settingsOpener(); });
    frontEnd_ = std::make_unique<FrontEnd>(
        FrontEnd{*coordinator_, *inputMenu_, *services_.candidateWindow, *services_.indicator});
    // The hub's one status slot serves the settings window and the link.
    engines_->setOnChineseStatusChange([this] { chineseStatusChanged(); });
    // Made after the input menu without harm: the menu holds a function that calls
    // settingsOpener() when it is needed, not an opener fixed at this point.
    if (services_.settingsProgram) launcher_ = std::make_unique<SettingsLauncher>(*services_.settingsProgram);
    if (services_.link) {
        link_ = std::make_unique<EngineLink>(*services_.link);
        // The hub's callback tells only of changes, so the link gets its starting value here.
        link_->publishChineseError(engines_->chineseErrorDescription());
        others_ = std::make_unique<OtherProcesses>(
            loop, OtherProcesses::Followed{services_.defaults, *preferences_, *services_.link, store_.get(),
                                           learnedStoreFile(locations_), [this] { linkChanged(); }});
    }
}

// Either receiver may be absent: link_ exists only when the host gave a link, and hubStatus_ only
// once settingsWindow() has built the wiring.
void AppEnvironment::chineseStatusChanged() {
    if (link_) link_->publishChineseError(engines_->chineseErrorDescription());
    if (hubStatus_) hubStatus_->changed();
}

// The settings window asked for something only the engine can do.
void AppEnvironment::linkChanged() {
    // No null check on link_: the only caller is the callback given to others_, which is made
    // right after link_ in the same branch.
    const auto requests = link_->takeRequests();
    if (requests.retryChinese) engines_->retryChinese();
    for (auto item : requests.models) engines_->modelDidChange(item);
}

void AppEnvironment::endedCleanly() {
    if (store_) store_->emptyLog();
    // The exchange leaves launched_ empty, so a second call can't take another start with the same
    // time out of the record.
    if (const auto launched = std::exchange(launched_, std::nullopt)) clearLaunch(locations_.support, *launched);
}

void AppEnvironment::followOtherProcesses() {
    if (others_) others_->follow();
}

SettingsOpener& AppEnvironment::settingsOpener() {
    if (launcher_) return *launcher_;
    return settingsWindow();
}

AppEnvironment::~AppEnvironment() {
    *alive_ = false;
    // The monitor goes before what it follows.
    others_.reset();
    // The coordinator outlives the sync it calls on activation.
    if (coordinator_) coordinator_->onActivate = nullptr;
    // The timer and observer closures use this object's members, so both are given up here, before
    // any member is destroyed.
    dayTimer_.cancel();
    observers_.clear();
}

// call_once lets one thread build while others wait. If building throws, the flag stays unset and
// the next call tries again.
AppEnvironment& AppEnvironment::shared() {
    static std::once_flag once;
    static std::unique_ptr<AppEnvironment> environment;
    std::call_once(once, [] { environment = std::make_unique<AppEnvironment>(sharedServices()()); });
    return *environment;
}

// Has to run before the first shared(): with no function set, calling it throws
// std::bad_function_call, and once the environment is built a new function has no effect on it.
void AppEnvironment::configureShared(std::function<Services()> services) { sharedServices() = std::move(services); }

// The wrapper is added only when another process is followed; otherwise the plain controller is
// returned and followOtherProcesses() would have nothing to do.
std::shared_ptr<platform::InputController> AppEnvironment::makeController() {
    auto controller = std::make_shared<RavoInputController>(*frontEnd_);
    if (!others_) return controller;
    return std::make_shared<FollowingController>(std::move(controller), [this] { followOtherProcesses(); });
}

// Observers are registered before the first expiry, engine preparation and pull, so a notification
// that this work causes already finds its listener.
void AppEnvironment::startObserving() {
    auto& center = services_.center;
    observers_.push_back(center.addObserver(std::string(PreferencesStore::didChangeNotification), preferences_.get(),
                                            [this](const platform::Notification&) { applyPreferences(); }));
    if (store_)
        observers_.push_back(center.addObserver(LearnedStore::didChangeNotification, store_.get(),
                                                [this](const platform::Notification&) {
                                                    engines_->learnedWordsDidChange();
                                                    if (sync_) sync_->storeDidChange();
                                                }));
    // Null for the sender here, unlike the two observers above, since scheduleDayChange() posts
    // this notification without one.
    observers_.push_back(center.addObserver(calendarDayChanged, nullptr,
                                            [this](const platform::Notification&) { dayChanged(); }));
    scheduleDayChange();
    // Set before expire(), which reads the member and not the settings; applyPreferences() later
    // compares against it.
    expiryDays_ = preferences_->preferences().learnedWordExpiryDays;
    expire();
    engines_->prepare(session_->mode());
    if (sync_) sync_->pullIfDue();
}

void AppEnvironment::applyPreferences() {
    // One snapshot serves the engines, the session and the indicator, so they all work from the
    // same values.
    const auto p = preferences_->preferences();
    engines_->apply(p);
    session_->setPreferences(p);
    services_.indicator->setTextSize(p.candidateFontSize);
    coordinator_->syncCapsLock(false, (services_.events.modifierFlags() & platform::ModifierFlag::capsLock) != 0);
    if (sync_) sync_->preferencesDidChange();
    // Expiry runs only when its own setting moved. Changing the font size with 30 days still at 30
    // skips it; going from 30 to 7 expires words at once instead of at midnight.
    if (p.learnedWordExpiryDays != expiryDays_) {
        expiryDays_ = p.learnedWordExpiryDays;
        expire();
    }
}

void AppEnvironment::dayChanged() {
    expiryDays_ = preferences_->preferences().learnedWordExpiryDays;
    expire();
}

void AppEnvironment::expire() {
    if (store_) store_->expire(static_cast<int>(expiryDays_));
}

// This platform posts no day-change notification: a timer at the next local
// midnight posts it, then sets itself again.
void AppEnvironment::scheduleDayChange() {
    const auto now = services_.loop.clock().now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Hour 24 of today is normalised by mktime to 00:00 tomorrow, across month and year ends too:
    // 31 January 15:30 gives 1 February 00:00.
    local.tm_hour = 24;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time holds at midnight. Keeping the flag of the present
    // moment could put the result an hour off on a day the clocks change.
    local.tm_isdst = -1;
    const auto midnight = std::chrono::system_clock::from_time_t(std::mktime(&local));
    std::weak_ptr<bool> alive = alive_;
    // The closure holds a weak pointer beside `this`: after the environment is destroyed lock()
    // gives null, and it returns before touching a member.
    dayTimer_ = services_.loop.postAt(midnight, [this, alive] {
        if (!alive.lock()) return;
        services_.center.post(calendarDayChanged);
        // Works out the next midnight afresh from the clock, so days of 23 or 25 hours cause no
        // drift as adding 24 hours would.
        scheduleDayChange();
    });
}

SettingsWindowController& AppEnvironment::settingsWindow() {
    if (settings_) return *settings_;
    // The wiring is built once and outlives each window, so a window opened again after closing
    // reuses the same status object.
    if (!settingsWiring_) {
        auto status = std::make_unique<HubChineseStatus>(*engines_);
        // The raw pointer is taken before the move below. It stays valid because the wiring is not
        // replaced once built.
        hubStatus_ = status.get();
        settingsWiring_ = std::make_unique<SettingsWiring>(
            std::move(status), library_.get(), catalogue_ ? &*catalogue_ : nullptr, services_.defaults, [this] {
                // The link /proc/self/exe names the running program, whatever path or working
                // directory it was started with. Quitting goes through the loop, after the new
                // process has been forked.
                AppLanguages::relaunch(std::filesystem::read_symlink("/proc/self/exe"), [this] { services_.loop.quit(); });
            });
    }
    auto e = makeSettingsEnvironment({*preferences_, services_.center, services_.loop, *settingsWiring_, store_,
                                      sync_.get(), *updater_, services_.languageModels, locations_.support,
                                      services_.bundle, services_.preferredLanguages});
    settings_ = std::make_unique<SettingsWindowController>(
        std::move(e), services_.defaults, offersLanguageModels(services_.languageModels),
        services_.settingsPresenter ? services_.settingsPresenter() : nullptr);
    auto* controller = settings_.get();
    std::weak_ptr<bool> alive = alive_;
    controller->onClose = [this, alive, controller] {
        if (!alive.lock() || settings_.get() != controller || controller->isVisible()) return;
        // Dropped on the next turn of the loop: the controller is running this closure.
        services_.loop.post([this, alive, controller] {
            // Checked again because a turn of the loop has passed: if the user reopened the window
            // meanwhile it is visible and stays, and if another controller took its place the
            // pointers differ.
            if (alive.lock() && settings_.get() == controller && !controller->isVisible()) settings_.reset();
        });
    };
    return *settings_;
}

void AppDelegate::finishLaunching(AppEnvironment& environment, const std::vector<std::string>& arguments,
                                  std::shared_ptr<platform::Menu>& mainMenu,
                                  std::shared_ptr<platform::Menu>& windowsMenu) {
    mainMenu = std::make_shared<platform::Menu>(makeMainMenu(windowsMenu));
    environment.startObserving();
    // Stops at the first match, so a repeated argument shows the window once. Observers are
    // already in place by then.
    for (const auto& a : arguments)
        if (a == "--show-settings") {
            environment.settingsOpener().show(SettingsWindowController::Pane::general);
            break;
        }
}

bool AppDelegate::reopen(AppEnvironment& environment) {
    environment.settingsOpener().show(std::nullopt);
    return false;
}

}  // namespace ravo
