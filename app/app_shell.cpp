#include "app/app_shell.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/computed_candidates/date.h"
#include "platform/files.h"
#include "platform/json.h"

namespace ravo {

namespace {
// A record of at most a few launch times; anything larger is damage.
constexpr std::size_t launchRecordLimit = 64 * 1024;
}  // namespace

AppLocations AppLocations::make(const platform::Locations& folders, const platform::Bundle& bundle) {
    const auto resources = bundle.resources ? *bundle.resources : folders.resources;
    return AppLocations{folders.applicationSupport, resources / "Rime", resources / "Lexicon", resources / "LM"};
}

const AppLocations& AppLocations::shared() {
    static const AppLocations locations = make(platform::Locations::standard(), platform::Bundle::main());
    return locations;
}

bool recordLaunch(const std::filesystem::path& support, platform::TimePoint now) {
    const double t = Date::from(now).secondsSinceReferenceDate;
    std::vector<double> launches;
    try {
        if (const auto bytes = platform::readRegularFileIfPresent(support / launchRecordFile, launchRecordLimit)) {
            const auto j = platform::parseJSON(*bytes);
            if (j.is_array()) {
                for (const auto& e : j) {
                    if (!e.is_number()) {
                        launches.clear();
                        break;
                    }
                    launches.push_back(e.get<double>());
                }
            }
        }
    } catch (const platform::FileError&) {
        launches.clear();
    }
    std::vector<double> kept;
    for (double l : launches)
        if (l <= t && t - l < 60) kept.push_back(l);
    kept.push_back(t);
    try {
        std::error_code ignored;
        std::filesystem::create_directories(support, ignored);
        platform::atomicWrite(support / launchRecordFile, nlohmann::json(kept).dump());
    } catch (const std::exception&) {
        // The guard still answers from what it read.
    }
    return kept.size() >= 3;
}

const std::vector<AppLanguage>& AppLanguages::allCases() {
    static const std::vector<AppLanguage> all{AppLanguage::system, AppLanguage::english, AppLanguage::japanese,
                                              AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese};
    return all;
}

std::string AppLanguages::rawValue(AppLanguage language) { return std::string(ravo::rawValue(language)); }

std::optional<AppLanguage> AppLanguages::fromRaw(std::string_view raw) {
    for (auto l : allCases())
        if (rawValue(l) == raw) return l;
    return std::nullopt;
}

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
    if (language == AppLanguage::system)
        defaults.remove("AppleLanguages");
    else
        defaults.set("AppleLanguages", nlohmann::json::array({rawValue(language)}));
}

int AppLanguages::relaunch(const std::filesystem::path& executable, const std::function<void()>& terminate,
                           platform::Duration delay) {
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    const std::string path = executable.string();
    const char* const argv[] = {path.c_str(), "--show-settings", nullptr};
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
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

std::string shortVersion(const platform::Bundle& bundle) {
    const auto it = bundle.info.find("CFBundleShortVersionString");
    return it != bundle.info.end() && it->is_string() ? it->get<std::string>() : "0";
}

std::string buildVersion(const platform::Bundle& bundle) {
    const auto it = bundle.info.find("CFBundleVersion");
    return it != bundle.info.end() && it->is_string() ? it->get<std::string>() : "0";
}

}  // namespace ravo
