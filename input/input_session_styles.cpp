// The three key handlers chosen by the active engine's composition style.

#include <algorithm>

#include "core/core_utilities.h"
#include "core/keyboard/kana_layout.h"
#include "core/keyboard/zhuyin.h"
#include "input/input_session.h"
#include "input/key_table.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;
using Phase = CompositionState::Phase;

namespace {
// Turns keys into engine edits, candidate choices and commits while something is composed, with
// one handler for each of the live, staged and sentence styles. A handler looks the key code up in
// a table of Keys first and treats the rest as text, which the engine may accept, which may pick a
// candidate, or which ends the composition. After an engine change the actions call
// updateCandidates, while a change of highlight or transform alone needs just refreshDisplay.
// These handlers need an active engine and dereference state_.engine without a check. They return
// true for a consumed key and false to let it through after a commit.
bool holds(const KeyInput& key, KeyModifiers m) { return key.modifiers.contains(m); }
bool vertical(const Preferences& p) { return p.candidateLayout == CandidateLayout::vertical; }
}  // namespace

// The named keys of each composition style. Nested in the session, the
// actions reach its private steps.
struct InputSession::Keys {
    using Action = bool (*)(InputSession&, const KeyInput&);
    using Table = KeyTable<Action>;

    // Swallows a key that has no use in the current phase, so that the client does not move its
    // own caret or focus during a composition.
    static bool consume(InputSession&, const KeyInput&) { return true; }
    // The engine method is a template argument, so each instance is a plain function whose pointer
    // fits the table's Action type.
    template <void (CompositionEngine::*change)()>
    static bool edit(InputSession& s, const KeyInput&) {
        ((*s.state_.engine).*change)();
        s.updateCandidates();
        return true;
    }
    template <CaretMotion motion>
    static bool caret(InputSession& s, const KeyInput&) {
        s.state_.engine->moveCaret(motion);
        s.updateCandidates();
        return true;
    }
    template <int delta>
    static bool page(InputSession& s, const KeyInput&) {
        s.turnPage(delta);
        return true;
    }
    static bool tab(InputSession& s, const KeyInput& key) {
        s.stepHighlight(!holds(key, KeyModifiers::shift));
        return true;
    }
    static bool commitHighlighted(InputSession& s, const KeyInput&) {
        s.commitHighlighted();
        return true;
    }
    static bool escape(InputSession& s, const KeyInput&) {
        s.escapeComposition();
        return true;
    }
    // The phase is read from the engine at each call, so after a convert or cancel the answer is
    // already the new one.
    static bool converting(const InputSession& s) { return s.state_.engine->state().phase == Phase::converting; }

    // Space converts; while converting, or over foreign-word candidates, it steps the highlight.
    static bool stagedSpace(InputSession& s, const KeyInput& key) {
        auto& engine = *s.state_.engine;
        auto& list = s.state_.list;
        const bool shift = holds(key, KeyModifiers::shift);
        if (converting(s)) {
            s.state_.transformed.reset();
            // The flag has to be set before the step, because stepHighlight redraws and
            // refreshDisplay reads it to decide whether a staged conversion shows its candidates.
            s.state_.showsConversionWindow = true;
            s.stepHighlight(!shift);
            return true;
        }
        // The transform is dropped and the conversion starts from what the engine holds, not from
        // the transformed text.
        if (s.state_.transformed) {
            s.state_.transformed.reset();
            list.highlight.reset();
            engine.convert();
            s.updateCandidates();
            return true;
        }
        if (!list.candidates.empty() && list.candidates.front().source.is(Candidate::Source::Kind::foreignWord)) {
            if (list.highlight) {
                s.stepHighlight(!shift);
                return true;
            }
            // When the typed letters are what would be committed, the first Space only highlights
            // the leading foreign word, and the next ones step from there. In other cases the
            // composition is converted as usual.
            if (s.commitsTypedLetters()) {
                list.highlight = 0;
                list.page = 0;
                s.refreshDisplay();
                return true;
            }
        }
        list.highlight.reset();
        engine.convert();
        s.updateCandidates();
        return true;
    }

