#pragma once
// Counts token n-grams of a corpus (one sentence per line) into the five tries
// EfficientNGram reads, resuming from tries written before when asked. All
// counts stay in memory until the end; nothing is written after invalid input.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kanakanji/neural/pell_tokenizer.h"

namespace kanakanji {

class NGramTrainingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TokenSequenceHash {
    std::size_t operator()(const std::vector<std::int32_t>& tokens) const noexcept {
        std::size_t h = tokens.size();
        for (const auto t : tokens) h = (h ^ static_cast<std::size_t>(t)) * 0x100000001b3ull;
        return h;
    }
};
using NGramCounts = std::unordered_map<std::vector<std::int32_t>, std::uint64_t, TokenSequenceHash>;

class NGramTrainer {
public:
    // Throws NGramTrainingError for n < 2 or a tokenizer without start or end id.
    NGramTrainer(int n, std::shared_ptr<const PellTokenizer> tokenizer);
    // Counts read back from the five tries of the pattern (a path prefix); throws when one is missing.
    NGramTrainer(int n, std::shared_ptr<const PellTokenizer> tokenizer, const std::string& resumeFilePattern);

    // Every window of one order in one tokenized line; throws for an id outside 0 to 16001.
    void countNGrams(int order, const std::vector<std::int32_t>& tokens);
    void countWindow(const std::vector<std::int32_t>& window);
    void saveTrie(const NGramCounts& counts, const std::filesystem::path& path, bool lastTokenMarked,
                  std::ostream& out = std::cout) const;
    // Writes the five files into outputDir, or into "marisa" in the trainer's
    // application-support folder. A folder that cannot be made is reported and nothing is written.
    void saveAll(const std::string& baseFilePattern, const std::optional<std::filesystem::path>& outputDir,
                 std::ostream& out = std::cout) const;

    int n() const { return n_; }
    const NGramCounts& c_abc() const { return c_abc_; }
    const NGramCounts& c_bc() const { return c_bc_; }
    const NGramCounts& u_abx() const { return u_abx_; }
    const NGramCounts& u_xbc() const { return u_xbc_; }
    const NGramCounts& r_xbx() const { return r_xbx_; }

private:
    int n_;
    std::shared_ptr<const PellTokenizer> tokenizer_;
    NGramCounts c_abc_, c_bc_, u_abx_, u_xbc_, r_xbx_;
};

// The non-empty lines of a UTF-8 file; none (with a message) when it cannot be read.
std::optional<std::vector<std::string>> readLinesFromFile(const std::filesystem::path& filePath,
                                                          std::ostream& out = std::cout);
// A trie file read back into counts; keys that do not decode are skipped. Throws NGramTrainingError.
NGramCounts loadCountTrie(const std::filesystem::path& path);

// Without a tokenizer the n-gram module's own is used. Throws NGramTrainingError or PellTokenizerError.
void trainGram(const std::vector<std::string>& lines, int n, const std::string& baseFilePattern,
               const std::optional<std::filesystem::path>& outputDir,
               const std::optional<std::string>& resumeFilePattern,
               std::shared_ptr<const PellTokenizer> tokenizer = nullptr, std::ostream& out = std::cout);
void trainGramFromFile(const std::filesystem::path& filePath, int n, const std::string& baseFilePattern,
                       const std::optional<std::filesystem::path>& outputDir,
                       const std::optional<std::string>& resumeFilePattern,
                       std::shared_ptr<const PellTokenizer> tokenizer = nullptr, std::ostream& out = std::cout);

}  // namespace kanakanji
