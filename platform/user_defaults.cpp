#include "platform/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

namespace platform {

namespace {

Logger appLog() { return Logger("com.vessmark.inputmethod.Ravo", "app"); }

}  // namespace

UserDefaults::UserDefaults(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)), file_(std::move(folder) / (domain_ + ".json")) {
    reload();
}

UserDefaults::Stamp UserDefaults::stamp() const {
    struct stat status {};
    if (::stat(file_.c_str(), &status) != 0) return {};
    return Stamp{static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_size),
                 static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec, true};
}

std::optional<nlohmann::json> UserDefaults::read() const {
    try {
        if (auto text = readFileIfPresent(file_)) {
            auto parsed = parseJSON(*text);
            if (parsed.is_object()) return parsed;
            appLog().error("Settings file is damaged and was ignored: %{public}s", file_.string());
        }
    } catch (const FileError& e) {
        appLog().error("Settings not read: %{public}s", e.what());
    }
    return std::nullopt;
}

void UserDefaults::reload() {
    const Stamp before = stamp();
    nlohmann::json loaded = read().value_or(nlohmann::json::object());
    std::lock_guard lock(mutex_);
    values_ = std::move(loaded);
    seen_ = before;
}

bool UserDefaults::reloadIfChanged() {
    {
        std::lock_guard lock(mutex_);
        if (stamp() == seen_) return false;
    }
    reload();
    return true;
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// Under the file's lock: the file as it is now (what this process holds when
// it is missing or damaged), with this one change, written back and kept.
template <typename Change>
void UserDefaults::change(Change&& apply) {
    std::lock_guard lock(mutex_);
    FileLock locked(lockFile());
    nlohmann::json values = stamp() == seen_ ? values_ : read().value_or(values_);
    if (!apply(values)) {
        values_ = std::move(values);
        return;
    }
    values_ = values;
    // Compact: a value read back is written at its own size, never larger.
    atomicWrite(file_, values.dump() + "\n");
    seen_ = stamp();
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    change([&](nlohmann::json& values) {
        values[key] = std::move(value);
        return true;
    });
}

void UserDefaults::remove(const std::string& key) {
    change([&](nlohmann::json& values) { return values.erase(key) > 0; });
}

}  // namespace platform
