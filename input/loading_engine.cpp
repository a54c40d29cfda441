/*
 * Edits a string of held keys around a caret counted in characters, not bytes. Insertions,
 * deletions and caret moves finish in rebuildState(), which copies text and caret into the state
 * that callers read. Both commit calls lead to takeText(), which empties the engine as it hands
 * the text over.
 */
#include "input/loading_engine.h"

#include <algorithm>

#include "core/keyboard/zhuyin.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

// A zhuyin tone key or a pinyin apostrophe needs something already held, so neither can begin the
// text. insert() does not repeat this check.
bool LoadingEngine::accepts(std::string_view character) const {
    const std::string key(character);
    if (holdsZhuyin) {
        if (Zhuyin::keyboard().contains(key)) return true;
        return Zhuyin::toneKeys().contains(key) && !text_.empty();
    }
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return true;
    return key == "'" && !text_.empty();
}

void LoadingEngine::insert(std::string_view inserted) {
    const auto bounds = text::characterBoundaries(text_);
    // The boundaries include the end of the text, so the last valid caret is one less than their
    // number.
    const auto at = bounds[static_cast<std::size_t>(std::clamp(caret_, 0, static_cast<int>(bounds.size()) - 1))];
    text_.insert(at, inserted);
    caret_ += static_cast<int>(text::characterCount(inserted));
    rebuildState();
}

void LoadingEngine::deleteBackward() {
    if (caret_ <= 0) return;
    const auto bounds = text::characterBoundaries(text_);
    // With "nihao" and caret 2, this erases from boundary 1 to boundary 2, the "i", and the caret
    // becomes 1.
    text_.erase(bounds[caret_ - 1], bounds[caret_] - bounds[caret_ - 1]);
    --caret_;
    rebuildState();
}

void LoadingEngine::deleteForward() {
    const auto bounds = text::characterBoundaries(text_);
    if (caret_ >= static_cast<int>(bounds.size()) - 1) return;
    text_.erase(bounds[caret_], bounds[caret_ + 1] - bounds[caret_]);
    rebuildState();
}

void LoadingEngine::moveCaret(CaretMotion motion) {
    if (holdsZhuyin) return;
    const int count = static_cast<int>(text::characterCount(text_));
    switch (motion) {
        case CaretMotion::left: caret_ = std::max(caret_ - 1, 0); break;
        case CaretMotion::right: caret_ = std::min(caret_ + 1, count); break;
        case CaretMotion::start: caret_ = 0; break;
        case CaretMotion::end: caret_ = count; break;
    }
    rebuildState();
}

void LoadingEngine::clear() {
    text_.clear();
    caret_ = 0;
    state_ = CompositionState::empty();
}

void LoadingEngine::restore(std::string_view reading) {
    text_ = std::string(reading);
    caret_ = static_cast<int>(text::characterCount(text_));
    rebuildState();
}

void LoadingEngine::rebuildState() {
    if (text_.empty()) {
        state_ = CompositionState::empty();
        return;
    }
    state_ = CompositionState({CompositionSegment(text_, CompositionSegment::Role::input)}, caret_, {}, std::nullopt,
                              CompositionState::Phase::composing, text_, "");
}

std::optional<Commit> LoadingEngine::takeText() {
    if (text_.empty()) return std::nullopt;
    // Built before clear(), which empties text_.
    Commit commit(text_, text_, {}, true);
    clear();
    return commit;
}

}  // namespace ravo