    static const Table& live() {
        // The table is built on first use and shared by all sessions. Its entries capture nothing
        // and get the session as an argument, so they must not keep state of their own.
        static const Table table{
            {{VirtualKey::returnKey, VirtualKey::keypadEnter},
             [](InputSession& s, const KeyInput&) {
                 auto& engine = *s.state_.engine;
                 // Return commits the input as typed, not the highlighted candidate. If the engine
                 // has nothing to commit, the display is brought up to date and the key still
                 // counts as handled.
                 if (auto commit = engine.commitRaw()) s.commitValue(*commit, engine.traits().learnsCommits);
                 else s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::space},
             [](InputSession& s, const KeyInput&) {
                 // While the engine is still loading there is no candidate worth committing, so
                 // Space is swallowed. Once loading is failing it commits, so that the user is not
                 // stuck with the composition.
                 if (s.isLoadingActive() && !s.engines_->isFailing(s.state_.mode)) return true;
                 s.commitHighlighted();
                 return true;
             }},
            {{VirtualKey::escape}, escape},
            {{VirtualKey::deleteKey}, edit<&CompositionEngine::deleteBackward>},
            {{VirtualKey::forwardDelete}, edit<&CompositionEngine::deleteForward>},
            {{VirtualKey::home}, caret<CaretMotion::start>},
            {{VirtualKey::end}, caret<CaretMotion::end>},
            {{VirtualKey::left, VirtualKey::right, VirtualKey::down, VirtualKey::up},
             [](InputSession& s, const KeyInput& key) {
                 // The live style has no separate conversion to leave, hence false for
                 // closesConversion.
                 s.arrowKey(key.keyCode, false);
                 return true;
             }},
            {{VirtualKey::pageDown}, page<1>},
            {{VirtualKey::pageUp}, page<-1>},
            {{VirtualKey::tab}, tab},
        };
        return table;
    }

    static const Table& staged() {
        static const Table table{
            {{VirtualKey::returnKey, VirtualKey::keypadEnter},
             [](InputSession& s, const KeyInput&) {
                 auto& engine = *s.state_.engine;
                 // The transform is checked first because it hides the candidates. Without a
                 // highlight, or on an engine candidate within a conversion, commitStaged finishes
                 // the composition. A highlight during composing, or one that belongs to the
                 // session, is committed by itself through commitHighlighted.
                 if (s.state_.transformed) s.commitHighlighted();
                 else if (!s.state_.list.highlight) s.commitStaged(engine);
                 else if (!converting(s) || s.highlightsSessionCandidate()) s.commitHighlighted();
                 else s.commitStaged(engine);
                 return true;
             }},
            // Across the composition the caret, across a conversion the clause focus (Shift resizes it).
            {{VirtualKey::left, VirtualKey::right},
             [](InputSession& s, const KeyInput& key) {
                 auto& engine = *s.state_.engine;
                 const bool right = key.keyCode == VirtualKey::right;
                 if (!converting(s)) engine.moveCaret(right ? CaretMotion::right : CaretMotion::left);
                 else if (holds(key, KeyModifiers::shift)) engine.resizeFocus(right ? 1 : -1);
                 else engine.moveFocus(right);
                 s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::down, VirtualKey::up, VirtualKey::tab},
             [](InputSession& s, const KeyInput& key) {
                 auto& list = s.state_.list;
                 // Shift reverses Tab only; Down and Up keep their direction with or without it.
                 const bool forward = key.keyCode == VirtualKey::down ||
                                      (key.keyCode == VirtualKey::tab && !holds(key, KeyModifiers::shift));
                 if (converting(s)) {
                     s.state_.showsConversionWindow = true;
                     s.stepHighlight(forward);
                 } else if (list.candidates.empty()) {
                     // With no candidates to step through, Tab converts, while Down and Up are
                     // swallowed.
                     if (key.keyCode == VirtualKey::tab) {
                         s.state_.transformed.reset();
                         s.state_.engine->convert();
                         s.updateCandidates();
                     }
                 } else if (!list.highlight) {
                     // Entering the list from the composition, a forward key starts at the first
                     // entry and a backward key at the last. With 12 candidates and 5 to a page,
                     // Up gives index 11 on page 11 / 5 = 2.
                     const int index = forward ? 0 : static_cast<int>(list.candidates.size()) - 1;
                     list.highlight = index;
                     list.page = index / list.pageSize;
                     s.refreshDisplay();
                 } else {
                     s.stepHighlight(forward);
                 }
                 return true;
             }},
            {{VirtualKey::pageDown}, page<1>},
            {{VirtualKey::pageUp}, page<-1>},
            {{VirtualKey::home, VirtualKey::end},
             [](InputSession& s, const KeyInput& key) {
                 // During a conversion there is no caret to move, so the key is consumed without
                 // effect.
                 if (!converting(s)) {
                     s.state_.engine->moveCaret(key.keyCode == VirtualKey::home ? CaretMotion::start : CaretMotion::end);
                     s.updateCandidates();
                 }
                 return true;
             }},
            {{VirtualKey::escape},
             [](InputSession& s, const KeyInput&) {
                 // Each press undoes one layer: first the transform, then the conversion, and last
                 // the composition itself.
                 if (s.state_.transformed) {
                     s.state_.transformed.reset();
                     s.refreshDisplay();
                 } else if (converting(s)) {
                     s.state_.engine->cancelConversion();
                     s.updateCandidates();
                 } else {
                     s.escapeComposition();
                 }
                 return true;
             }},
            {{VirtualKey::space}, stagedSpace},
            {{VirtualKey::deleteKey},
             [](InputSession& s, const KeyInput&) {
                 s.state_.transformed.reset();
                 // During a conversion Delete only returns to the composition and removes nothing;
                 // the next press deletes a character.
                 if (converting(s)) s.state_.engine->cancelConversion();
                 else s.state_.engine->deleteBackward();
                 s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::forwardDelete},
             [](InputSession& s, const KeyInput& key) {
                 // The transform has to go before the edit, or refreshDisplay would keep showing
                 // the old transformed text over the changed input.
                 s.state_.transformed.reset();
                 return edit<&CompositionEngine::deleteForward>(s, key);
             }},
        };
        return table;
    }

