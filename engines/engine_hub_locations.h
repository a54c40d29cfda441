#pragma once
// Where the engines' data lies: the read-only data shipped with the program,
// the writable per-user folders, and the files of the optional downloadable
// items inside them. A plain value: derived locations are path computations,
// probes look at the file system afresh on every call. The hub calls it
// EngineHub::Locations; the model library reaches it through ModelHost.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/key_input.h"

namespace ravo {

struct EngineHubLocations {
    std::filesystem::path rimeShared;  // librime's shared data, with its "opencc" folder
    std::filesystem::path rimeUser;    // generated files, the build, learned words, grammar models, rime-ice
    std::filesystem::path duskell;     // the Japanese conversion package's working folder
    std::filesystem::path models;      // downloaded model files
    std::filesystem::path lexicon;     // word lists and loanword tables
    // The character language models; none means no language model is ever found.
    std::optional<std::filesystem::path> languageModels;

    static constexpr const char* loanwordDictionaryFile = "loanwords-extended.bin";
    static constexpr const char* pellornModelFile = "pellorn.gguf";

    // Derived locations (no file-system access).
    std::filesystem::path loanwordDictionary() const { return models / loanwordDictionaryFile; }
    std::filesystem::path pellornModel() const { return models / pellornModelFile; }
    std::filesystem::path rimeIceManifest() const;
    std::filesystem::path rimeIceTables() const;
    std::filesystem::path grammarModel(std::string_view name) const;
    // "ja.lm" for Japanese, "zh.lm" for the other modes; none without a folder.
    std::optional<std::filesystem::path> languageModel(InputMode mode) const;

    // The grammar model files in `rimeUser` ("gram" files named after the
    // grammar language), smallest file name first; empty when the folder cannot be listed.
    std::vector<std::filesystem::path> grammarModels() const;
    std::optional<std::filesystem::path> grammarModel() const;
    bool hasGrammarModel() const { return grammarModel().has_value(); }

    // Presence probes: anything at the path counts, a folder too.
    bool hasRimeIce() const;
    bool hasPellornModel() const;
    bool hasLoanwordDictionary() const;

    bool operator==(const EngineHubLocations&) const = default;
};

}  // namespace ravo
