/*
 * Turns dictionary words into a word model's ids and scores a conversion with them. Both `of` and
 * `score` begin with `follow`, which ties the two caches to one model, so ids kept for one are not
 * used with another. `of` joins the ids the model gives for each word. `score` does the same,
 * except that for a hiragana word it searches the pieces the model knows for the best-scoring cut.
 * The lookups share the scratch `key_`, and `pieces` returns `found_` by reference, good only
 * until its next call.
 */
#include "duskell/model_words.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"
#include "platform/text.h"

namespace ravo {

namespace kk = kanakanji;

namespace {

bool kanaOnly(std::string_view utf8) {
    const auto text = platform::text::scalars(utf8);
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) { return isHiragana(c); });
}

}  // namespace

std::vector<std::int32_t> ModelWords::of(const std::shared_ptr<const kanakanji::WordModel>& model,
                                         const std::vector<kanakanji::DicdataElement>& data) {
    follow(model);
    std::vector<std::int32_t> out;
    for (const auto& element : data) append(*model, element, out);
    return out;
}

void ModelWords::follow(const std::shared_ptr<const kk::WordModel>& model) {
    // An expired weak pointer locks to null, so a new model counts as new even at the address of a
    // freed one.
    if (model_.lock() == model) return;
    kept_.removeAll();
    pieces_.removeAll();
    model_ = model;
}

void ModelWords::keyOf(const kk::DicdataElement& element) {
    // appendWords reads the reading and the spelling alone; the reading's
    // length first keeps every pair's key apart.
    key_ = std::to_string(element.ruby.size());
    // With reading "ab" and spelling "c" the key is "2:abc"; "a" and "bc" give "1:abc".
    key_ += ':';
    key_ += element.ruby;
    key_ += element.word;
}

void ModelWords::append(const kk::WordModel& model, const kk::DicdataElement& element, std::vector<std::int32_t>& out) {
    keyOf(element);
    if (auto hit = kept_.value(key_)) {
        out.insert(out.end(), hit->begin(), hit->end());
        return;
    }
    std::vector<std::int32_t> ids;
    model.appendWords(element, ids);
    out.insert(out.end(), ids.begin(), ids.end());
    kept_.insert(std::move(ids), key_);
}

const std::vector<ModelWords::Piece>& ModelWords::pieces(const kk::WordModel& model, const kk::DicdataElement& element) {
    found_.clear();
    if (!kanaOnly(element.word)) return found_;
    keyOf(element);
    if (auto hit = pieces_.value(key_)) {
        found_ = std::move(*hit);
        return found_;
    }
    const auto text = platform::text::scalars(element.word);
    // Positions are 16 bits wide. A longer word gets no pieces, and `score` then falls back to
    // `append`.
    if (text.size() <= std::numeric_limits<std::uint16_t>::max()) {
        constexpr int longest = 4;  // as the model cuts kana
        const auto n = static_cast<std::uint16_t>(text.size());
        const auto whole = model.id(WidthConversion::hiragana(element.ruby) + "/" + element.word);
        for (std::uint16_t from = 0; from < n; ++from) {
            std::string piece;
            // For six characters, from = 1 tries the ends 2 to 5 and stops, as a piece holds at
            // most four.
            for (std::uint16_t to = from + 1; to <= n && to - from <= longest; ++to) {
                piece += platform::text::fromScalar(text[to - 1]);
                if (const auto id = model.id(piece + "/" + piece); id != kk::WordModel::unknown)
                    found_.push_back({from, to, id});
            }
            // Added while from is still 0, which keeps the list ordered by start as `score` needs.
            if (from == 0 && whole != kk::WordModel::unknown) found_.push_back({0, n, whole});
        }
    }
    // An empty result is kept too, so a kana word the model doesn't know is not searched again.
    pieces_.insert(found_, key_);
    return found_;
}

float ModelWords::score(const std::shared_ptr<const kk::WordModel>& model, const std::vector<kk::DicdataElement>& data) {
    follow(model);
    constexpr auto unknown = kk::WordModel::unknown;
    // The likeliest reading up to a point, with the two words before it.
    struct Reading {
        float score = 0;
        std::int32_t u = unknown, v = unknown;
        void add(const kk::WordModel& m, std::int32_t w) {
            score += m.logProbability(u, v, w);
            // An unknown word clears both places of history, so the word after it is scored
            // without the words before the gap.
            u = w == unknown ? unknown : v;
            v = w;
        }
    };
    Reading at{0, unknown, model->startWord()};
    std::vector<std::optional<Reading>> best;
    for (const auto& element : data) {
        const auto& known = pieces(*model, element);
        if (!known.empty()) {
            const std::size_t n = platform::text::scalars(element.word).size();
            // Slot i holds the best reading of the first i characters. Each piece ends after it
            // starts, so a slot is final before a piece leaves from it.
            best.assign(n + 1, std::nullopt);
            best[0] = at;
            for (const auto& piece : known) {  // ordered by where they start
                if (!best[piece.from]) continue;
                Reading next = *best[piece.from];
                next.add(*model, piece.id);
                if (!best[piece.to] || next.score > best[piece.to]->score) best[piece.to] = next;
            }
            // Slot n stays empty when no chain of known pieces reaches the end; the word then goes
            // through `append`.
            if (best[n]) {
                at = *best[n];
                continue;
            }
        }
        ids_.clear();
        append(*model, element, ids_);
        for (const auto w : ids_) at.add(*model, w);
    }
    if (model->endWord() != unknown) at.add(*model, model->endWord());
    return at.score;
}

}  // namespace ravo
