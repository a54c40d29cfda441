#include "duskell/model_words.h"

namespace ravo {

std::vector<std::int32_t> ModelWords::of(const std::shared_ptr<const kanakanji::WordModel>& model,
                                         const std::vector<kanakanji::DicdataElement>& data) {
    if (model_.lock() != model) {
        kept_.removeAll();
        model_ = model;
    }
    std::vector<std::int32_t> out;
    for (const auto& element : data) {
        // appendWords reads the reading and the spelling alone; the reading's
        // length first keeps every pair's key apart.
        key_ = std::to_string(element.ruby.size());
        key_ += ':';
        key_ += element.ruby;
        key_ += element.word;
        if (auto hit = kept_.value(key_)) {
            out.insert(out.end(), hit->begin(), hit->end());
            continue;
        }
        std::vector<std::int32_t> ids;
        model->appendWords(element, ids);
        out.insert(out.end(), ids.begin(), ids.end());
        kept_.insert(std::move(ids), key_);
    }
    return out;
}

}  // namespace ravo
