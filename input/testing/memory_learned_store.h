#pragma once
// A learned-word store in memory, for the replay tool and the session tests.

#include <vector>

#include "core/learned_word.h"

namespace ravo::testing {

class MemoryLearnedStore final : public LearnedStoreInterface {
public:
    std::vector<LearnedWord> storedWords;
    // While set, learn records nothing (as the real store after a failed write).
    bool paused = false;
    int learnCalls = 0;
    int unlearnCalls = 0;

    // Adds a word directly (a user word, or a learned one with a count).
    LearnedWord& add(InputMode mode, std::string reading, std::string text,
                     LearnedWord::Kind kind = LearnedWord::Kind::learned, std::int64_t count = 1, bool pinned = false);

    bool learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script) override;
    void unlearn(const Commit& commit, InputMode mode) override;
    std::vector<LearnedWord> words(const std::string& showing, InputMode mode) override;
    void deleteWords(const std::vector<std::int64_t>& ids) override;
    std::optional<std::string> reading(const std::string& text, InputMode mode) override;
    std::vector<LearnedWord> lookup(const std::string& reading, InputMode mode) override;
    std::string text(const LearnedWord& word, ChineseScript) override { return word.shown; }

private:
    std::int64_t nextID_ = 1;
};

}  // namespace ravo::testing
