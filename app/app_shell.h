#pragma once
// Small services of the application shell: the folders the program reads and
// writes, the crash-loop guard, the interface language and its relaunch, and
// the bundle's version strings.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engines/engine_hub_locations.h"
#include "engines/model_catalogue.h"
#include "engines/model_library.h"
#include "learning/learned_store.h"
#include "platform/bundle.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/user_defaults.h"
#include "settings/settings_services.h"

namespace ravo {

struct AppLocations {
    std::filesystem::path support;                // the program's own writable folder
    std::filesystem::path bundledRime;            // resources/Rime
    std::filesystem::path bundledLexicon;         // resources/Lexicon
    std::filesystem::path bundledLanguageModels;  // resources/LM

    // From the XDG folders and the bundle's resources; creates nothing.
    static AppLocations make(const platform::Locations& folders, const platform::Bundle& bundle);
    // Computed once, on first use, from the standard folders and the main bundle.
    static const AppLocations& shared();
    bool operator==(const AppLocations&) const = default;
};

// The engines' folders: the bundle's Rime and lexicon data, and "Rime",
// "Duskell" and "Models" in the support folder.
EngineHubLocations engineLocations(const AppLocations& locations);

// The launch record "launches.json" in the support folder, the times of the
// starts that have not ended cleanly: records this launch and answers true
// when there were more than two within 60 seconds. A process that ends cleanly
// takes its own start out again (`launched` is the time it recorded), so only
// crashes and kills are left to count. Both change the record under its lock
// ("launches.json.lock"), so processes starting and ending together keep each
// other's entries.
bool recordLaunch(const std::filesystem::path& support, platform::TimePoint now);
void clearLaunch(const std::filesystem::path& support, platform::TimePoint launched);
inline constexpr const char* launchRecordFile = "launches.json";

struct AppLanguages {
    static const std::vector<AppLanguage>& allCases();
    static std::string rawValue(AppLanguage language);
    static std::optional<AppLanguage> fromRaw(std::string_view raw);

    // The first entry of "AppleLanguages" in the program's own defaults domain
    // (the file of that domain in `folder`); `system` in every other case.
    static AppLanguage current(const platform::Bundle& bundle, const std::filesystem::path& folder);
    static void setCurrent(AppLanguage language, platform::UserDefaults& defaults);
    // Starts the program again with "--show-settings" after `delay`, then
    // runs `terminate`; gives the new process's id. The program's path goes to
    // the new process as an argument, never through a shell. Throws
    // std::system_error when the process cannot be started; the program keeps running.
    static int relaunch(const std::filesystem::path& executable, const std::function<void()>& terminate,
                        platform::Duration delay = std::chrono::seconds(1));

    // The catalogues gettext tries, by their names ("ja", "zh_CN", "zh_TW"),
    // for the chosen language; for `system`, the user's languages up to the
    // first one with a catalogue, which ends the list; empty for English.
    static std::vector<std::string> catalogueLanguages(AppLanguage chosen, const std::vector<std::string>& preferred);
    // At start: the interface in the stored language (the resources' "locale"
    // catalogues), its dates and numbers too.
    static void useCatalogues(const platform::Bundle& bundle, const std::filesystem::path& folder,
                              const std::vector<std::string>& preferred);
};

// The learned store on `file`: three tries, 0.3 seconds apart, each failure
// logged; none after the third. `open` makes one try (none: a LearnedStore on
// `clock`), `block` waits between them (none: the thread sleeps).
using LearnedStoreOpener =
    std::function<std::shared_ptr<LearnedStore>(const std::filesystem::path&, std::optional<PinyinSyllabary>)>;
inline constexpr int learnedStoreAttempts = 3;
// Seconds after the last learned-store change at which the sync writes this machine's file.
inline constexpr double learnedWordsExportDelay = 20;
inline constexpr platform::Duration learnedStoreRetryWait = std::chrono::milliseconds(300);
std::shared_ptr<LearnedStore> openLearnedStore(const std::filesystem::path& file, const PinyinSyllabary& syllabary,
                                               const platform::Clock& clock, LearnedStoreOpener open,
                                               std::function<void(platform::Duration)> block,
                                               platform::MainLoop* nGramLoop = nullptr);
// "learned.sqlite" in the support folder's "Learning" folder.
std::filesystem::path learnedStoreFile(const AppLocations& locations);

// The model library over the catalogue among the bundle's resources (kept in
// `catalogue`); none, logged, when the bundle has no catalogue.
std::unique_ptr<ModelLibrary> makeModelLibrary(ModelHost& host, const platform::Bundle& bundle,
                                               std::optional<ModelCatalogue>& catalogue, platform::MainLoop& loop);

std::string shortVersion(const platform::Bundle& bundle);
std::string buildVersion(const platform::Bundle& bundle);

}  // namespace ravo
