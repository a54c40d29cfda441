#pragma once
// The system's list of input sources, kept in one JSON file: registering a
// program's bundle adds the sources its information lists, and sources can be
// listed, enabled and selected. Status 0 is success, as the platform's
// services answer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

struct InputSource {
    std::string identifier;
    std::string bundleIdentifier;
    std::string bundlePath;
    bool isEnabled = false;
    bool isSelectCapable = true;
    bool isSelected = false;
    bool operator==(const InputSource&) const = default;
};

class InputSourceRegistry {
public:
    static constexpr int ok = 0;
    static constexpr int paramErr = -50;
    static constexpr int ioErr = -36;
    static constexpr int notFound = -43;

    explicit InputSourceRegistry(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    // Adds (or refreshes) the sources named under "InputSources" of the
    // bundle's information: a list of {"identifier", "selectCapable"}.
    int registerBundle(const std::filesystem::path& bundlePath, const nlohmann::json& info);
    // Every source, the disabled ones too; none when the file cannot be read.
    std::optional<std::vector<InputSource>> list() const;
    int enable(const std::string& identifier);
    // Selects one source and deselects the others; it must be enabled and select-capable.
    int select(const std::string& identifier);

private:
    // The sources, each with only the known fields of their types (a field of
    // another type reads as missing); none when the file cannot be read or is
    // no list of sources (not JSON, nested past any list, past the byte limit,
    // no regular file), which is then left as it is.
    std::optional<nlohmann::json> read() const;
    int write(const nlohmann::json& sources) const;
    std::filesystem::path file_;
};

}  // namespace platform