    // While the sentence is converted the keys work the candidate list.
    static const Table& sentenceConverting() {
        static const Table table{
            {{VirtualKey::returnKey, VirtualKey::keypadEnter}, commitHighlighted},
            {{VirtualKey::deleteKey, VirtualKey::escape},
             [](InputSession& s, const KeyInput&) {
                 // Both keys go back to the editable sentence and keep the input, unlike Escape
                 // during composing, which can end the composition.
                 s.state_.engine->cancelConversion();
                 s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::left, VirtualKey::right, VirtualKey::down, VirtualKey::up},
             [](InputSession& s, const KeyInput& key) {
                 // An arrow that runs across the candidate layout leaves the conversion before it
                 // moves the caret, hence true.
                 s.arrowKey(key.keyCode, true);
                 return true;
             }},
            {{VirtualKey::tab}, tab},
            {{VirtualKey::pageDown}, page<1>},
            {{VirtualKey::pageUp}, page<-1>},
            {{VirtualKey::space},
             [](InputSession& s, const KeyInput& key) {
                 s.turnPage(holds(key, KeyModifiers::shift) ? -1 : 1);
                 return true;
             }},
        };
        return table;
    }

    static const Table& sentenceComposing() {
        static const Table table{
            {{VirtualKey::returnKey, VirtualKey::keypadEnter},
             [](InputSession& s, const KeyInput&) {
                 auto& engine = *s.state_.engine;
                 auto commit = engine.commitConverted();
                 // The converted sentence is preferred and the raw input is the fallback. If
                 // neither yields a commit, the composition stays and is redrawn.
                 if (!commit) commit = engine.commitRaw();
                 if (commit) s.commitValue(*commit, engine.traits().learnsCommits);
                 else s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::left}, caret<CaretMotion::left>},
            {{VirtualKey::right}, caret<CaretMotion::right>},
            {{VirtualKey::home}, caret<CaretMotion::start>},
            {{VirtualKey::end}, caret<CaretMotion::end>},
            {{VirtualKey::space},
             [](InputSession& s, const KeyInput&) {
                 auto& engine = *s.state_.engine;
                 // Space is offered to the engine as input first, since in zhuyin it can finish a
                 // first-tone syllable. It converts only when the engine does not accept it there.
                 if (engine.accepts(" ")) engine.insert(" ");
                 else engine.convert();
                 s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::down},
             [](InputSession& s, const KeyInput&) {
                 s.state_.engine->convert();
                 s.updateCandidates();
                 return true;
             }},
            {{VirtualKey::deleteKey}, edit<&CompositionEngine::deleteBackward>},
            {{VirtualKey::forwardDelete}, edit<&CompositionEngine::deleteForward>},
            {{VirtualKey::escape},
             [](InputSession& s, const KeyInput&) {
                 // The first Escape clears just the unfinished input, if there is some, and keeps
                 // the rest of the sentence. With nothing pending it leaves the composition.
                 if (s.state_.engine->clearPending()) s.updateCandidates();
                 else s.escapeComposition();
                 return true;
             }},
            {{VirtualKey::tab, VirtualKey::up, VirtualKey::pageUp, VirtualKey::pageDown}, consume},
        };
        return table;
    }
};

