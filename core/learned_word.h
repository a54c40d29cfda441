#pragma once
// A learned or user-added word, and the operations of the learned-word store
// that the input session calls (on the main thread, synchronously).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/composition.h"
#include "core/key_input.h"
#include "core/settings_values.h"
#include "platform/clock.h"

namespace ravo {

struct LearnedWord {
    enum class Kind { learned = 0, user = 1 };

    std::int64_t id = 0;
    InputMode mode = InputMode::english;
    std::string reading;
    std::string text;
    std::string shown;
    std::optional<ChineseScript> script;
    Kind kind = Kind::learned;
    std::int64_t count = 0;
    bool pinned = false;
    platform::TimePoint firstUsed{};
    platform::TimePoint lastUsed{};

    bool operator==(const LearnedWord&) const = default;
};

RAVO_ENUM_CASES(LearnedWord::Kind, RAVO_ENUM_CASE(LearnedWord::Kind, learned),
                RAVO_ENUM_CASE(LearnedWord::Kind, user));

class LearnedStoreInterface {
public:
    virtual ~LearnedStoreInterface() = default;

    // Learns the commit's words and n-grams in one transaction. True only when
    // the commit was recorded (false while paused after a failed write, on
    // failure, or when nothing in it was learnable), so undo takes back only
    // what was learned.
    virtual bool learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script) = 0;
    // Takes back the most recent learning of this commit.
    virtual void unlearn(const Commit& commit, InputMode mode) = 0;
    // The words of the mode whose text equals `text` (Chinese compared in simplified form).
    virtual std::vector<LearnedWord> words(const std::string& showing, InputMode mode) = 0;
    // Deletes the words and remembers each deletion.
    virtual void deleteWords(const std::vector<std::int64_t>& ids) = 0;
    // The reading of the best-scoring word with this text, or none.
    virtual std::optional<std::string> reading(const std::string& text, InputMode mode) = 0;
    // The words stored under this reading, best score first.
    virtual std::vector<LearnedWord> lookup(const std::string& reading, InputMode mode) = 0;
    // The word's shown text in the requested script.
    virtual std::string text(const LearnedWord& word, ChineseScript script) = 0;
};

}  // namespace ravo
