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
    // Words of kana are few (endings, particles, kana spellings): a quarter.
    static constexpr int kanaGeneration = 1024;

    // WordModel::words(data), exactly; what was kept of another model is dropped.
    std::vector<std::int32_t> of(const std::shared_ptr<const kanakanji::WordModel>& model,
                                 const std::vector<kanakanji::DicdataElement>& data);
    std::size_t count() const { return kept_.count(); }

    // log10 of the conversion's likeliest reading by the model, with the end
    // mark: a word of kana alone is read as the model's words that fit the
    // words around it (の よう な, not the よ う な the word alone suggests);
    // every other word as `of` gives it.
    float score(const std::shared_ptr<const kanakanji::WordModel>& model,
                const std::vector<kanakanji::DicdataElement>& data);

private:
    // The model's words inside a word of kana: each piece of at most four
    // characters, and the whole word, that the model knows; none for a word
    // with anything but hiragana (only words of kana are kept).
    struct Piece {
        std::uint16_t from, to;
        std::int32_t id;
    };
    const std::vector<Piece>& pieces(const kanakanji::WordModel& model, const kanakanji::DicdataElement& element);
    void follow(const std::shared_ptr<const kanakanji::WordModel>& model);
    void keyOf(const kanakanji::DicdataElement& element);
    void append(const kanakanji::WordModel& model, const kanakanji::DicdataElement& element,
                std::vector<std::int32_t>& out);

    std::weak_ptr<const kanakanji::WordModel> model_;
    GenerationalCache<std::string, std::vector<std::int32_t>> kept_{2 * generation};
    GenerationalCache<std::string, std::vector<Piece>> pieces_{2 * kanaGeneration};
    std::vector<Piece> found_;
    std::vector<std::int32_t> ids_;
    std::string key_;
};

}  // namespace ravo