void InputSession::stepHighlight(bool forward) {
    if (state_.list.candidates.empty()) return;
    // Without a highlight either direction lands on the first entry. At the ends the index is
    // clamped and does not wrap: with 3 candidates, a forward step from index 2 gives 3, which
    // becomes 2 again.
    int target = state_.list.highlight ? *state_.list.highlight + (forward ? 1 : -1) : 0;
    target = std::clamp(target, 0, static_cast<int>(state_.list.candidates.size()) - 1);
    highlightCandidate(target);
}

// Along the candidate layout an arrow steps the highlight; across it, Left and
// Right move the caret (leaving the syllable list first) and Up and Down turn pages.
void InputSession::arrowKey(std::uint16_t keyCode, bool closesConversion) {
    const bool horizontalKey = keyCode == VirtualKey::left || keyCode == VirtualKey::right;
    const bool forward = keyCode == VirtualKey::right || keyCode == VirtualKey::down;
    // Equality means the key runs across the layout. In a vertical list Left gives true == true
    // and moves the caret, while Down gives false == true and steps the highlight. In a horizontal
    // list Down gives false == false and turns the page.
    if (horizontalKey == vertical(preferences_)) {
        if (!horizontalKey) {
            turnPage(forward ? 1 : -1);
            return;
        }
        if (closesConversion) state_.engine->cancelConversion();
        state_.engine->moveCaret(forward ? CaretMotion::right : CaretMotion::left);
        updateCandidates();
        return;
    }
    stepHighlight(forward);
}

bool InputSession::handleLiveKey(const KeyInput& key) {
    // A transform adds a layer over the normal live keys. Return and Space commit it and Escape
    // removes it, while editing and navigation keys drop it and then do their usual work below, so
    // one press has both effects.
    if (state_.transformed) {
        switch (key.keyCode) {
            case VirtualKey::returnKey:
            case VirtualKey::space:
            case VirtualKey::keypadEnter: commitHighlighted(); return true;
            case VirtualKey::escape:
                state_.transformed.reset();
                refreshDisplay();
                return true;
            case VirtualKey::tab:
            case VirtualKey::deleteKey:
            case VirtualKey::home:
            case VirtualKey::pageUp:
            case VirtualKey::forwardDelete:
            case VirtualKey::end:
            case VirtualKey::pageDown:
            case VirtualKey::left:
            case VirtualKey::right:
            case VirtualKey::down:
            case VirtualKey::up: state_.transformed.reset(); break;
            default:
                if (auto c = key.printable()) {
                    // A character the engine takes continues the original input, so the transform
                    // is dropped. Any other ends the composition, and the key then starts again in
                    // handleKey as one typed after the commit.
                    if (state_.engine->accepts(*c)) {
                        state_.transformed.reset();
                    } else {
                        commitHighlighted();
                        return handleKey(key);
                    }
                }
        }
    }
    return handleLiveKeyByKey(key);
}

bool InputSession::handleLiveKeyByKey(const KeyInput& key) {
    if (const auto action = Keys::live().find(key.keyCode)) return action(*this, key);
    return handleLiveText(key);
}

bool InputSession::handleLiveText(const KeyInput& key) {
    auto& engine = *state_.engine;
    const auto printable = key.printable();
    if (!printable) {
        commitHighlighted();
        return false;
    }
    const auto& c = *printable;
    // Acceptance is tested before the special meanings below, so an engine that takes digits or
    // "-" as input gets them, and they do not choose candidates or turn pages.
    if (engine.accepts(c)) {
        engine.insert(japaneseText(key, c));
        updateCandidates();
        return true;
    }
    // This has to come before the digit rule: a keypad digit is meant as a number, so it ends the
    // composition and goes to the client.
    if (holds(key, KeyModifiers::numericPad)) {
        commitComposition();
        return false;
    }
    if (isASCIIDigitCharacter(c)) {
        selectCandidateNumber(asciiDigitValue(c));
        return true;
    }
    if (c == "-" || c == "=") {
        turnPage(c == "-" ? -1 : 1);
        return true;
    }
    // Picks one character out of a highlighted word: with 中国, "[" commits 中 and "]" commits 国. The
    // word must be all Han, at least two characters long and not computed; otherwise the bracket
    // is treated like any other key below.
    if (state_.mode == InputMode::chinese && (c == "[" || c == "]")) {
        if (const auto* candidate = state_.list.highlighted();
            candidate && !candidate->source.is(Candidate::Source::Kind::computed)) {
            const auto characters = text::characters(candidate->text);
            const bool allHan = std::all_of(characters.begin(), characters.end(),
                                            [](const auto& ch) { return isHan(std::string_view(ch)); });
            if (characters.size() >= 2 && allHan) {
                // The reading is fetched before clear empties the engine, because commitText needs
                // it along with the chosen character.
                const auto reading = engine.state().reading;
                const auto chosen = c == "[" ? characters.front() : characters.back();
                engine.clear();
                commitText(chosen, reading, false, std::nullopt, false);
                return true;
            }
        }
    }
    if (state_.mode == InputMode::chinese && ChinesePunctuator::handles(c)) {
        commitHighlighted();
        // The preceding character is looked up after the commit, so the mark can follow from the
        // text just committed and not from what stood before it.
        auto before = typedBefore_.empty() ? clientText_.characterBeforeCaret() : std::optional(text::suffix(typedBefore_, 1));
        const auto output = punctuator_.output(c, before);
        commitText(output, c, false, std::nullopt, false);
        return true;
    }
    commitHighlighted();
    return false;
}

