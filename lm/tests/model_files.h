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
    std::uint32_t version = 1;
    std::uint32_t order = 3;
    float unseen = -10.0f;
};

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

inline std::string modelBytes(ModelHeader header, std::vector<ModelEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const ModelEntry& a, const ModelEntry& b) { return ngramHash(a.gram) < ngramHash(b.gram); });
    std::string out = "RVLM";
    put<std::uint32_t>(out, header.version);
    put<std::uint32_t>(out, header.order);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
    put<float>(out, header.unseen);
    put<std::uint32_t>(out, 0);
    for (const auto& e : entries) put<std::uint64_t>(out, ngramHash(e.gram));
    for (const auto& e : entries) put<std::int16_t>(out, e.logProbability);
    for (const auto& e : entries) put<std::int16_t>(out, e.backoff);
    return out;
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
