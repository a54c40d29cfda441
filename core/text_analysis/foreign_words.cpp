/*
 * Looks up Japanese words for a typed foreign word. Loading gathers the bundled table, an optional
 * downloaded table and an optional guesser, each of which may fail without stopping the others. A
 * lookup folds the typed text to a key, merges the hits of the tables in load order, and turns to
 * the guesser only when they give no words.
 */
#include "core/text_analysis/foreign_words.h"

#include <algorithm>
#include <system_error>

#include "core/text_analysis/lexicon.h"
#include "core/text_analysis/loanword_spelling.h"
#include "core/text_analysis/romaji_reading.h"
#include "platform/text.h"

namespace ravo {
namespace {

constexpr int guessLimit = 5;

// Reads one data file; a missing optional file is silent, anything else is
// logged once for the life of the process.
template <typename T>
std::optional<T> loadFile(const std::filesystem::path& path, bool reportMissing) {
    // With an error code, exists() reports failure as false and does not throw, so a path that
    // cannot be checked is treated as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (reportMissing) Lexicon::reportUnusable(path, "missing");
        return std::nullopt;
    }
    // Handlers are tried in order, so the format error has to come before the general one to be
    // reported under its own reason.
    try {
        return T::contentsOf(path);
    } catch (const typename T::LoadError&) {
        Lexicon::reportUnusable(path, "invalid format");
    } catch (const std::exception&) {
        Lexicon::reportUnusable(path, "unreadable");
    }
    return std::nullopt;
}

}  // namespace

ForeignWords::ForeignWords(std::vector<LoanwordTable> tables, std::optional<KatakanaGuesser> guesser)
    : tables_(std::move(tables)), guesser_(std::move(guesser)) {}

std::shared_ptr<const ForeignWords> ForeignWords::load(const std::filesystem::path& lexicon,
                                                       const std::optional<std::filesystem::path>& download) {
    std::vector<LoanwordTable> tables;
    // The bundled table goes in first, which puts its words ahead of downloaded ones in every
    // match.
    if (auto table = loadFile<LoanwordTable>(lexicon / bundledDictionaryFile, true)) tables.push_back(std::move(*table));
    if (download)
        if (auto table = loadFile<LoanwordTable>(*download, false)) tables.push_back(std::move(*table));
    // No trained guesser ships with every build: its absence is normal.
    auto guesser = loadFile<KatakanaGuesser>(lexicon / guesserFile, false);
    // Any one source is enough; null is returned only when neither a table nor the guesser loaded.
    if (tables.empty() && !guesser) return nullptr;
    return std::make_shared<const ForeignWords>(std::move(tables), std::move(guesser));
}

std::optional<ForeignWords::Match> ForeignWords::match(std::string_view typed) const {
    auto key = LoanwordSpelling::key(typed);
    if (!key) return std::nullopt;
    // From here on a match is returned even if nothing is found, so callers must check for empty
    // words and guesses; nullopt means only that the text has no key.
    Match result{*key, {}, false, {}};
    for (const auto& table : tables_) {
        auto entry = table.entry(*key);
        if (!entry) continue;
        result.alsoJapanese = result.alsoJapanese || entry->alsoJapanese;
        for (auto& word : entry->words) {
            // Canonical equality treats composed and decomposed spellings as one word, and the
            // spelling met first is kept.
            bool known = std::any_of(result.words.begin(), result.words.end(),
                                     [&](const std::string& w) { return platform::text::canonicallyEqual(w, word); });
            if (!known) result.words.push_back(std::move(word));
        }
    }
    // Guessing is for keys of four bytes or more that do not read as romaji: "hello" qualifies,
    // "cat" is too short, and "sushi" reads cleanly as すし.
    if (result.words.empty() && key->size() > 3 && guesser_ && RomajiReading(*key).looksForeign()) {
        for (auto& guess : guesser_->guesses(*key, guessLimit, KatakanaGuesser::defaultBeam))
            result.guesses.push_back(std::move(guess.text));
    }
    return result;
}

}  // namespace ravo