bool InputSession::handleStagedKey(const KeyInput& key) {
    if (const auto action = Keys::staged().find(key.keyCode)) return action(*this, key);
    const auto printable = key.printable();
    // Keypad keys and keys without a character end the composition and pass to the client. In this
    // style keypad digits therefore neither choose candidates nor become input.
    if (!printable || holds(key, KeyModifiers::numericPad)) {
        commitComposition();
        return false;
    }
    return handleStagedOther(key, *printable);
}

bool InputSession::handleStagedOther(const KeyInput& key, const std::string& c) {
    auto& engine = *state_.engine;
    const auto state = engine.state();
    if (state.phase == Phase::converting) {
        // Digits choose a candidate only once the conversion window is shown. Before that the user
        // sees no numbers, so a digit counts as new text.
        if (state_.showsConversionWindow && isASCIIDigitCharacter(c)) {
            selectCandidateNumber(asciiDigitValue(c));
            return true;
        }
        if (engine.accepts(c)) return commitAndContinue(key, c);
        commitComposition();
        return false;
    }
    if (state_.list.highlight && isASCIIDigitCharacter(c)) {
        selectCandidateNumber(asciiDigitValue(c));
        return true;
    }
    // A symbol shortcut replaces the "z" just typed, so the z is deleted before the symbol is
    // inserted. It is skipped over a transform or a highlight, where the next character belongs to
    // a new composition.
    if (!state_.transformed && !state_.list.highlight) {
        if (auto symbol = zSymbol(c, state)) {
            engine.deleteBackward();
            engine.insert(*symbol);
            updateCandidates();
            return true;
        }
    }
    if (!state_.transformed && numberKeysChoose(state) && isASCIIDigitCharacter(c)) {
        const int d = asciiDigitValue(c);
        // Digits 1 to 9 stand for positions 0 to 8 and 0 for position 9. If no candidate is there,
        // the digit falls through and is typed as text.
        if (state_.list.index(d == 0 ? 9 : d - 1)) {
            selectCandidateNumber(d);
            return true;
        }
    }
    if (engine.accepts(c)) {
        // With a transform or a highlight the user has already chosen a result, so further typing
        // commits it and starts anew. Otherwise the character extends the current input.
        if (!state_.transformed && !state_.list.highlight) {
            engine.insert(japaneseText(key, c));
            updateCandidates();
            return true;
        }
        return commitAndContinue(key, c);
    }
    commitComposition();
    return false;
}

bool InputSession::commitAndContinue(const KeyInput& key, const std::string& c) {
    const auto typed = japaneseText(key, c);
    // The old composition is committed first so that the new text lands after it.
    commitComposition();
    const auto style = preferences_.japanesePunctuation;
    // A comma, a period, ！ or ？ is complete by itself and is committed at once, while other text
    // opens a new composition. In kana input the comparison still works, as japaneseText has
    // already applied the punctuation style.
    if (typed == JapanesePunctuation::comma(style) || typed == JapanesePunctuation::period(style) || typed == "！" || typed == "？") {
        commitText(typed, typed, false, std::nullopt, false);
    } else if (auto engine = engines_->engine(state_.mode)) {
        beginComposition(engine, typed);
    }
    return true;
}

