#pragma once
// Small services of the application shell: the folders the program reads and
// writes, the crash-loop guard, the interface language and its relaunch, and
// the bundle's version strings.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The launch record "launches.json" in the support folder: records this
// launch and answers true when there were more than two within 60 seconds.
bool recordLaunch(const std::filesystem::path& support, platform::TimePoint now);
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
};

std::string shortVersion(const platform::Bundle& bundle);
std::string buildVersion(const platform::Bundle& bundle);

}  // namespace ravo
