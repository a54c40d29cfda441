#include "app/app_environment.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/text_analysis/latin_inference.h"
#include "core/text_analysis/lexicon.h"
#include "core/log.h"
#include "frontend/main_menu.h"

namespace ravo {
namespace {

std::function<AppEnvironment::Services()>& sharedServices() {
    static std::function<AppEnvironment::Services()> services;
    return services;
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&](std::string tag) {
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
    if (syllables.empty()) Log::app().fault("Pinyin syllables missing from the bundle");
    // 6: the learned store, three tries.
    const auto storeFile = locations_.support / "Learning" / "learned.sqlite";
    const PinyinSyllabary syllabary(syllables);
    for (int attempt = 1; attempt <= storeAttempts && !store_; ++attempt) {
        try {
            store_ = services_.openStore ? services_.openStore(storeFile, syllabary)
                                         : std::make_shared<LearnedStore>(storeFile, syllabary, loop.clock());
        } catch (const std::exception& e) {
            Log::learning().fault("Learned store unavailable (attempt %{public}d): %{public}s", attempt, e.what());
            if (attempt < storeAttempts) {
                if (services_.block)
                    services_.block(storeRetryWait);
                else
                    std::this_thread::sleep_for(storeRetryWait);
            }
        }
    }
    // 7: the start line.
    const auto version = shortVersion(services_.bundle);
    Log::app().notice("Ravo %{public}s started", version);
    // 8-9: the engine hub.
    EngineHub::Locations where;
    where.rimeShared = locations_.bundledRime;
    where.rimeUser = locations_.support / "Rime";
    where.duskell = locations_.support / "Duskell";
    where.models = locations_.support / "Models";
    where.lexicon = locations_.bundledLexicon;
    where.languageModels = locations_.bundledLanguageModels;
    engines_ = EngineHub::make(where, preferences, store_, version, chineseWordsDelay, loop, services_.backends);
    // 10: the launch guard.
    crashLoop_ = recordLaunch(locations_.support, loop.clock().now());
    if (crashLoop_) engines_->recoverFromCrashLoop();
    // 11-13: Latin inference, mode memory, computed candidates.
    LatinInference latin(syllables, Lexicon::load(Lexicon::englishWordsFile, locations_.bundledLexicon), {});
    modeMemory_ = std::make_shared<DefaultsModeMemory>(services_.defaults);
    ComputedCandidates computed("gregorian", ComputedCandidates::currentTimeZone());
    // 14: the session.
    session_ = std::make_unique<InputSession>(preferences, engines_, store_, modeMemory_, std::move(latin),
                                              std::move(computed), loop);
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
    try {
        catalogue_ = ModelCatalogue::load(services_.bundle.resourcesFolder() / std::string(ModelCatalogue::fileName));
        auto* catalogue = &*catalogue_;
        const platform::Clock& clock = loop.clock();
        library_ = std::make_unique<ModelLibrary>(
            *engines_, [catalogue](ModelItem item) { return catalogue->pinned(item); },
            [catalogue, &clock](ModelItem item, const platform::CancellationToken& token) {
                return catalogue->latestRelease(item, URLSession::ravo(), clock.now(), &token);
            },
            loop, URLSession::ravo(), [catalogue](ModelItem item) { return catalogue->unpackedLimit(item); });
    } catch (const std::exception& e) {
        Log::app().fault("Model catalogue missing from the bundle: %{public}s", e.what());
    }
    // 18: the learned-word sync, only over a store; every activation may pull.
    if (store_) {
        sync_ = std::make_unique<DictionarySync>(*store_, *preferences_, services_.defaults, loop, syncExportDelay,
                                                 DictionarySync::hardwareStamp());
        coordinator_->onActivate = [sync = sync_.get()] { sync->pullIfDue(); };
    }
    // 19: the input menu.
    inputMenu_ = std::make_unique<InputMenu>(*coordinator_, *preferences_, *updater_,
                                             [this]() -> SettingsWindowController& { return settingsWindow(); });
    frontEnd_ = std::make_unique<FrontEnd>(
        FrontEnd{*coordinator_, *inputMenu_, *services_.candidateWindow, *services_.indicator});
}

AppEnvironment::~AppEnvironment() {
    *alive_ = false;
    // The coordinator outlives the sync it calls on activation.
    if (coordinator_) coordinator_->onActivate = nullptr;
    dayTimer_.cancel();
    observers_.clear();
}

AppEnvironment& AppEnvironment::shared() {
    static std::once_flag once;
    static std::unique_ptr<AppEnvironment> environment;
    std::call_once(once, [] { environment = std::make_unique<AppEnvironment>(sharedServices()()); });
    return *environment;
}

void AppEnvironment::configureShared(std::function<Services()> services) { sharedServices() = std::move(services); }

std::shared_ptr<platform::InputController> AppEnvironment::makeController() {
    return std::make_shared<RavoInputController>(*frontEnd_);
}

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
    observers_.push_back(center.addObserver(calendarDayChanged, nullptr,
                                            [this](const platform::Notification&) { dayChanged(); }));
    scheduleDayChange();
    expiryDays_ = preferences_->preferences().learnedWordExpiryDays;
    expire();
    engines_->prepare(session_->mode());
    if (sync_) sync_->pullIfDue();
}

void AppEnvironment::applyPreferences() {
    const auto p = preferences_->preferences();
    engines_->apply(p);
    session_->setPreferences(p);
    services_.indicator->setTextSize(p.candidateFontSize);
    coordinator_->syncCapsLock(false, (services_.events.modifierFlags() & platform::ModifierFlag::capsLock) != 0);
    if (sync_) sync_->preferencesDidChange();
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
    local.tm_hour = 24;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const auto midnight = std::chrono::system_clock::from_time_t(std::mktime(&local));
    std::weak_ptr<bool> alive = alive_;
    dayTimer_ = services_.loop.postAt(midnight, [this, alive] {
        if (!alive.lock()) return;
        services_.center.post(calendarDayChanged);
        scheduleDayChange();
    });
}

SettingsWindowController& AppEnvironment::settingsWindow() {
    if (settings_) return *settings_;
    if (!settingsWiring_)
        settingsWiring_ = std::make_unique<SettingsWiring>(*engines_, library_.get(), catalogue_ ? &*catalogue_ : nullptr,
                                                           services_.defaults, [this] { services_.loop.quit(); });
    SettingsEnvironment e;
    e.preferences = preferences_.get();
    e.center = &services_.center;
    e.loop = &services_.loop;
    e.clock = &services_.loop.clock();
    e.library = settingsWiring_->downloads.get();
    e.engines = &settingsWiring_->engines;
    e.language = &settingsWiring_->language;
    auto* models = services_.languageModels;
    const bool offersModels = models && models->isSupported();
    if (offersModels) {
        e.assistant.hasPrivateCloudEntitlement = AppleLanguageAssistant::hasPrivateCloudEntitlement(*models);
        e.assistant.isAvailable = [models](LanguageModelLevel level) {
            return AppleLanguageAssistant::isAvailable(level, *models);
        };
    }
    if (store_) {
        e.learnedWords = [store = store_] { return store->allWords(); };
        e.learnedStore = store_.get();
        e.store = store_.get();
    }
    e.sync = sync_.get();
    e.updater = updater_.get();
    e.workspace = &settingsWiring_->workspace;
    e.supportFolder = locations_.support;
    e.shortVersion = shortVersion(services_.bundle);
    e.buildVersion = buildVersion(services_.bundle);
    e.thirdPartyNotices = services_.bundle.resourcesFolder() / "ThirdPartyNotices.txt";
    e.updateChecksOff = [this] { return updater_->isAvailable() && !updater_->checksAutomatically(); };
    e.preferredLanguages = [languages = services_.preferredLanguages] { return languages; };
    settings_ = std::make_unique<SettingsWindowController>(
        std::move(e), services_.defaults, offersModels,
        services_.settingsPresenter ? services_.settingsPresenter() : nullptr);
    auto* controller = settings_.get();
    std::weak_ptr<bool> alive = alive_;
    controller->onClose = [this, alive, controller] {
        if (!alive.lock() || settings_.get() != controller || controller->isVisible()) return;
        // Dropped on the next turn of the loop: the controller is running this closure.
        services_.loop.post([this, alive, controller] {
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
    for (const auto& a : arguments)
        if (a == "--show-settings") {
            environment.settingsWindow().show(SettingsWindowController::Pane::general);
            break;
        }
}

bool AppDelegate::reopen(AppEnvironment& environment) {
    environment.settingsWindow().show(std::nullopt);
    return false;
}

}  // namespace ravo
