#pragma once
// The program's bundle: its identifier, where it lies, its resources and its
// information dictionary (the keys the platform's bundles carry).

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

struct Bundle {
    std::filesystem::path path;  // the program's executable here
    std::optional<std::filesystem::path> resources;
    nlohmann::json info = nlohmann::json::object();

    std::optional<std::string> identifier() const;
    // The resources folder, else the bundle's own folder.
    std::filesystem::path resourcesFolder() const;

    // Set once at start-up; until then an empty bundle.
    static const Bundle& main();
    static void setMain(Bundle bundle);
};

}  // namespace platform
