#include "platform/user_defaults.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

namespace platform {

UserDefaults::UserDefaults(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)), file_(std::move(folder) / (domain_ + ".json")) {
    reload();
}

void UserDefaults::reload() {
    nlohmann::json loaded = nlohmann::json::object();
    try {
        if (auto text = readFileIfPresent(file_)) {
            auto parsed = parseJSON(*text);
            if (parsed.is_object()) {
                loaded = std::move(parsed);
            } else {
                Logger("com.vessmark.inputmethod.Ravo", "app")
                    .error("Settings file is damaged and was ignored: %{public}s", file_.string());
            }
        }
    } catch (const FileError& e) {
        Logger("com.vessmark.inputmethod.Ravo", "app").error("Settings not read: %{public}s", e.what());
    }
    std::lock_guard lock(mutex_);
    values_ = std::move(loaded);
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

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
    }
    save();
}

void UserDefaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0) return;
    }
    save();
}

void UserDefaults::save() const {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Compact: a value read back is written at its own size, never larger.
        text = values_.dump();
    }
    atomicWrite(file_, text + "\n");
}

}  // namespace platform
