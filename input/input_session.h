#pragma once
// The one object that receives every key: it keeps the mode and the active
// engine, drives composition, candidate paging and selection, commits, learns,
// undoes, retypes and reconverts, asks the language assistant, and publishes
// a SessionDisplay. Main thread only.
//
// Its state is one value (SessionState); three collaborators hold the rest:
// ClientText (the client's text: context, selection, taking back a commit),
// CommitRecorder (learning, undo and retyping records) and
// SuggestionScheduler (when to ask the assistant). The implementation is
// split by concern: input_session.cpp (state, clients, modes),
// input_session_keys.cpp (dispatch), input_session_styles.cpp (the key tables
// and typed text of the live, staged and sentence styles),
// input_session_display.cpp (candidates and display),
// input_session_commits.cpp (commits, selection, undo),
// input_session_client_text.cpp (retyping, reconversion, composition start),
// input_session_assistant.cpp (assistant requests and revisions).

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

#include "core/computed_candidates/computed_candidates.h"
#include "core/language_assistant.h"
#include "core/text_analysis/latin_inference.h"
#include "core/learned_word.h"
#include "core/preferences.h"
#include "core/keyboard/punctuation.h"
#include "input/candidate_assembler.h"
#include "input/candidate_list.h"
#include "input/client_text.h"
#include "input/commit_recorder.h"
#include "input/engine_source.h"
#include "input/expression_engine.h"
#include "input/input_client.h"
#include "input/loading_engine.h"
#include "input/mode_memory.h"
#include "input/revision_engine.h"
#include "input/session_display.h"
#include "input/session_records.h"
#include "input/session_state.h"
#include "input/suggestion_scheduler.h"
#include "platform/main_loop.h"
#include "platform/text.h"

namespace ravo {

class InputSession {
public:
    using Suggestions = SuggestionScheduler::Suggestions;

    // The loop runs the assistant's timers and gives every "now".
    InputSession(Preferences preferences, std::shared_ptr<EngineSource> engines,
                 std::shared_ptr<LearnedStoreInterface> store, std::shared_ptr<ModeMemory> modeMemory,
                 std::optional<LatinInference> latin, ComputedCandidates computed, platform::MainLoop& loop);
    ~InputSession();
    InputSession(const InputSession&) = delete;
    InputSession& operator=(const InputSession&) = delete;
    // The Latin inference still loading (the session was made without one):
    // the first candidates wait for it, so they come out as with it given at once.
    void setLatinInference(std::future<LatinInference> loading);

    InputMode mode() const { return state_.mode; }
    bool typesKatakana() const { return state_.typesKatakana; }
    const SessionDisplay& display() const { return state_.display; }
    bool isEmpty() const;

    const Preferences& preferences() const { return preferences_; }
    // Applies the new settings at once.
    void setPreferences(Preferences preferences);
    bool isSecureInput() const { return isSecureInput_; }
    void setSecureInput(bool on);
    const std::shared_ptr<LanguageAssistant>& assistant() const { return assistant_; }
    void setAssistant(std::shared_ptr<LanguageAssistant> assistant) { assistant_ = std::move(assistant); }

    // Called after every display rebuild.
    std::function<void(InputSession&)> onChange;
    // Called after a mode change or a katakana change, with whether the user asked for it.
    std::function<void(InputMode, bool)> onModeChange;

    // True when the session consumed the key.
    bool handle(const KeyInput& key);

    // The session holds the client weakly; the front end keeps it alive.
    void attach(const std::shared_ptr<InputClient>& client);
    void detach(const InputClient& client);
    void caretMayHaveMoved() { typedBefore_.clear(); }

    void setMode(InputMode mode, bool byUser);
    void switchCJKMode();
    void setKatakana(bool on);
    void toggleEnglish(bool byUser);
    void shiftTapped();
    void typeLiteral(const std::string& text);

    void turnPage(int delta);
    void commitComposition();
    void cancelComposition();
    // A position on the current page (the candidate window's click).
    void selectCandidateOnPage(int position);

    // A double Eisu (as romaji) or Kana press; true when the key was consumed.
    bool retypeLastCommit(bool asRomaji);
    // True when a composition was started from the selection.
    bool reconvertSelection();
    WordDraft selectedWordDraft();

    bool canReviseSelection() const;
    void revise(const TextTask& task);

    // For the front end's diagnostics and for tests.
    const SessionState& state() const { return state_; }
    const CandidateList& candidateList() const { return state_.list; }
    const std::optional<PendingUndo>& undoable() const { return records_.undoable; }
    const std::optional<Retypable>& retypable() const { return records_.retypable; }
    const std::string& typedBefore() const { return typedBefore_; }
    const std::optional<Suggestions>& suggestions() const { return suggestions_.suggestions(); }

