#pragma once
// Tokenizer files of the pretrained-tokenizer format, written by the tests.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "kanakanji/neural/pell_tokenizer.h"
#include "platform/text.h"

namespace kanakanji::testing {

inline std::string tokenizerConfigJSON(const std::string& bos = "<s>", const std::string& eos = "</s>") {
    nlohmann::json config{{"tokenizer_class", "PreTrainedTokenizerFast"}, {"eos_token", {{"content", eos}}}};
    if (!bos.empty()) config["bos_token"] = bos;
    return config.dump();
}

// A byte-level byte-pair model: <s> 0, </s> 1, <unk> 2 (special), the 256 byte
// characters from 3, then one piece per merge that spells each word left to right.
inline std::string byteLevelTokenizerJSON(const std::vector<std::string>& words) {
    nlohmann::json vocab = nlohmann::json::object();
    int next = 3;
    for (int b = 0; b < 256; ++b) vocab[PellTokenizer::byteLevelSpelling(std::string(1, static_cast<char>(b)))] = next++;
    nlohmann::json merges = nlohmann::json::array();
    for (const auto& word : words) {
        const auto scalars = platform::text::scalars(PellTokenizer::byteLevelSpelling(word));
        std::string left = platform::text::fromScalar(scalars.at(0));
        for (std::size_t i = 1; i < scalars.size(); ++i) {
            const std::string right = platform::text::fromScalar(scalars[i]);
            if (!vocab.contains(left + right)) {
                merges.push_back(left + " " + right);
                vocab[left + right] = next++;
            }
            left += right;
        }
    }
    nlohmann::json added = nlohmann::json::array();
    const char* specials[] = {"<s>", "</s>", "<unk>"};
    for (int id = 0; id < 3; ++id) added.push_back({{"id", id}, {"content", specials[id]}, {"special", true}});
    return nlohmann::json{{"version", "1.0"},
                          {"added_tokens", added},
                          {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
                          {"decoder", {{"type", "ByteLevel"}}},
                          {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}, {"unk_token", "<unk>"}}}}
        .dump();
}

// Only the start and end tokens, at the given ids.
inline std::string controlTokensJSON(int bos, int eos) {
    return nlohmann::json{{"model", {{"type", "BPE"}, {"vocab", {{"<s>", bos}, {"</s>", eos}}}, {"merges", nlohmann::json::array()}}}}
        .dump();
}

}  // namespace kanakanji::testing
