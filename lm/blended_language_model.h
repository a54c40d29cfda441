#pragma once
// A character model with the user's personal n-grams mixed in, scalar by
// scalar. With personal n-grams it reads their counts, so it is used on the
// main thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lm/character_language_model.h"
#include "lm/personal_ngrams.h"

namespace ravo {

class BlendedLanguageModel {
public:
    BlendedLanguageModel(std::shared_ptr<const CharacterLanguageModel> base,
                         std::shared_ptr<PersonalNGrams> personal = nullptr)
        : base_(std::move(base)), personal_(std::move(personal)), identity_(nextIdentity()) {}

    const CharacterLanguageModel& base() const { return *base_; }
    const std::shared_ptr<PersonalNGrams>& personal() const { return personal_; }
    void setPersonal(std::shared_ptr<PersonalNGrams> personal) {
        personal_ = std::move(personal);
        identity_ = nextIdentity();
    }

    int order() const { return base_->order(); }
    // Changes whenever the personal counts change, so cached scores can be dropped.
    std::uint64_t version() const { return personal_ ? personal_->version() + 1 : 0; }
    // New for every model and every change of its personal counts object:
    // with the version, names the scores a cache may keep.
    std::uint64_t identity() const { return identity_; }

    // The in-order sum of scalarLogProbability over scalars(text), each after
    // the order() - 1 scalars before it: the last of scalars(context), or
    // start-of-text marks when the context is empty.
    float logProbability(std::string_view text, std::string_view context) const;
    float scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const;
    // The scalars the model reads of a text (compatibility-normalised).
    static std::u32string scalars(std::string_view text);

private:
    static std::uint64_t nextIdentity();

    std::shared_ptr<const CharacterLanguageModel> base_;
    std::shared_ptr<PersonalNGrams> personal_;
    std::uint64_t identity_;
};

}  // namespace ravo