    // The longest selection that reconversion or revision takes.
    static constexpr std::size_t selectionLimit = 2000;

private:
    // State and lifecycle.
    void applyPreferences();
    ChineseScript effectiveChineseScript() const;
    void setActive(std::shared_ptr<CompositionEngine> engine);
    void noteTyped(const std::optional<std::string>& text);
    bool isLoadingActive() const;
    bool loadingHoldsZhuyin() const { return isLoadingActive() && typesZhuyin(); }
    std::optional<EngineTraits::Composition> activeStyle() const;
    void engineDidBecomeReady(InputMode mode);

    // Key dispatch.
    bool handleKey(const KeyInput& key);
    struct ControlCommand;
    std::optional<ControlCommand> controlKeyCommand(const KeyInput& key) const;
    std::optional<bool> transformKey(const KeyInput& key);
    bool handleIdleKey(const KeyInput& key);
    void beginExpression(const std::string& character);
    bool startsExpression(const std::string& character) const;
    std::string japaneseText(const KeyInput& key, const std::string& character) const;
    std::string chinesePunctuationKey(const std::string& character) const;

    // Style handlers: each style's named keys come from a table of actions
    // (Keys, in input_session_styles.cpp), typed text from the *Text handlers.
    struct Keys;
    bool handleLiveKey(const KeyInput& key);
    bool handleLiveKeyByKey(const KeyInput& key);
    bool handleLiveText(const KeyInput& key);
    bool handleStagedKey(const KeyInput& key);
    bool handleStagedOther(const KeyInput& key, const std::string& c);
    bool handleSentenceKey(const KeyInput& key);
    bool handleSentenceComposing(const KeyInput& key);
    void stepHighlight(bool forward);
    void arrowKey(std::uint16_t keyCode, bool closesConversion);
    bool commitAndContinue(const KeyInput& key, const std::string& c);
    bool numberKeysChoose(const CompositionState& state) const;
    std::optional<std::string> zSymbol(const std::string& character, const CompositionState& state) const;

    // Candidates and display.
    void updateCandidates();
    void refreshDisplay();
    void applyLatinAllowList();
    void takeLoadedLatinInference();
    void highlightCandidate(int index);
    std::vector<Candidate> assembleCandidates(const CompositionState& state);
    bool pagingMovesHighlight() const;

    // Commits, selection and undo.
    void commitText(const std::string& text, const std::string& reading, bool learns,
                    std::optional<Commit> commit, bool undoable);
    void commitOverflow(Commit commit);
    void commitHighlighted();
    void commitStaged(CompositionEngine& engine);
    void commitFromEngine(bool learns);
    void commitValue(const Commit& commit, bool learns);
    void selectCandidateNumber(int digit);
    void selectCandidate(const Candidate& candidate);
    void escapeComposition();
    bool undoLastCommit();
    bool forgetHighlightedCandidate();
    bool learn(const Commit& commit);
    void insertCommitted(const std::string& text);
    bool learnsInClient() const;
    bool highlightsSessionCandidate() const;
    bool engineLearns() const;

    // Client text, composition start and hand-over.
    bool typesZhuyin() const;
    bool composesKatakana(const CompositionState& state) const;
    bool commitsTypedLetters() const;
    void beginComposition(const std::shared_ptr<CompositionEngine>& engine, const std::string& text);
    std::optional<std::string> selectionReading(const std::string& selection) const;

    // Assistant requests.
    std::optional<CompositionRequest> suggestionRequest() const;
    std::vector<Candidate> mergeSuggestions(std::vector<Candidate> candidates, const std::string& reading) const;
    void refreshKeepingHighlight();


    Preferences preferences_;
    SessionState state_;
    bool isSecureInput_ = false;
    std::shared_ptr<EngineSource> engines_;
    std::shared_ptr<LearnedStoreInterface> store_;
    std::shared_ptr<ModeMemory> modeMemory_;
    platform::MainLoop& loop_;
    CandidateAssembler assembler_;
    std::future<LatinInference> latinLoading_;
    std::shared_ptr<ExpressionEngine> expression_;
    std::shared_ptr<LoadingEngine> loading_;
    ClientText clientText_;
    ChinesePunctuator punctuator_;
    std::string context_;
    std::string vocabulary_;
    bool readsVocabulary_ = true;
    CommitRecorder records_;
    std::string typedBefore_;
    std::shared_ptr<LanguageAssistant> assistant_;
    SuggestionScheduler suggestions_;
    // Callbacks from timers, the assistant and the engine source hold this
    // weakly, so they do nothing once the session is gone.
    std::shared_ptr<InputSession*> lifetime_;
};

}  // namespace ravo
