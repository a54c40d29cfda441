#pragma once
// The packaged word lists the character models are built from: rime-essay's
// weighted Chinese words and the words and costs of mecab-ipadic's CSVs
// (EUC-JP, read through ICU).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lm/character_language_model_builder.h"

namespace ravo::lmbuilder {

struct WeightedWord {
    std::string text;
    std::int64_t times = 1;  // how often the builder counts the word
    bool operator==(const WeightedWord&) const = default;
};

// Lines of "word<TAB>weight"; a word's times grow with the logarithm of its weight.
std::vector<WeightedWord> readEssay(const std::filesystem::path& file);

// Every "*.csv" of the folder, lines of "surface,left,right,cost,..."; each
// surface once, with the times of its lowest cost (a lower cost is a likelier word).
std::vector<WeightedWord> readIpadic(const std::filesystem::path& folder);

// The words in simplified characters (OpenCC's t2s): the engine composes in
// simplified, and the respeller scores simplified text.
std::vector<WeightedWord> simplified(std::vector<WeightedWord> words);

// One sentence a line (counted Japanese text), each `times` times: the model
// then knows transitions between words, not only within them.
std::vector<WeightedWord> readSentences(const std::filesystem::path& file, std::int64_t times);

// The lines of a text file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines(std::string_view text);

std::int64_t timesForEssayWeight(std::int64_t weight);
std::int64_t timesForCost(std::int64_t cost);

// `prune`: the builder's relative-entropy threshold (0 keeps every n-gram).
CharacterLanguageModelBuilder::Model buildModel(const std::vector<WeightedWord>& words, int order, double prune = 0);

}  // namespace ravo::lmbuilder