bool InputSession::numberKeysChoose(const CompositionState& state) const {
    // Kana input is excluded because its digit keys type kana.
    if (!preferences_.japaneseNumberKeysChoose || !preferences_.japanesePredictions || preferences_.kanaInput)
        return false;
    const auto characters = text::characters(state.typedText());
    // A digit after a digit continues a number. After "ka1" the key 2 is typed, while after "ka"
    // it can choose a candidate.
    if (characters.empty() || isASCIIDigitCharacter(characters.back())) return false;
    // At least one character must be something other than a digit or one of the listed separators.
    // Input such as "3/" is a date or number in progress, so the next digit is typed.
    return std::any_of(characters.begin(), characters.end(), [](const std::string& ch) {
        return !isASCIIDigitCharacter(ch) && !(ch.size() == 1 && std::string_view(".,:/-").find(ch[0]) != std::string_view::npos);
    });
}

std::optional<std::string> InputSession::zSymbol(const std::string& character, const CompositionState& state) const {
    if (state_.mode != InputMode::japanese || preferences_.kanaInput) return std::nullopt;
    const auto& symbols = JapanesePunctuation::zSymbols();
    auto it = symbols.find(character);
    if (it == symbols.end()) return std::nullopt;
    // The caret is raised to 0 before the cast, since a negative value would become a huge length
    // and take in the whole text. With "かz" and the caret at 2 the last character before it is "z"
    // and matches; at 1 it is か and does not.
    const auto before = text::prefix(state.markedText(), static_cast<std::size_t>(std::max(state.caret, 0)));
    if (before.empty() || text::suffix(before, 1) != "z") return std::nullopt;
    return std::string(it->second);
}

bool InputSession::handleSentenceKey(const KeyInput& key) {
    auto& engine = *state_.engine;
    if (engine.state().phase != Phase::converting) return handleSentenceComposing(key);
    if (const auto action = Keys::sentenceConverting().find(key.keyCode)) return action(*this, key);
    const auto printable = key.printable();
    // During a conversion the digit row chooses candidates, even though the same keys may type
    // zhuyin symbols while composing.
    if (printable && isASCIIDigitCharacter(*printable) && !holds(key, KeyModifiers::numericPad)) {
        selectCandidateNumber(asciiDigitValue(*printable));
        return true;
    }
    // Any other key means that the user goes on typing. The conversion is cancelled first, so that
    // the composing rules work on the editable sentence.
    engine.cancelConversion();
    return handleSentenceComposing(key);
}

bool InputSession::handleSentenceComposing(const KeyInput& key) {
    auto& engine = *state_.engine;
    if (const auto action = Keys::sentenceComposing().find(key.keyCode)) return action(*this, key);
    const auto printable = key.printable();
    if (!printable || holds(key, KeyModifiers::numericPad)) {
        commitComposition();
        return false;
    }
    const auto& c = *printable;
    const auto& keys = Zhuyin::standardKeys(preferences_.zhuyinLayout);
    // A key of the zhuyin layout is consumed even if the engine refuses its symbol at this point,
    // so that no stray letter or digit reaches the client.
    if (auto it = keys.find(c); it != keys.end()) {
        if (engine.accepts(it->second)) {
            engine.insert(it->second);
            updateCandidates();
        }
        return true;
    }
    const auto p = chinesePunctuationKey(c);
    const bool shiftedLetter = holds(key, KeyModifiers::shift) && isASCIILetter(c);
    if (!ChinesePunctuator::handles(p) && !shiftedLetter) {
        commitComposition();
        return false;
    }
    const auto state = engine.state();
    // The nearest character wins: first the one left of the caret within the composition, then the
    // session's typed text, and last the client's text.
    auto previous = text::suffix(text::prefix(state.markedText(), static_cast<std::size_t>(std::max(state.caret, 0))), 1);
    std::optional<std::string> before;
    if (!previous.empty()) before = previous;
    else if (!typedBefore_.empty()) before = text::suffix(typedBefore_, 1);
    else before = clientText_.characterBeforeCaret();
    const auto literal = shiftedLetter ? c : punctuator_.output(p, before);
    // Shifted letters and punctuation stay inside the sentence when the engine can hold them, so
    // the user can go on composing around them.
    if (engine.insertLiteral(literal)) {
        updateCandidates();
        return true;
    }
    commitComposition();
    // The engine has refused the literal and the composition is already committed. A shifted
    // letter can be typed by the client itself, but a punctuation mark was worked out by the
    // punctuator, so the session has to commit it.
    if (shiftedLetter) return false;
    commitText(literal, p, false, std::nullopt, false);
    return true;
}

}  // namespace ravo
