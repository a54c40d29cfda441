/*
 * Keeps learned words in a vector in the order they were added and scans it for each query. A word
 * is matched by mode together with reading, text or both, and ids are handed out by add, counting
 * up from 1. The order of the vector settles ties between equal counts.
 */
#include "input/testing/memory_learned_store.h"

#include <algorithm>

namespace ravo::testing {

// The reference points into storedWords, so a later add or a removal can invalidate it.
LearnedWord& MemoryLearnedStore::add(InputMode mode, std::string reading, std::string text, LearnedWord::Kind kind,
                                     std::int64_t count, bool pinned) {
    LearnedWord w;
    w.id = nextID_++;
    w.mode = mode;
    w.reading = std::move(reading);
    // Copied here because the next line moves the same string into shown.
    w.text = text;
    w.shown = std::move(text);
    w.kind = kind;
    w.count = count;
    w.pinned = pinned;
    storedWords.push_back(std::move(w));
    return storedWords.back();
}

bool MemoryLearnedStore::learn(const Commit& commit, InputMode mode, std::optional<ChineseScript>) {
    // Counted before the refusals below, so calls that record nothing show up too.
    ++learnCalls;
    if (paused || commit.text == commit.reading) return false;
    for (auto& w : storedWords)
        if (w.mode == mode && w.reading == commit.reading && w.text == commit.text) {
            // The kind is not compared, so a word of another kind with the same reading and text
            // is counted up rather than stored twice.
            ++w.count;
            return true;
        }
    add(mode, commit.reading, commit.text);
    return true;
}

void MemoryLearnedStore::unlearn(const Commit& commit, InputMode mode) {
    ++unlearnCalls;
    for (auto it = storedWords.begin(); it != storedWords.end(); ++it)
        if (it->mode == mode && it->reading == commit.reading && it->text == commit.text &&
            it->kind == LearnedWord::Kind::learned) {
            // A count of 3 drops to 2, a count of 1 removes the word. Erasing invalidates the
            // iterator, so the loop must end here.
            if (--it->count <= 0) storedWords.erase(it);
            return;
        }
}

std::vector<LearnedWord> MemoryLearnedStore::words(const std::string& showing, InputMode mode) {
    std::vector<LearnedWord> out;
    for (const auto& w : storedWords)
        if (w.mode == mode && w.text == showing) out.push_back(w);
    return out;
}

void MemoryLearnedStore::deleteWords(const std::vector<std::int64_t>& ids) {
    std::erase_if(storedWords, [&](const LearnedWord& w) {
        return std::find(ids.begin(), ids.end(), w.id) != ids.end();
    });
}

std::optional<std::string> MemoryLearnedStore::reading(const std::string& text, InputMode mode) {
    const LearnedWord* best = nullptr;
    // The strict comparison keeps the earliest stored word when counts are equal.
    for (const auto& w : storedWords)
        if (w.mode == mode && w.text == text && (!best || w.count > best->count)) best = &w;
    if (!best) return std::nullopt;
    return best->reading;
}

std::vector<LearnedWord> MemoryLearnedStore::lookup(const std::string& reading, InputMode mode) {
    std::vector<LearnedWord> out;
    for (const auto& w : storedWords)
        if (w.mode == mode && w.reading == reading) out.push_back(w);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return out;
}

}  // namespace ravo::testing
