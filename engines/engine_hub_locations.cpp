/*
 * Joins fixed names onto the configured folders and asks the file system through error codes
 * instead of exceptions, so data that cannot be reached reads as data that is not there.
 */
#include "engines/engine_hub_locations.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "rime/rime_schema.h"

namespace ravo {
namespace fs = std::filesystem;

namespace {
bool isPresent(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}
}  // namespace

fs::path EngineHubLocations::rimeIceManifest() const {
    return rimeUser / (std::string(RimeSchema::rimeIceDictionaryName) + ".dict.yaml");
}

// The empty last part leaves a separator at the end, so the result reads as a folder path.
fs::path EngineHubLocations::rimeIceTables() const { return rimeUser / std::string(RimeSchema::rimeIceFolder) / ""; }

fs::path EngineHubLocations::grammarModel(std::string_view name) const {
    return rimeUser / (std::string(name) + ".gram");
}

std::optional<fs::path> EngineHubLocations::languageModel(InputMode mode) const {
    if (!languageModels) return std::nullopt;
    // The path comes back whether or not the file exists.
    return *languageModels / (mode == InputMode::japanese ? "ja.lm" : "zh.lm");
}

std::vector<fs::path> EngineHubLocations::grammarModels() const {
    std::vector<fs::path> found;
    std::error_code error;
    // A failed open or step sets the error and ends the loop.
    for (fs::directory_iterator it(rimeUser, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (path.extension() == ".gram" && name.starts_with(RimeSchema::grammarLanguage)) found.push_back(path);
    }
    // A listing that broke off midway is dropped whole, so grammarModel() never picks from part of
    // the folder.
    if (error) return {};
    // Directory order is unspecified; without the sort, grammarModel() could choose a different
    // file for the same folder.
    std::stable_sort(found.begin(), found.end(),
                     [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return found;
}

std::optional<fs::path> EngineHubLocations::grammarModel() const {
    auto models = grammarModels();
    if (models.empty()) return std::nullopt;
    return models.front();
}

bool EngineHubLocations::hasRimeIce() const { return isPresent(rimeIceManifest()); }
bool EngineHubLocations::hasPellornModel() const { return isPresent(pellornModel()); }
bool EngineHubLocations::hasLoanwordDictionary() const { return isPresent(loanwordDictionary()); }

}  // namespace ravo
