#pragma once
// A learned or user-added word and a remembered deletion, as the learned-word
// store hands them to the session, the settings window and the sync; and the
// operations of the store that the input session calls (on the main thread,
// synchronously).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/composition.h"
#include "core/computed_candidates/date.h"
#include "core/key_input.h"
#include "core/settings_values.h"

namespace ravo {

struct LearnedWord {
    // Stored as its integer.
    enum class Kind : std::int64_t { learned = 0, user = 1 };
    static std::optional<Kind> kindFromRaw(std::int64_t raw);

    std::int64_t id = 0;  // the database row; 0 for a word not stored (read from a file)
    InputMode mode = InputMode::english;
    std::string reading;  // normalised (normalize)
    std::string text;     // the comparison form: simplified characters for Chinese
    std::string shown;    // the form committed or entered
    std::optional<ChineseScript> script;  // the script of `shown`, Chinese words only
    Kind kind = Kind::learned;
    std::int64_t count = 0;
    bool pinned = false;
    Date firstUsed;
    Date lastUsed;

    // The memberwise form; an absent `shown` is the text.
    static LearnedWord make(std::int64_t id, InputMode mode, std::string reading, std::string text, Kind kind,
                            std::int64_t count, bool pinned, Date firstUsed, Date lastUsed,
                            std::optional<std::string> shown = std::nullopt,
                            std::optional<ChineseScript> script = std::nullopt);

    // Pinned first, then user words, then by use: log2(count + 1), fading with
    // e^(-days / 30) since the last use.
    double score(Date at) const;
    // Pinned, user-added or used more than once.
    bool isEstablished() const { return pinned || kind == Kind::user || count > 1; }

    // The reading as every lookup, write and merge of the store compares it.
    static std::string normalize(std::string_view reading, InputMode mode);
    // A reading typed into a form: for Chinese without its apostrophes.
    static std::string normalizeEntered(std::string_view reading, InputMode mode);

    bool operator==(const LearnedWord&) const = default;
};

void to_json(nlohmann::json& j, const LearnedWord::Kind& kind);
void from_json(const nlohmann::json& j, LearnedWord::Kind& kind);

// A word deleted on this device, kept so that merges do not bring it back.
struct WordDeletion {
    InputMode mode = InputMode::english;
    std::string reading;
    std::string text;
    LearnedWord::Kind kind = LearnedWord::Kind::learned;
    Date deletedAt;

    bool operator==(const WordDeletion&) const = default;
};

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

template <>
struct std::hash<ravo::Date> {
    std::size_t operator()(const ravo::Date& d) const noexcept;
};
template <>
struct std::hash<ravo::LearnedWord> {
    std::size_t operator()(const ravo::LearnedWord& w) const noexcept;
};
template <>
struct std::hash<ravo::WordDeletion> {
    std::size_t operator()(const ravo::WordDeletion& d) const noexcept;
};
