#pragma once
// The session's records of the last commit, and the add-word sheet's first values.

#include <memory>
#include <string>

#include "core/composition.h"
#include "core/composition_engine.h"
#include "core/key_input.h"

namespace ravo {

// What Control+Delete may take back.
struct PendingUndo {
    std::string text;
    Commit commit;
    // Undo hands the composition back to the very engine that made it.
    std::shared_ptr<CompositionEngine> engine;
    InputMode mode;
    // The store recorded the commit; only then does undo unlearn it.
    bool learned = false;
    // A foreign word: its reading is the typed spelling, typed again on undo.
    bool readingIsSpelling = false;
};

// The last Japanese commit in two forms, for a double Eisu or Kana press.
struct Retypable {
    std::string text;
    std::string romaji;
    Commit commit;
    // The store recorded the commit when it was made.
    bool learned = false;
    // The store holds that learning now (retyping as romaji takes it back).
    bool holdsLearning = false;
    // The client shows `romaji` (true) or `text` (false).
    bool isRomaji = false;
};

struct WordDraft {
    std::string text;
    std::string reading;
    InputMode mode = InputMode::chinese;

    bool operator==(const WordDraft& other) const;
};

}  // namespace ravo
