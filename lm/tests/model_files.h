#pragma once
// Writes small "RVLM" files for tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "lm/character_language_model.h"
#include "lm/ngram_hash.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo::testing {

struct ModelEntry {
    std::u32string gram;
    std::int16_t logProbability;  // thousandths
    std::int16_t backoff = 0;
};

struct ModelHeader {
    std::uint32_t version = CharacterLanguageModel::formatVersion;
    std::uint32_t order = 3;
    float unseen = -10.0f;
};

// The file as the builder lays it out, with the header's version written as given.
inline std::string modelBytes(ModelHeader header, std::vector<ModelEntry> entries) {
    std::vector<CharacterLanguageModel::Entry> records;
    for (const auto& e : entries) records.push_back({ngramHash(e.gram), e.logProbability, e.backoff});
    std::string out = CharacterLanguageModel::fileBytes(static_cast<int>(header.order), header.unseen, std::move(records));
    std::memcpy(out.data() + 4, &header.version, sizeof header.version);
    return out;
}

// The size a file's header gives: the codebooks, both directories and both tables' records.
inline std::size_t sizeFromHeader(const std::string& bytes) {
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return std::size_t{v};
    };
    return CharacterLanguageModel::headerSize + CharacterLanguageModel::codebooksSize + 4 * ((std::size_t{1} << word(20)) + 1) +
           4 * ((std::size_t{1} << word(28)) + 1) + CharacterLanguageModel::contextRecordSize * word(12) +
           CharacterLanguageModel::plainRecordSize * word(24);
}

inline std::filesystem::path writeModel(const std::filesystem::path& path, ModelHeader header,
                                        std::vector<ModelEntry> entries) {
    platform::atomicWrite(path, modelBytes(header, std::move(entries)));
    return path;
}

// A fresh folder per test.
class TemporaryFolderTest : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder temporary{"ravo-lm"};
    std::filesystem::path folder = temporary.path();
};

}  // namespace ravo::testing
