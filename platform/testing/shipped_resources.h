#pragma once
// A resources folder for a program started by a test: links to the shipped
// resources, with a small Rime sample in place of the shipped Rime data so
// the engine deploys in a moment.

#include <filesystem>

namespace platform::testing {

inline std::filesystem::path linkResources(const std::filesystem::path& into, const std::filesystem::path& shipped,
                                           const std::filesystem::path& rimeSample) {
    const auto resources = into / "resources";
    std::filesystem::create_directories(resources);
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
        if (entry.path().filename() != "Rime")
            std::filesystem::create_symlink(entry.path(), resources / entry.path().filename());
    std::filesystem::create_symlink(rimeSample, resources / "Rime");
    return resources;
}

}  // namespace platform::testing
