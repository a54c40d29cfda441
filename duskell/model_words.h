#pragma once
// A word model's words of dictionary words (WordModel::appendWords), kept by
// reading and spelling. The re-ranking asks for the words of every listed
// conversion on each key and Space; the conversions share most of their
// words, and each word's costs a dozen trie lookups. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/generational_cache.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/word_model.h"

namespace ravo {

class ModelWords {
public:
    static constexpr int generation = 4096;

    // WordModel::words(data), exactly; what was kept of another model is dropped.
    std::vector<std::int32_t> of(const std::shared_ptr<const kanakanji::WordModel>& model,
                                 const std::vector<kanakanji::DicdataElement>& data);
    std::size_t count() const { return kept_.count(); }

private:
    std::weak_ptr<const kanakanji::WordModel> model_;
    GenerationalCache<std::string, std::vector<std::int32_t>> kept_{2 * generation};
    std::string key_;
};

}  // namespace ravo
