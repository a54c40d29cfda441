// Key handling from the entry to the style handlers: session shortcuts, the
// Control-key map, F6 to F10, and the keys typed while nothing is composed.

#include <algorithm>
#include <map>

#include "core/computed_candidates/computed_candidates.h"
#include "core/core_utilities.h"
#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"
#include "core/keyboard/zhuyin.h"
#include "input/input_session.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

// Decides what a key press means before any composition style sees it, and handles the keys typed
// while nothing is composed. The order in handleKey is the design: session shortcuts come first,
// then the Control-key map, application shortcuts, Escape, the F6 to F10 transforms, and last the
// idle handler or the handler of the active style. A result of true means the press was consumed,
// while false leaves it to the client, and handle then notes what was typed. A ControlCommand is
// what the Control map yields: a replacement key, a move or a clause resize, with the fields its
// kind does not use left at their defaults.
struct InputSession::ControlCommand {
    enum class Kind { substitute, move, resize };
    Kind kind;
    std::uint16_t keyCode = 0;
    KeyModifiers modifiers;
    bool forward = false;
    int by = 0;
};

namespace {

bool holds(const KeyInput& key, KeyModifiers m) { return key.modifiers.contains(m); }

// Control and Shift held, neither Command nor Option.
bool controlShiftOnly(const KeyInput& key) {
    // Leaving out Command and Option keeps larger chords that contain Control and Shift free for
    // the application.
    return holds(key, KeyModifiers::control) && holds(key, KeyModifiers::shift) &&
           !key.modifiers.intersects(KeyModifiers::command | KeyModifiers::option);
}

std::string lowerIgnoringModifiers(const KeyInput& key) { return text::lowercased(key.charactersIgnoringModifiers); }

// Variants in order with later duplicates removed.
std::vector<std::string> caseVariants(const std::string& source) {
    std::vector<std::string> out;
    // For "aBc" the variants are "abc", "ABC" and "Abc". For "a" the capitalized form equals the
    // uppercase one, so two remain, and text without case, such as "12", leaves one. The list
    // always has at least one entry, which cycle relies on.
    const auto first = text::prefix(source, 1);
    for (auto v : {text::lowercased(source), text::uppercased(source),
                   text::uppercased(first) + text::lowercased(text::slice(source, 1))}) {
        if (std::none_of(out.begin(), out.end(), [&](const auto& o) { return o == v; })) out.push_back(v);
    }
    return out;
}

std::string cycle(const std::vector<std::string>& variants, const std::string& source,
                  const std::optional<std::string>& current) {
    // The first press gives the source itself and later presses walk the variants, wrapping round.
    // From "abc" the results are "abc", "ABC", "Abc" and "abc" again. The source "aBc" is not a
    // variant, so the press after it jumps to variants[1], "ABC". A current text from another
    // transform key matches nothing and starts over at the source.
    if (!current) return source;
    for (std::size_t j = 0; j < variants.size(); ++j)
        if (variants[j] == *current) return variants[(j + 1) % variants.size()];
    if (*current == source) return variants.size() > 1 ? variants[1] : variants[0];
    return source;
}

std::string cycleCase(const std::string& source, const std::optional<std::string>& current) {
    return cycle(caseVariants(source), source, current);
}

std::string cycleFullWidth(const std::string& source, const std::optional<std::string>& current) {
    auto variants = caseVariants(source);
    // The source is widened along with the variants, because cycle compares them as plain strings
    // and a half-width source would not match.
    for (auto& v : variants) v = WidthConversion::fullWidth(v);
    return cycle(variants, WidthConversion::fullWidth(source), current);
}

}  // namespace

bool InputSession::handle(const KeyInput& key) {
    if (handleKey(key)) return true;
    // Only keys left to the client are noted here. Shortcuts and secure input are noted as
    // nullopt, so no character from them is recorded.
    if (key.isShortcut() || isSecureInput_) noteTyped(std::nullopt);
    else noteTyped(key.printable());
    return false;
}

