#pragma once
// The text of the client the session types into: whether the settings for the
// application (and secure input) let the session read or edit it, the text
// around the caret, the selection, the first values of a word draft, and
// taking back what the session just committed (undo and retyping).

#include <memory>
#include <optional>
#include <string>

#include "core/learned_word.h"
#include "core/preferences.h"
#include "input/engine_source.h"
#include "input/input_client.h"
#include "input/session_records.h"

namespace ravo {

class ClientText {
public:
    // The session owns both and outlives this.
    ClientText(const Preferences& preferences, const bool& isSecureInput)
        : preferences_(preferences), isSecureInput_(isSecureInput) {}

    // The client is held weakly; the front end keeps it alive.
    void attach(const std::shared_ptr<InputClient>& client) { client_ = client; }
    void detach() { client_.reset(); }
    std::shared_ptr<InputClient> client() const { return client_.lock(); }
    std::optional<std::string> bundleIdentifier() const;

    bool readsText() const;
    // Reading, and the application is no terminal.
    bool mayEdit() const;
    // The text before the caret for ranking, when left-context ranking is on.
    std::string leftContext() const;
    // The text around the caret whose words rank first, when document vocabulary is on.
    std::string vocabulary() const;
    std::optional<std::string> characterBeforeCaret() const;
    // A selection that may be read, not empty and of at most `limit` characters.
    std::optional<std::string> selection(std::size_t limit) const;
    // Deletes `shown` from before the caret when it stands there (compared
    // canonically); false, changing nothing, otherwise.
    bool takeBack(const std::string& shown);

    // The add-word sheet's first values from a selection of at most 12
    // characters: its reading from its kana, the learned words or the engines.
    WordDraft wordDraft(InputMode mode, LearnedStoreInterface* store, EngineSource& engines) const;

private:
    const Preferences& preferences_;
    const bool& isSecureInput_;
    std::weak_ptr<InputClient> client_;
};

}  // namespace ravo
