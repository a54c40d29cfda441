/*
 * Keeps the learned store, the engines and the two records of the last commit in step. Calls that
 * change the store go on to tell the engines, which would otherwise keep using the old words. The
 * session takes the records out for each key and puts back what should survive, so a record left
 * alone disappears by itself.
 */
#include "input/commit_recorder.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo {

CommitRecorder::Records CommitRecorder::take() {
    Records records{std::move(undoable), std::move(retypable)};
    // A moved-from optional still counts as holding a value, so both must be reset explicitly.
    forgetCommit();
    return records;
}

bool CommitRecorder::learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script) {
    if (!store_) return false;
    const bool recorded = store_->learn(commit, mode, script);
    // The engines are told even when the store declined the commit; the result reports that
    // separately.
    learnedWordsDidChange();
    return recorded;
}

void CommitRecorder::unlearn(const Commit& commit, InputMode mode) {
    if (!store_) return;
    store_->unlearn(commit, mode);
    learnedWordsDidChange();
}

bool CommitRecorder::forgetWordsShowing(const std::string& text, InputMode mode) {
    if (!store_) return false;
    std::vector<std::int64_t> ids;
    for (const auto& word : store_->words(text, mode))
        if (word.kind == LearnedWord::Kind::learned && !word.pinned) ids.push_back(word.id);
    // With nothing to delete, the engines are spared a needless reload.
    if (ids.empty()) return false;
    store_->deleteWords(ids);
    learnedWordsDidChange();
    return true;
}

void CommitRecorder::noteRetypable(InputMode mode, const std::string& typed, const std::string& committed,
                                   const Commit& commit, bool learned) {
    const auto scalars = platform::text::scalars(typed);
    // The range starts after the space, so typed text containing a space is not kept. all_of is
    // true for an empty text, hence the separate test below.
    const bool printableASCII = std::all_of(scalars.begin(), scalars.end(),
                                            [](char32_t c) { return c >= 0x21 && c <= 0x7E; });
    if (mode == InputMode::japanese && !typed.empty() && !platform::text::canonicallyEqual(typed, committed) &&
        printableASCII)
        retypable = Retypable{committed, typed, commit, learned, learned, false};
    else
        retypable.reset();
}

void CommitRecorder::retyped(bool asRomaji) {
    if (!retypable) return;
    if (store_) {
        // Unlearn only what the store holds; learn back only a commit it had recorded.
        if (asRomaji && retypable->holdsLearning) {
            // holdsLearning follows what the store has now, while learned stays as it was at the
            // commit. That lets repeated switching unlearn and learn the same commit without
            // unlearning it twice in a row.
            store_->unlearn(retypable->commit, InputMode::japanese);
            retypable->holdsLearning = false;
            learnedWordsDidChange();
        } else if (!asRomaji && retypable->learned) {
            retypable->holdsLearning = store_->learn(retypable->commit, InputMode::japanese, std::nullopt);
            learnedWordsDidChange();
        }
    }
    retypable->isRomaji = asRomaji;
}

}  // namespace ravo