bool InputSession::handleKey(const KeyInput& key) {
    if (isSecureInput_) return false;
    const bool controlDelete = key.keyCode == VirtualKey::deleteKey && holds(key, KeyModifiers::control);
    // The records of the last commit outlive only the keys that use them.
    auto records = records_.take();

    if (controlDelete && isEmpty()) {
        records_.undoable = std::move(records.undoable);
        return undoLastCommit();
    }
    if (key.keyCode == VirtualKey::eisu) {
        records_.retypable = std::move(records.retypable);
        setMode(InputMode::english, true);
        return true;
    }
    const bool japaneseEnabled = std::find(preferences_.enabledModes.begin(), preferences_.enabledModes.end(),
                                           InputMode::japanese) != preferences_.enabledModes.end();
    if (key.keyCode == VirtualKey::kana && japaneseEnabled) {
        records_.retypable = std::move(records.retypable);
        // In Japanese mode with nothing composed a switch would change nothing, so the key
        // reconverts the selection instead.
        if (state_.mode == InputMode::japanese && isEmpty()) reconvertSelection();
        else setMode(InputMode::japanese, true);
        return true;
    }
    if (holds(key, KeyModifiers::control) && holds(key, KeyModifiers::shift) && key.keyCode == VirtualKey::space) {
        switchCJKMode();
        return true;
    }
    // This has to precede the Control map, which accepts Shift and would turn K and J into F7 and
    // F6 during a composition.
    if (japaneseEnabled && controlShiftOnly(key)) {
        const auto c = lowerIgnoringModifiers(key);
        if (c == "k") {
            setKatakana(true);
            return true;
        }
        if (c == "j") {
            setKatakana(false);
            return true;
        }
    }
    // If there is nothing to reconvert, the key goes on as an ordinary one.
    if (isEmpty() && controlShiftOnly(key) && lowerIgnoringModifiers(key) == "r" && reconvertSelection()) return true;

    if (auto command = controlKeyCommand(key)) {
        switch (command->kind) {
            case ControlCommand::Kind::substitute:
                // The replacement key runs through handleKey from the top, so it meets the same
                // rules as a real press. It carries only the command's modifiers, so Control is
                // gone and the map cannot match a second time. Control+P thus arrives as
                // Shift+Tab.
                return handleKey(KeyInput(command->keyCode, "", std::string(), command->modifiers, false));
            case ControlCommand::Kind::move:
                if (!state_.engine) return true;
                if (state_.engine->state().phase == CompositionState::Phase::converting) state_.engine->moveFocus(command->forward);
                else state_.engine->moveCaret(command->forward ? CaretMotion::right : CaretMotion::left);
                updateCandidates();
                return true;
            case ControlCommand::Kind::resize:
                if (!state_.engine) return true;
                if (state_.engine->state().phase == CompositionState::Phase::converting) {
                    state_.engine->resizeFocus(command->by);
                    updateCandidates();
                }
                return true;
        }
    }
    // Control keys that the map claimed have returned by now. Other shortcuts act on the client's
    // text, so the composition is committed before the key is passed on.
    if (key.isShortcut()) {
        if (!isEmpty()) commitComposition();
        return false;
    }
    if (key.keyCode == VirtualKey::escape) {
        const auto id = clientText_.bundleIdentifier();
        // Where the client's rule asks for it, Escape ends the composition, switches to English
        // and is still returned as unhandled, so the client receives it too. Control+[ gets here
        // as well, through its substitution.
        if (preferences_.rule(id ? std::optional<std::string_view>(*id) : std::nullopt).escapeSwitchesToEnglish) {
            if (!isEmpty()) escapeComposition();
            setMode(InputMode::english, true);
            return false;
        }
    }
    if (!isEmpty()) {
        if (auto consumed = transformKey(key)) return *consumed;
    }
    if (state_.mode == InputMode::english && isEmpty()) return false;
    if (holds(key, KeyModifiers::option)) {
        if (!isEmpty()) commitComposition();
        return false;
    }
    if (isEmpty()) return handleIdleKey(key);
    // When no highlighted candidate can be forgotten, Shift+Delete falls through and the style
    // handler treats it as a plain Delete.
    if (key.keyCode == VirtualKey::deleteKey && holds(key, KeyModifiers::shift) && forgetHighlightedCandidate())
        return true;
    switch (*activeStyle()) {
        case EngineTraits::Composition::live: return handleLiveKey(key);
        case EngineTraits::Composition::staged: return handleStagedKey(key);
        case EngineTraits::Composition::sentence: return handleSentenceKey(key);
    }
    return false;
}

