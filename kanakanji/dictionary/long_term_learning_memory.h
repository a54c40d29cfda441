#pragma once
// The learned words on disk: the trie and entry files of the dictionaries plus
// one file of use data, rewritten as a whole through ".2" temporaries and a
// ".pause" marker so an interrupted rewrite can be finished later.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kanakanji/dictionary/dictionary_builder.h"
#include "kanakanji/dictionary/learning_manager.h"

namespace kanakanji {

struct MetadataBlock {
    std::vector<MetadataElement> metadata;
    std::string makeBinary() const;
};

struct DataBlock {
    std::string ruby;
    std::vector<Loudstxt3Builder::Row> data;
    explicit DataBlock(const std::vector<DicdataElement>& words);
};

enum class UpdateErrorCode { pauseFileExist };

class LongTermLearningMemoryError : public std::runtime_error {
public:
    explicit LongTermLearningMemoryError(UpdateErrorCode code)
        : std::runtime_error("A learning memory rewrite is still pending"), code_(code) {}
    UpdateErrorCode code() const { return code_; }

private:
    UpdateErrorCode code_;
};

namespace LongTermLearningMemory {

// Use data per node: one block byte, so at most 255 words under one reading.
inline constexpr std::size_t maxWordsPerReading = 255;

// Merges the trie and the files (ageing, forgetting, the size limit) and
// rewrites the files. Throws LongTermLearningMemoryError or platform::FileError.
void update(const TemporalLearningMemoryTrie& trie, const std::vector<DicdataElement>& forget,
            const std::filesystem::path& directoryURL, std::int64_t maxMemoryCount, const CharIDMap& char2UInt8,
            std::uint16_t today);
// Writes the trie as the memory files.
void write(const TemporalLearningMemoryTrie& trie, const std::filesystem::path& directoryURL);

struct TemporarySources {
    std::optional<std::filesystem::path> louds, loudschars2, metadata;
};
void moveTemporaries(const std::filesystem::path& directoryURL, const TemporarySources& sources,
                     std::size_t entryFileCount, bool listFolder, bool removePause);
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& destination);
// Removes the memory's own files from the folder (which may also hold the
// user dictionary): memory.louds, memory.loudschars2, memory.memorymetadata,
// memoryN.loudstxt3, their ".2" temporaries, ".pause" and learningMemory.txt.
void reset(const std::filesystem::path& directoryURL);
bool isMemoryFileName(const std::string& name);

}  // namespace LongTermLearningMemory

}  // namespace kanakanji
