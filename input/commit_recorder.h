#pragma once
// The session's record of its commits: it learns them in the store (telling
// the engines), keeps what Control+Delete may take back and what a double Eisu
// or Kana press may retype, and takes learning back again. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "core/composition.h"
#include "core/learned_word.h"
#include "input/engine_source.h"
#include "input/session_records.h"

namespace ravo {

class CommitRecorder {
public:
    // Either may be null: without a store nothing is learned.
    CommitRecorder(std::shared_ptr<LearnedStoreInterface> store, std::shared_ptr<EngineSource> engines)
        : store_(std::move(store)), engines_(std::move(engines)) {}

    // What the last commit left to take back or retype; none once a key or a
    // commit moved past it.
    std::optional<PendingUndo> undoable;
    std::optional<Retypable> retypable;

    // Both records, taken out while one key is handled; the key puts back what stays.
    struct Records {
        std::optional<PendingUndo> undoable;
        std::optional<Retypable> retypable;
    };
    Records take();
    void forgetCommit() {
        undoable.reset();
        retypable.reset();
    }

    // Records a commit; true when the store recorded it (it may decline, paused
    // after a failed write), and only then may it be taken back.
    bool learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script);
    void unlearn(const Commit& commit, InputMode mode);
    // Deletes the learned, unpinned words that show `text`; true when any went.
    bool forgetWordsShowing(const std::string& text, InputMode mode);

    // Keeps the commit for retyping when it was Japanese typed as printable
    // ASCII letters that the commit changed.
    void noteRetypable(InputMode mode, const std::string& typed, const std::string& committed, const Commit& commit,
                       bool learned);
    // The retyped commit is shown as romaji (its learning taken back) or as
    // its text again (learned back when the store had recorded it).
    void retyped(bool asRomaji);

private:
    std::shared_ptr<LearnedStoreInterface> store_;
    std::shared_ptr<EngineSource> engines_;
    void learnedWordsDidChange() {
        if (engines_) engines_->learnedWordsDidChange();
    }
};

}  // namespace ravo
