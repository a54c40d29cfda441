/*
 * Supplies what the start of the program needs: file locations, the crash-loop record, the
 * interface language, the learned store opened with retries, and the model library. The launch
 * record is a JSON array of times under one lock file; recordLaunch() adds a start and
 * clearLaunch() takes it out after a clean end, so starts that ended badly pile up. The language
 * choice lives under one defaults key, written by setCurrent() and read by current(), and
 * useCatalogues() turns it into catalogue names. A store or catalogue that can't be opened is
 * logged and gives null, which callers must check.
 */
#include "app/app_shell.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include "core/computed_candidates/date.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/message_catalogues.h"

namespace ravo {

namespace {
// A record of at most a few launch times; anything larger is damage.
constexpr std::size_t launchRecordLimit = 64 * 1024;
}  // namespace

// The bundle's own resources folder wins over the platform's when it has one. The support folder
// always comes from the platform's folders.
AppLocations AppLocations::make(const platform::Locations& folders, const platform::Bundle& bundle) {
    const auto resources = bundle.resources ? *bundle.resources : folders.resources;
    return AppLocations{folders.applicationSupport, resources / "Rime", resources / "Lexicon", resources / "LM"};
}

const AppLocations& AppLocations::shared() {
    static const AppLocations locations = make(platform::Locations::standard(), platform::Bundle::main());
    return locations;
}

// Splits the paths in two: data that ships with the program comes from the bundled folders, the
// rest goes under the support folder. Rime has one of each, shared and user.
EngineHubLocations engineLocations(const AppLocations& locations) {
    EngineHubLocations where;
    where.rimeShared = locations.bundledRime;
    where.rimeUser = locations.support / "Rime";
    where.duskell = locations.support / "Duskell";
    where.models = locations.support / "Models";
    where.lexicon = locations.bundledLexicon;
    where.languageModels = locations.bundledLanguageModels;
    return where;
}

namespace {

// The lock is a file of its own, so rewriting the record never touches the file being locked.
std::filesystem::path launchRecordLock(const std::filesystem::path& support) {
    return support / (std::string(launchRecordFile) + ".lock");
}

// The recorded times; none from a damaged record.
std::vector<double> readLaunches(const std::filesystem::path& support) {
    std::vector<double> launches;
    try {
        if (const auto bytes = platform::readRegularFileIfPresent(support / launchRecordFile, launchRecordLimit)) {
            const auto j = platform::parseJSON(*bytes);
            if (!j.is_array()) return {};
            for (const auto& e : j) {
                // One element that is not a number voids the whole record, including times already
                // read, rather than counting a part of it.
                if (!e.is_number()) return {};
                launches.push_back(e.get<double>());
            }
        }
    } catch (const platform::FileError&) {
        return {};
    }
    return launches;
}

// Both recordLaunch() and clearLaunch() convert through here. The same time point must give the
// same double, or clearLaunch() would not find its entry.
double recordedTime(platform::TimePoint time) { return Date::from(time).secondsSinceReferenceDate; }

}  // namespace

// True when this start is at least the third within a minute. With 100 and 130 recorded, a start
// at 150 keeps both and makes three, so true; a start at 161 drops 100, now 61 seconds old, and
// makes two, so false.
bool recordLaunch(const std::filesystem::path& support, platform::TimePoint now) {
    const double t = recordedTime(now);
    std::error_code ignored;
    // The folder may not exist on a first start, and the lock file is made inside it.
    std::filesystem::create_directories(support, ignored);
    // Held from the read to the write, so two processes starting together don't overwrite each
    // other's entry.
    const platform::FileLock locked(launchRecordLock(support));
    std::vector<double> kept;
    // Times later than now, left by a clock that was set back, are dropped along with the old
    // ones; otherwise they would count until the clock caught up.
    for (double l : readLaunches(support))
        if (l <= t && t - l < 60) kept.push_back(l);
    kept.push_back(t);
    try {
        platform::atomicWrite(support / launchRecordFile, nlohmann::json(kept).dump());
    } catch (const std::exception&) {
        // The guard still answers from what it read.
    }
    return kept.size() >= 3;
}

void clearLaunch(const std::filesystem::path& support, platform::TimePoint launched) {
    const double t = recordedTime(launched);
    const platform::FileLock locked(launchRecordLock(support));
    auto launches = readLaunches(support);
    // Starts at the same instant are alike: taking out any one of them is taking out this one.
    const auto own = std::find(launches.begin(), launches.end(), t);
    // Nothing to take out when a later start already dropped this one as older than a minute, or
    // when the record was damaged.
    if (own == launches.end()) return;
    launches.erase(own);
    try {
        platform::atomicWrite(support / launchRecordFile, nlohmann::json(launches).dump());
    } catch (const std::exception&) {
        // Left in, the start counts as one that did not end cleanly.
    }
}

const std::vector<AppLanguage>& AppLanguages::allCases() {
    static const std::vector<AppLanguage> all{AppLanguage::system, AppLanguage::english, AppLanguage::japanese,
                                              AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese};
    return all;
}

std::string AppLanguages::rawValue(AppLanguage language) { return std::string(ravo::rawValue(language)); }

// Compares against rawValue() of each case, so the two can't drift apart. An unknown string gives
// none, not the system language.
std::optional<AppLanguage> AppLanguages::fromRaw(std::string_view raw) {
    for (auto l : allCases())
        if (rawValue(l) == raw) return l;
    return std::nullopt;
}

// Anything but a non-empty array of strings means the system language. Only the first entry
// counts, and one that names no known language also falls back to system.
AppLanguage AppLanguages::current(const platform::Bundle& bundle, const std::filesystem::path& folder) {
    const auto identifier = bundle.identifier();
    if (!identifier) return AppLanguage::system;
    const platform::UserDefaults domain(*identifier, folder);
    const auto entry = domain.value("AppleLanguages");
    if (!entry || !entry->is_array() || entry->empty()) return AppLanguage::system;
    for (const auto& e : *entry)
        if (!e.is_string()) return AppLanguage::system;
    return fromRaw(entry->front().get<std::string>()).value_or(AppLanguage::system);
}

void AppLanguages::setCurrent(AppLanguage language, platform::UserDefaults& defaults) {
    // The system language is stored as the absence of the key, which current() reads back as
    // system.
    if (language == AppLanguage::system)
        defaults.remove("AppleLanguages");
    else
        defaults.set("AppleLanguages", nlohmann::json::array({rawValue(language)}));
}

// Forks a child that waits, then replaces itself with the program showing its settings. The parent
// runs `terminate` without waiting and returns the child's process id. A failed fork throws before
// `terminate`, so the running program is not ended without a successor.
int AppLanguages::relaunch(const std::filesystem::path& executable, const std::function<void()>& terminate,
                           platform::Duration delay) {
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    const std::string path = executable.string();
    const char* const argv[] = {path.c_str(), "--show-settings", nullptr};
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    // timespec wants whole seconds and a remainder below one second: a delay of 1.5 s is
    // 1500000000 ns, split into 1 and 500000000.
    const timespec wait{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "relaunch");
    if (child == 0) {
        ::setsid();
        ::nanosleep(&wait, nullptr);
        ::execv(path.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (terminate) terminate();
    return child;
}

// Gives null after the last failed try, and the caller goes on without a store. Only an exception
// leads to another try; whatever the opener returns is passed on as it is.
std::shared_ptr<LearnedStore> openLearnedStore(const std::filesystem::path& file, const PinyinSyllabary& syllabary,
                                               const platform::Clock& clock, LearnedStoreOpener open,
                                               std::function<void(platform::Duration)> block,
                                               platform::MainLoop* nGramLoop) {
    if (!open)
        open = [&clock, nGramLoop](const std::filesystem::path& path, std::optional<PinyinSyllabary> s) {
            return std::make_shared<LearnedStore>(path, std::move(s), clock, nGramLoop);
        };
    if (!block) block = [](platform::Duration d) { std::this_thread::sleep_for(d); };
    for (int attempt = 1; attempt <= learnedStoreAttempts; ++attempt) {
        try {
            return open(file, syllabary);
        } catch (const std::exception& e) {
            Log::learning().fault("Learned store unavailable (attempt %{public}d): %{public}s", attempt, e.what());
            // Waits between tries but not after the last one, so three tries make two waits. The
            // wait blocks the calling thread.
            if (attempt < learnedStoreAttempts) block(learnedStoreRetryWait);
        }
    }
    return nullptr;
}

std::filesystem::path learnedStoreFile(const AppLocations& locations) {
    return locations.support / "Learning" / "learned.sqlite";
}

namespace {

// A language tag ("zh-Hant-TW", "ja_JP") as gettext names catalogues: language, then region.
std::string catalogueName(std::string_view tag) {
    // Works piece by piece: the first is the language, and a later one of two or three characters
    // is the region, so "es-419" becomes es_419. Scripts count only for Chinese: "sr-Latn-RS"
    // gives sr_RS.
    std::string language, region;
    std::size_t part = 0;
    while (!tag.empty()) {
        const auto end = tag.find_first_of("-_");
        std::string piece(tag.substr(0, end));
        // Without a further separator the whole rest is removed, which ends the loop.
        tag.remove_prefix(end == std::string_view::npos ? tag.size() : end + 1);
        if (part++ == 0) {
            for (auto& c : piece) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            language = piece;
        } else if (piece.size() == 2 || piece.size() == 3) {
            for (auto& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            region = piece;
        } else if (piece.size() == 4 && language == "zh") {
            // A region that follows replaces this one: "zh-Hant" gives zh_TW, but "zh-Hant-HK"
            // ends as zh_HK.
            region = piece == "Hant" || piece == "hant" ? "TW" : "CN";  // a script stands for its usual region
        }
    }
    return region.empty() ? language : language + "_" + region;
}

// The catalogue the program has for a tag, if any; "en" for English.
std::optional<std::string> shippedCatalogue(std::string_view tag) {
    const std::string name = catalogueName(tag);
    // The underscore in the prefix keeps longer language codes that merely begin with "en" from
    // matching.
    if (name == "en" || name.starts_with("en_")) return "en";
    if (name == "ja" || name.starts_with("ja_")) return "ja";
    if (name != "zh" && !name.starts_with("zh_")) return std::nullopt;
    // The tag itself is searched too, since a region can hide the script: "zh-Hant-SG" has the
    // name zh_SG but still needs the traditional catalogue. Plain "zh" and "zh-SG" get zh_CN.
    const bool traditional = name == "zh_TW" || name == "zh_HK" || name == "zh_MO" ||
                             tag.find("Hant") != std::string_view::npos || tag.find("hant") != std::string_view::npos;
    return traditional ? "zh_TW" : "zh_CN";
}

}  // namespace

// An explicit choice gives one name. For the system choice the list ends at the first shipped
// language: "fr-FR", "ja-JP" gives fr_FR, ja_JP, ja. It is empty when English is met first or
// nothing matches.
std::vector<std::string> AppLanguages::catalogueLanguages(AppLanguage chosen, const std::vector<std::string>& preferred) {
    switch (chosen) {
        case AppLanguage::english: return {"en"};
        case AppLanguage::japanese: return {"ja"};
        case AppLanguage::simplifiedChinese: return {"zh_CN"};
        case AppLanguage::traditionalChinese: return {"zh_TW"};
        case AppLanguage::system: break;
    }
    // The user's own languages come first, so the toolkit keeps its texts in them.
    std::vector<std::string> languages;
    for (const auto& tag : preferred) {
        const auto shipped = shippedCatalogue(tag);
        if (!shipped) {
            languages.push_back(catalogueName(tag));
            continue;
        }
        if (*shipped == "en") return {};
        // Puts the user's regional name ahead of the shipped one, without listing it twice:
        // "zh-HK" gives zh_HK then zh_TW, while "zh-TW" gives zh_TW alone.
        if (catalogueName(tag) != *shipped) languages.push_back(catalogueName(tag));
        languages.push_back(*shipped);
        return languages;
    }
    return {};
}

void AppLanguages::useCatalogues(const platform::Bundle& bundle, const std::filesystem::path& folder,
                                 const std::vector<std::string>& preferred) {
    const auto languages = catalogueLanguages(current(bundle, folder), preferred);
    platform::MessageCatalogues::use(bundle.resourcesFolder() / "locale", languages);
    // An empty list leaves ICU's default locale as it was.
    if (languages.empty()) return;
    // Dates, numbers and sorting in the same language.
    UErrorCode status = U_ZERO_ERROR;
    // The last name is the shipped catalogue, as catalogueLanguages() returns right after adding
    // it. The first could be a language the program has no texts for.
    icu::Locale::setDefault(icu::Locale(languages.back().c_str()), status);
}

// Fills the caller's `catalogue` and builds the library over it. When loading throws, the
// assignment never happens and null is returned.
std::unique_ptr<ModelLibrary> makeModelLibrary(ModelHost& host, const platform::Bundle& bundle,
                                               std::optional<ModelCatalogue>& catalogue, platform::MainLoop& loop) {
    try {
        catalogue = ModelCatalogue::load(bundle.resourcesFolder() / std::string(ModelCatalogue::fileName));
    } catch (const std::exception& e) {
        Log::app().fault("Model catalogue missing from the bundle: %{public}s", e.what());
        return nullptr;
    }
    // The closures below keep this pointer into the caller's optional, so the catalogue must
    // outlive the library and must not be reassigned while the library is in use.
    auto* shipped = &*catalogue;
    const platform::Clock& clock = loop.clock();
    return std::make_unique<ModelLibrary>(
        host, [shipped](ModelItem item) { return shipped->pinned(item); },
        [shipped, &clock](ModelItem item, const platform::CancellationToken& token) {
            return shipped->latestRelease(item, URLSession::ravo(), clock.now(), &token);
        },
        loop, URLSession::ravo(), [shipped](ModelItem item) { return shipped->unpackedLimit(item); });
}

// A missing or non-string entry gives "0", so callers always have something to print.
std::string shortVersion(const platform::Bundle& bundle) {
    const auto it = bundle.info.find("CFBundleShortVersionString");
    return it != bundle.info.end() && it->is_string() ? it->get<std::string>() : "0";
}

std::string buildVersion(const platform::Bundle& bundle) {
    const auto it = bundle.info.find("CFBundleVersion");
    return it != bundle.info.end() && it->is_string() ? it->get<std::string>() : "0";
}

}  // namespace ravo
