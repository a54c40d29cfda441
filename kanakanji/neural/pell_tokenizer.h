#pragma once
// The tokenizer of the token n-gram models: read from a tokenizer folder's
// "tokenizer_config.json" and "tokenizer.json" (the pretrained-tokenizer
// format). Byte-pair models are read, with a byte-level pre-tokenizer and
// decoder or with byte fallback, and the added (special) tokens.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kanakanji {

class PellTokenizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PellTokenizer {
public:
    static constexpr const char* bundleName = "DuskellKanaKanjiConverter_EfficientNGram.bundle";

    // From the "tokenizer" folder of the n-gram module's resource bundle; throws PellTokenizerError.
    PellTokenizer();
    // From a folder holding the two JSON files; throws PellTokenizerError.
    static PellTokenizer fromFolder(const std::filesystem::path& folder);
    // From the two JSON texts; throws PellTokenizerError.
    static PellTokenizer fromJSON(std::string_view configuration, std::string_view data);
    // The resource bundle: the program's resources, "resources" beside the
    // program, then the program's folder; looked up once.
    static const std::optional<std::filesystem::path>& resourceBundle();

    std::vector<std::int32_t> encode(std::string_view text) const;
    std::string decode(const std::vector<std::int32_t>& tokens) const;
    std::optional<std::int32_t> bosTokenId() const { return bos_; }
    std::optional<std::int32_t> eosTokenId() const { return eos_; }
    std::size_t vocabularySize() const { return pieces_.size(); }
    // Bytes spelt in the printable alphabet of byte-level models.
    static std::string byteLevelSpelling(std::string_view bytes);

private:
    struct Uninitialised {};
    explicit PellTokenizer(Uninitialised) {}
    static PellTokenizer fromDocuments(const nlohmann::json& configuration, const nlohmann::json& data);
    void encodeWord(std::string_view word, std::vector<std::int32_t>& out) const;
    void encodePlain(std::string_view text, std::vector<std::int32_t>& out) const;

    std::unordered_map<std::string, std::int32_t> vocab_;
    std::vector<std::string> pieces_;  // id → piece
    std::unordered_map<std::string, int> mergeRanks_;  // "left right" → rank
    std::vector<std::pair<std::string, std::int32_t>> addedTokens_;  // matched before the model, longest first
    std::vector<bool> special_;  // id → skipped by decoding
    std::optional<std::int32_t> unk_, bos_, eos_;
    bool byteLevel_ = false;       // pieces are in the byte-to-character alphabet of byte-level models
    bool addPrefixSpace_ = false;
    bool byteFallback_ = false;    // unknown characters become <0xXX> pieces
};

}  // namespace kanakanji
