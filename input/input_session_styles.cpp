// The three key handlers chosen by the active engine's composition style.

#include <algorithm>

#include "core/core_utilities.h"
#include "core/keyboard/kana_layout.h"
#include "core/keyboard/zhuyin.h"
#include "input/input_session.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;
using Phase = CompositionState::Phase;

namespace {
bool holds(const KeyInput& key, KeyModifiers m) { return key.modifiers.contains(m); }
bool vertical(const Preferences& p) { return p.candidateLayout == CandidateLayout::vertical; }
}  // namespace

void InputSession::stepHighlight(bool forward) {
    if (state_.list.candidates.empty()) return;
    int target = state_.list.highlight ? *state_.list.highlight + (forward ? 1 : -1) : 0;
    target = std::clamp(target, 0, static_cast<int>(state_.list.candidates.size()) - 1);
    highlightCandidate(target);
}

// Along the candidate layout an arrow steps the highlight; across it, Left and
// Right move the caret (leaving the syllable list first) and Up and Down turn pages.
void InputSession::arrowKey(std::uint16_t keyCode, bool closesConversion) {
    const bool horizontalKey = keyCode == VirtualKey::left || keyCode == VirtualKey::right;
    const bool forward = keyCode == VirtualKey::right || keyCode == VirtualKey::down;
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
    auto& engine = *state_.engine;
    switch (key.keyCode) {
        case VirtualKey::returnKey:
        case VirtualKey::keypadEnter:
            if (auto commit = engine.commitRaw()) commitValue(*commit, engine.traits().learnsCommits);
            else updateCandidates();
            return true;
        case VirtualKey::space:
            if (isLoadingActive() && !engines_->isFailing(state_.mode)) return true;
            commitHighlighted();
            return true;
        case VirtualKey::escape: escapeComposition(); return true;
        case VirtualKey::deleteKey:
            engine.deleteBackward();
            updateCandidates();
            return true;
        case VirtualKey::forwardDelete:
            engine.deleteForward();
            updateCandidates();
            return true;
        case VirtualKey::home:
        case VirtualKey::end:
            engine.moveCaret(key.keyCode == VirtualKey::home ? CaretMotion::start : CaretMotion::end);
            updateCandidates();
            return true;
        case VirtualKey::left:
        case VirtualKey::right:
        case VirtualKey::down:
        case VirtualKey::up: arrowKey(key.keyCode, false); return true;
        case VirtualKey::pageDown: turnPage(1); return true;
        case VirtualKey::pageUp: turnPage(-1); return true;
        case VirtualKey::tab: stepHighlight(!holds(key, KeyModifiers::shift)); return true;
        default: break;
    }
    const auto printable = key.printable();
    if (!printable) {
        commitHighlighted();
        return false;
    }
    const auto& c = *printable;
    if (engine.accepts(c)) {
        engine.insert(japaneseText(key, c));
        updateCandidates();
        return true;
    }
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
    if (state_.mode == InputMode::chinese && (c == "[" || c == "]")) {
        if (const auto* candidate = state_.list.highlighted();
            candidate && !candidate->source.is(Candidate::Source::Kind::computed)) {
            const auto characters = text::characters(candidate->text);
            const bool allHan = std::all_of(characters.begin(), characters.end(),
                                            [](const auto& ch) { return isHan(std::string_view(ch)); });
            if (characters.size() >= 2 && allHan) {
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
        auto before = typedBefore_.empty() ? characterBeforeCaret() : std::optional(text::suffix(typedBefore_, 1));
        const auto output = punctuator_.output(c, before);
        commitText(output, c, false, std::nullopt, false);
        return true;
    }
    commitHighlighted();
    return false;
}

bool InputSession::handleStagedKey(const KeyInput& key) {
    auto& engine = *state_.engine;
    const auto state = engine.state();
    const bool converting = state.phase == Phase::converting;
    const bool shift = holds(key, KeyModifiers::shift);
    switch (key.keyCode) {
        case VirtualKey::returnKey:
        case VirtualKey::keypadEnter:
            if (state_.transformed) commitHighlighted();
            else if (!state_.list.highlight) commitStaged(engine);
            else if (!converting || highlightsSessionCandidate()) commitHighlighted();
            else commitStaged(engine);
            return true;
        case VirtualKey::left:
        case VirtualKey::right: {
            const bool right = key.keyCode == VirtualKey::right;
            if (!converting) engine.moveCaret(right ? CaretMotion::right : CaretMotion::left);
            else if (shift) engine.resizeFocus(right ? 1 : -1);
            else engine.moveFocus(right);
            updateCandidates();
            return true;
        }
        case VirtualKey::down:
        case VirtualKey::up:
        case VirtualKey::tab: {
            const bool forward = key.keyCode == VirtualKey::down || (key.keyCode == VirtualKey::tab && !shift);
            if (converting) {
                state_.showsConversionWindow = true;
                stepHighlight(forward);
            } else if (state_.list.candidates.empty()) {
                if (key.keyCode == VirtualKey::tab) {
                    state_.transformed.reset();
                    engine.convert();
                    updateCandidates();
                }
            } else if (!state_.list.highlight) {
                const int index = forward ? 0 : static_cast<int>(state_.list.candidates.size()) - 1;
                state_.list.highlight = index;
                state_.list.page = index / state_.list.pageSize;
                refreshDisplay();
            } else {
                stepHighlight(forward);
            }
            return true;
        }
        case VirtualKey::pageDown: turnPage(1); return true;
        case VirtualKey::pageUp: turnPage(-1); return true;
        case VirtualKey::home:
        case VirtualKey::end:
            if (!converting) {
                engine.moveCaret(key.keyCode == VirtualKey::home ? CaretMotion::start : CaretMotion::end);
                updateCandidates();
            }
            return true;
        case VirtualKey::escape:
            if (state_.transformed) {
                state_.transformed.reset();
                refreshDisplay();
            } else if (converting) {
                engine.cancelConversion();
                updateCandidates();
            } else {
                escapeComposition();
            }
            return true;
        case VirtualKey::space:
            if (converting) {
                state_.transformed.reset();
                state_.showsConversionWindow = true;
                stepHighlight(!shift);
                return true;
            }
            if (state_.transformed) {
                state_.transformed.reset();
                state_.list.highlight.reset();
                engine.convert();
                updateCandidates();
                return true;
            }
            if (!state_.list.candidates.empty() && state_.list.candidates.front().source.is(Candidate::Source::Kind::foreignWord)) {
                if (state_.list.highlight) {
                    stepHighlight(!shift);
                    return true;
                }
                if (commitsTypedLetters()) {
                    state_.list.highlight = 0;
                    state_.list.page = 0;
                    refreshDisplay();
                    return true;
                }
            }
            state_.list.highlight.reset();
            engine.convert();
            updateCandidates();
            return true;
        case VirtualKey::deleteKey:
            state_.transformed.reset();
            if (converting) engine.cancelConversion();
            else engine.deleteBackward();
            updateCandidates();
            return true;
        case VirtualKey::forwardDelete:
            state_.transformed.reset();
            engine.deleteForward();
            updateCandidates();
            return true;
        default: break;
    }
    const auto printable = key.printable();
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
        if (state_.list.index(d == 0 ? 9 : d - 1)) {
            selectCandidateNumber(d);
            return true;
        }
    }
    if (engine.accepts(c)) {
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
    commitComposition();
    const auto style = preferences_.japanesePunctuation;
    if (typed == JapanesePunctuation::comma(style) || typed == JapanesePunctuation::period(style) || typed == "！" || typed == "？") {
        commitText(typed, typed, false, std::nullopt, false);
    } else if (auto engine = engines_->engine(state_.mode)) {
        beginComposition(engine, typed);
    }
    return true;
}

bool InputSession::numberKeysChoose(const CompositionState& state) const {
    if (!preferences_.japaneseNumberKeysChoose || !preferences_.japanesePredictions || preferences_.kanaInput)
        return false;
    const auto characters = text::characters(state.typedText());
    if (characters.empty() || isASCIIDigitCharacter(characters.back())) return false;
    return std::any_of(characters.begin(), characters.end(), [](const std::string& ch) {
        return !isASCIIDigitCharacter(ch) && !(ch.size() == 1 && std::string_view(".,:/-").find(ch[0]) != std::string_view::npos);
    });
}

std::optional<std::string> InputSession::zSymbol(const std::string& character, const CompositionState& state) const {
    if (state_.mode != InputMode::japanese || preferences_.kanaInput) return std::nullopt;
    const auto& symbols = JapanesePunctuation::zSymbols();
    auto it = symbols.find(character);
    if (it == symbols.end()) return std::nullopt;
    const auto before = text::prefix(state.markedText(), static_cast<std::size_t>(std::max(state.caret, 0)));
    if (before.empty() || text::suffix(before, 1) != "z") return std::nullopt;
    return std::string(it->second);
}

bool InputSession::handleSentenceKey(const KeyInput& key) {
    auto& engine = *state_.engine;
    if (engine.state().phase != Phase::converting) return handleSentenceComposing(key);
    const bool shift = holds(key, KeyModifiers::shift);
    switch (key.keyCode) {
        case VirtualKey::returnKey:
        case VirtualKey::keypadEnter: commitHighlighted(); return true;
        case VirtualKey::deleteKey:
        case VirtualKey::escape:
            engine.cancelConversion();
            updateCandidates();
            return true;
        case VirtualKey::left:
        case VirtualKey::right:
        case VirtualKey::down:
        case VirtualKey::up: arrowKey(key.keyCode, true); return true;
        case VirtualKey::tab: stepHighlight(!shift); return true;
        case VirtualKey::pageDown: turnPage(1); return true;
        case VirtualKey::pageUp: turnPage(-1); return true;
        case VirtualKey::space: turnPage(shift ? -1 : 1); return true;
        default: break;
    }
    const auto printable = key.printable();
    if (printable && isASCIIDigitCharacter(*printable) && !holds(key, KeyModifiers::numericPad)) {
        selectCandidateNumber(asciiDigitValue(*printable));
        return true;
    }
    engine.cancelConversion();
    return handleSentenceComposing(key);
}

bool InputSession::handleSentenceComposing(const KeyInput& key) {
    auto& engine = *state_.engine;
    switch (key.keyCode) {
        case VirtualKey::returnKey:
        case VirtualKey::keypadEnter: {
            auto commit = engine.commitConverted();
            if (!commit) commit = engine.commitRaw();
            if (commit) commitValue(*commit, engine.traits().learnsCommits);
            else updateCandidates();
            return true;
        }
        case VirtualKey::left: engine.moveCaret(CaretMotion::left); updateCandidates(); return true;
        case VirtualKey::right: engine.moveCaret(CaretMotion::right); updateCandidates(); return true;
        case VirtualKey::home: engine.moveCaret(CaretMotion::start); updateCandidates(); return true;
        case VirtualKey::end: engine.moveCaret(CaretMotion::end); updateCandidates(); return true;
        case VirtualKey::space:
            if (engine.accepts(" ")) engine.insert(" ");
            else engine.convert();
            updateCandidates();
            return true;
        case VirtualKey::down: engine.convert(); updateCandidates(); return true;
        case VirtualKey::deleteKey: engine.deleteBackward(); updateCandidates(); return true;
        case VirtualKey::forwardDelete: engine.deleteForward(); updateCandidates(); return true;
        case VirtualKey::escape:
            if (engine.clearPending()) updateCandidates();
            else escapeComposition();
            return true;
        case VirtualKey::tab:
        case VirtualKey::up:
        case VirtualKey::pageUp:
        case VirtualKey::pageDown: return true;
        default: break;
    }
    const auto printable = key.printable();
    if (!printable || holds(key, KeyModifiers::numericPad)) {
        commitComposition();
        return false;
    }
    const auto& c = *printable;
    const auto& keys = Zhuyin::standardKeys(preferences_.zhuyinLayout);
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
    auto previous = text::suffix(text::prefix(state.markedText(), static_cast<std::size_t>(std::max(state.caret, 0))), 1);
    std::optional<std::string> before;
    if (!previous.empty()) before = previous;
    else if (!typedBefore_.empty()) before = text::suffix(typedBefore_, 1);
    else before = characterBeforeCaret();
    const auto literal = shiftedLetter ? c : punctuator_.output(p, before);
    if (engine.insertLiteral(literal)) {
        updateCandidates();
        return true;
    }
    commitComposition();
    if (shiftedLetter) return false;
    commitText(literal, p, false, std::nullopt, false);
    return true;
}

}  // namespace ravo
