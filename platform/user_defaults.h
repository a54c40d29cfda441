#pragma once
// Typed key-value settings of one domain, kept as a JSON file that is
// replaced atomically on every change.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

class UserDefaults {
public:
    // The file is <folder>/<domain>.json; a missing or unreadable file starts empty.
    UserDefaults(std::string domain, std::filesystem::path folder);

    const std::string& domain() const { return domain_; }
    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;

    // Stores and writes the file; throws FileError when it cannot be written
    // (the value stays set in memory).
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);
    // Re-reads the file.
    void reload();

private:
    void save() const;
    std::string domain_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace platform