std::optional<InputSession::ControlCommand> InputSession::controlKeyCommand(const KeyInput& key) const {
    if (!holds(key, KeyModifiers::control) || key.modifiers.intersects(KeyModifiers::command | KeyModifiers::option))
        return std::nullopt;
    // Shift is not rejected above and the letter is lowercased, so Control+Shift+H finds the same
    // entry as Control+H.
    const auto c = text::prefix(lowerIgnoringModifiers(key), 1);
    if (c.empty()) return std::nullopt;
    using Kind = ControlCommand::Kind;
    auto substitute = [](std::uint16_t code, KeyModifiers m = {}) {
        return ControlCommand{Kind::substitute, code, m};
    };
    // Control+[ is Escape always; the rest only while composing.
    if (c == "[") return substitute(VirtualKey::escape);
    if (isEmpty()) return std::nullopt;
    static const std::map<std::string, ControlCommand, std::less<>> whileComposing{
        {"h", substitute(VirtualKey::deleteKey)},
        {"d", substitute(VirtualKey::forwardDelete)},
        {"a", substitute(VirtualKey::home)},
        {"e", substitute(VirtualKey::end)},
        {"b", ControlCommand{Kind::move, 0, {}, false}},
        {"f", ControlCommand{Kind::move, 0, {}, true}},
        {"n", substitute(VirtualKey::tab)},
        {"p", substitute(VirtualKey::tab, KeyModifiers::shift)},
        {"g", substitute(VirtualKey::escape)},
        {"m", substitute(VirtualKey::returnKey)},
        {"i", ControlCommand{Kind::resize, 0, {}, false, -1}},
        {"o", ControlCommand{Kind::resize, 0, {}, false, +1}},
        {"j", substitute(VirtualKey::f6)},
        {"k", substitute(VirtualKey::f7)},
        {";", substitute(VirtualKey::f8)},
        {"l", substitute(VirtualKey::f9)},
        {":", substitute(VirtualKey::f10)},
    };
    const auto it = whileComposing.find(c);
    if (it == whileComposing.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> InputSession::transformKey(const KeyInput& key) {
    const auto state = state_.engine->state();
    const auto& reading = state.reading;
    // F9 and F10 work on the typed letters and fall back to the reading when there are none,
    // whereas F6 to F8 convert the reading.
    const auto source = state.typed.empty() ? state.reading : state.typed;
    const bool japanese = state_.mode == InputMode::japanese;
    std::string result;
    switch (key.keyCode) {
        case VirtualKey::f6:
            // Outside Japanese the kana transforms do nothing, but the key is still consumed so
            // that it does not reach the client in the middle of a composition.
            if (!japanese) return true;
            result = WidthConversion::hiragana(reading);
            break;
        case VirtualKey::f7:
            if (!japanese) return true;
            result = WidthConversion::katakana(reading);
            break;
        case VirtualKey::f8:
            if (!japanese) return true;
            result = WidthConversion::halfWidthKatakana(reading);
            break;
        case VirtualKey::f9: result = cycleFullWidth(source, state_.transformed); break;
        case VirtualKey::f10: result = cycleCase(source, state_.transformed); break;
        default: return std::nullopt;
    }
    // The check sits after the switch so that nullopt is returned just for keys other than F6 to
    // F10. Here the transform key is swallowed and its result dropped.
    if (loadingHoldsZhuyin() || state_.engine->traits().composition == EngineTraits::Composition::sentence) return true;
    state_.transformed = std::move(result);
    // The transform now stands for the composition, so the highlight is cleared. Only the display
    // is redrawn, since updateCandidates would highlight the first candidate again in a live
    // composition.
    state_.list.highlight.reset();
    refreshDisplay();
    return true;
}

bool InputSession::startsExpression(const std::string& character) const {
    if (character != ComputedCandidates::chineseNumberPrefix) return false;
    // In most double-pinyin schemes V types zh or sh, so it cannot start the calculator there.
    switch (preferences_.pinyinScheme) {
        case PinyinScheme::fullPinyin:
        case PinyinScheme::ziguang: return true;
        default: return false;
    }
}

bool InputSession::handleIdleKey(const KeyInput& key) {
    const auto printable = key.printable();
    if (!printable || holds(key, KeyModifiers::numericPad)) return false;
    const auto& c = *printable;
    if (state_.mode == InputMode::chinese) {
        if (typesZhuyin()) {
            const auto& keys = Zhuyin::standardKeys(preferences_.zhuyinLayout);
            // A key whose symbol is not on the zhuyin keyboard does not start a composition and
            // goes on to the punctuation rules below.
            if (auto it = keys.find(c); it != keys.end() && Zhuyin::keyboard().contains(it->second)) {
                auto engine = engines_->engine(InputMode::chinese);
                // While the engine is not available, loading_ takes its place so that the first
                // keys are not lost.
                beginComposition(engine ? engine : loading_, it->second);
                return true;
            }
        } else {
            // The prefix is tested before the letter rule, which would otherwise start a pinyin
            // composition with it.
            if (startsExpression(c)) {
                beginExpression(c);
                return true;
            }
            if (isASCIILowercaseLetter(c)) {
                auto engine = engines_->engine(InputMode::chinese);
                beginComposition(engine ? engine : loading_, c);
                return true;
            }
        }
        const auto p = chinesePunctuationKey(c);
        if (!ChinesePunctuator::handles(p)) return false;
        // The character before the caret decides the punctuation's form. The session's own record
        // of typed text is preferred, and the client is asked only when that record is empty.
        auto before = typedBefore_.empty() ? clientText_.characterBeforeCaret() : std::optional(text::suffix(typedBefore_, 1));
        const auto output = punctuator_.output(p, before);
        commitText(output, p, false, std::nullopt, false);
        return true;
    }
    if (key.keyCode == VirtualKey::space) {
        const bool shift = holds(key, KeyModifiers::shift);
        // Shift inverts the preference. With full-width space on, plain Space commits U+3000 and
        // Shift+Space passes through; with it off, the two swap.
        if (preferences_.fullWidthSpace == shift) return false;
        commitText("\u3000", " ", false, std::nullopt, false);
        return true;
    }
    auto engine = engines_->engine(InputMode::japanese);
    // The engine is asked about the key's own character, while the composition starts with the
    // text japaneseText makes of it, which may be a kana or a punctuation mark.
    if (!engine || !engine->accepts(c)) return false;
    beginComposition(engine, japaneseText(key, c));
    return true;
}

void InputSession::beginExpression(const std::string& character) { beginComposition(expression_, character); }

std::string InputSession::japaneseText(const KeyInput& key, const std::string& character) const {
    if (state_.mode != InputMode::japanese) return character;
    const auto style = preferences_.japanesePunctuation;
    if (!preferences_.kanaInput) return JapanesePunctuation::romajiInput(style, character);
    // Kana input looks up the physical key, so Shift and the JIS layout matter and the typed
    // character is only the fallback. The comma and period kana are then replaced by the marks of
    // the chosen punctuation style.
    auto kana = KanaLayout::kana(key.keyCode, holds(key, KeyModifiers::shift), key.isJISKeyboard);
    if (!kana) return character;
    if (*kana == "、") return std::string(JapanesePunctuation::comma(style));
    if (*kana == "。") return std::string(JapanesePunctuation::period(style));
    return *kana;
}

std::string InputSession::chinesePunctuationKey(const std::string& character) const {
    if (state_.mode == InputMode::chinese && preferences_.chineseKeyboard == ChineseKeyboard::zhuyin) {
        // On the common zhuyin layout the plain comma and period keys type the symbols ㄝ and ㄡ, so
        // their shifted characters stand in for the punctuation.
        if (character == "<") return ",";
        if (character == ">") return ".";
    }
    return character;
}

}  // namespace ravo
