/*
 * Turns overlapping key presses into syllable chords, putting each letter into the context's input
 * at its press and rewriting the chord when its last key is released. ProcessKeyEvent receives the
 * keys: feed starts or continues a chord, finishChord canonicalizes it, and a key with two roles
 * waits as the pending key until a following event and its timing show whether it belongs to a
 * chord. flushPending and finishChord send keys back through the engine, and busy_ keeps this
 * processor from taking those up again. Times are press times in nanoseconds, compared in
 * milliseconds.
 */
#include "rime/extensions/streaming_chord_processor.h"

#include <rime/composition.h>
#include <rime/config.h>
#include <rime/context.h>
#include <rime/engine.h>
#include <rime/schema.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

#include "platform/text.h"

namespace ravo {
namespace {

constexpr int keySpace = 0x20;
constexpr int keyBackSpace = 0xff08;
constexpr int keyReturn = 0xff0d;
constexpr int keyEscape = 0xff1b;

// Shared by all processors; null selects the steady clock. The pointer is not owned, so a set
// clock must outlive its use.
std::atomic<const platform::Clock*> clockSource{nullptr};

bool isPrintableASCII(int code) { return code >= 32 && code <= 126; }
bool isASCIILetter(int code) { return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'); }

// A key name in librime's notation: one character stands for itself.
int parseKeyCode(const std::string& name) {
    const std::u32string scalars = platform::text::scalars(name);
    if (scalars.size() == 1 && isPrintableASCII(static_cast<int>(scalars[0]))) return static_cast<int>(scalars[0]);
    rime::KeyEvent event;
    if (!event.Parse(name)) return 0;
    return event.keycode();
}

}  // namespace

void StreamingChordProcessor::setClock(const platform::Clock* clock) { clockSource.store(clock); }

std::int64_t StreamingChordProcessor::now() {
    if (const platform::Clock* clock = clockSource.load())
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock->now().time_since_epoch()).count();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StreamingChordProcessor::StreamingChordProcessor(const rime::Ticket& ticket) : rime::Processor(ticket) {
    rime::Config* config = ticket.schema ? ticket.schema->config() : nullptr;
    if (config == nullptr) return;

    std::string text;
    initialKeys_ = platform::text::scalars(
        config->GetString("streaming_chord/initial_keys", &text) ? text : std::string("SCZHLFGDBKTP"));
    finalKeys_ =
        platform::text::scalars(config->GetString("streaming_chord/final_keys", &text) ? text : std::string("IUVANREO"));
    config->GetInt("streaming_chord/chord_timeout_ms", &chordTimeoutMs_);
    config->GetInt("streaming_chord/chord_duration_ms", &chordDurationMs_);

    if (config->GetString("streaming_chord/delimiter", &text)) {
        delimiter_ = text;
    } else if (config->GetString("speller/delimiter", &text)) {
        // Without a delimiter of its own, the processor uses the speller's first one that is not a
        // space: a space followed by an apostrophe gives the apostrophe.
        for (char32_t c : platform::text::scalars(text)) {
            if (c != U' ') {
                delimiter_ = platform::text::fromScalar(c);
                break;
            }
        }
    }

    if (auto map = config->GetMap("streaming_chord/key_map")) {
        // The map is ordered by key name; a later name for the same code wins.
        for (auto it = map->begin(); it != map->end(); ++it) {
            auto value = rime::As<rime::ConfigValue>(it->second);
            if (it->first.empty() || !value || value->str().empty()) continue;
            const int code = parseKeyCode(it->first);
            if (code == 0) continue;
            keyMap_[code] = platform::text::scalars(value->str()).front();
        }
    }

    if (auto list = config->GetList("streaming_chord/dual_role_keys")) {
        for (std::size_t i = 0; i < list->size(); ++i)
            if (auto value = list->GetValueAt(i))
                if (const int code = parseKeyCode(value->str())) dualRoleKeys_.insert(code);
    } else {
        // With no list given, the mapped printable keys that are not letters take both roles, so a
        // mapped semicolon does and a mapped q does not.
        for (const auto& [code, letter] : keyMap_)
            if (isPrintableASCII(code) && !isASCIILetter(code)) dualRoleKeys_.insert(code);
    }

    if (auto rules = config->GetList("streaming_chord/canonicalize")) {
        auto projection = std::make_unique<rime::Projection>();
        // Left null when the rules do not load; finishChord then leaves the typed letters as they
        // are.
        if (projection->Load(rules)) canonicalize_ = std::move(projection);
    }

    if (auto map = config->GetMap("streaming_chord/actions")) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            auto value = rime::As<rime::ConfigValue>(it->second);
            if (it->first.empty() || !value) continue;
            rime::KeyEvent event;
            if (!event.Parse(value->str())) continue;
            actions_.emplace_back(it->first, event);
        }
        // finishChord takes the first suffix that fits, so longer ones must come first: with A and
        // BA configured, CBA has to match BA.
        std::stable_sort(actions_.begin(), actions_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    engine_->context()->set_option("_chord_typing", true);
}

bool StreamingChordProcessor::isInitial(char32_t c) const { return initialKeys_.find(c) != std::u32string::npos; }
bool StreamingChordProcessor::isFinal(char32_t c) const { return finalKeys_.find(c) != std::u32string::npos; }

std::int64_t StreamingChordProcessor::millisecondsSince(std::int64_t then, std::int64_t now) const {
    // Whole milliseconds, rounded down: 100.9 ms counts as 100 and does not exceed a limit of 100.
    return (now - then) / 1000000;
}

void StreamingChordProcessor::reset() {
    clearPrompt();
    lastKey_ = {};
    lastTime_ = 0;
    pendingKey_ = {};
    pendingTime_ = 0;
    pressedKeys_.clear();
    chordStart_ = 0;
    inChord_ = false;
}

void StreamingChordProcessor::clearPrompt() {
    rime::Context* context = engine_->context();
    rime::Composition& composition = context->composition();
    if (composition.empty()) return;
    rime::Segment& last = composition.back();
    // A phony segment is there just to carry the prompt and goes entirely; a real one loses only
    // the prompt. It is tested first because showPrompt gives a phony segment both tags.
    if (last.HasTag("phony")) {
        composition.pop_back();
        if (context->input().empty()) context->Clear();
    } else if (last.HasTag("chord_prompt")) {
        last.prompt.clear();
        last.tags.erase("chord_prompt");
    }
}

void StreamingChordProcessor::showPrompt(int code) {
    rime::Context* context = engine_->context();
    rime::Composition& composition = context->composition();
    if (composition.empty()) {
        rime::Segment segment(0, static_cast<int>(context->input().size()));
        segment.tags.insert("phony");
        composition.push_back(segment);
    }
    rime::Segment& last = composition.back();
    last.tags.insert("chord_prompt");
    if (code == keySpace)
        last.prompt = "␣";
    else if (code >= 33 && code <= 126)
        last.prompt = "[" + std::string(1, static_cast<char>(code)) + "]";
    else
        last.prompt = "·";
}

void StreamingChordProcessor::makePending(Key key, std::int64_t time) {
    pendingKey_ = key;
    pendingTime_ = time;
}

StreamingChordProcessor::Key StreamingChordProcessor::takePending(std::int64_t& time) {
    Key key = pendingKey_;
    time = pendingTime_;
    pendingKey_ = {};
    pendingTime_ = 0;
    return key;
}

void StreamingChordProcessor::flushPending() {
    if (!pendingKey_) return;
    std::int64_t time = 0;
    const Key key = takePending(time);
    clearPrompt();
    rime::Context* context = engine_->context();
    const bool inputWasEmpty = context->input().empty();
    busy_ = true;
    const bool handled = engine_->ProcessKey(rime::KeyEvent(key.code, 0));
    // The key's press was already accepted, so the application will not type it itself; when the
    // input was empty and the engine leaves the key alone, its character is committed here.
    if (inputWasEmpty && !handled && isPrintableASCII(key.code))
        engine_->CommitText(std::string(1, static_cast<char>(key.code)));
    busy_ = false;
}

rime::ProcessResult StreamingChordProcessor::feed(Key key, std::int64_t time) {
    if (!isInitial(key.letter) && !isFinal(key.letter) && !keyMap_.contains(key.code)) return rime::kNoop;
    rime::Context* context = engine_->context();
    if (inChord_ && lastKey_) {
        const std::int64_t elapsed = millisecondsSince(lastTime_, time);
        // With a duration of 100 ms and a timeout of 400 ms, an initial 150 ms after a final opens
        // a new chord, while a final at the same moment still continues the old one.
        const bool nextSyllable = isInitial(key.letter) && isFinal(lastKey_.letter) && elapsed > chordDurationMs_;
        if (elapsed > chordTimeoutMs_ || nextSyllable) {
            if (!delimiter_.empty() && !context->input().ends_with(delimiter_)) context->PushInput(delimiter_);
            // Keys still held from the old chord are forgotten, so their late release cannot end
            // the new one.
            pressedKeys_.clear();
            chordStart_ = 0;
            inChord_ = false;
        }
    }
    if (!inChord_) {
        // Taken after the delimiter is pushed, which keeps the delimiter out of the text
        // finishChord rewrites.
        chordStart_ = context->input().size();
        inChord_ = true;
    }
    context->PushInput(platform::text::fromScalar(key.letter));
    lastKey_ = key;
    lastTime_ = time;
    pressedKeys_.insert(key.code);
    return rime::kAccepted;
}

void StreamingChordProcessor::finishChord() {
    rime::Context* context = engine_->context();
    const std::string& input = context->input();
    if (chordStart_ >= input.size() || !canonicalize_) return;
    // A copy is needed because input refers to the context's own string, which PopInput shortens.
    std::string text = input.substr(chordStart_);
    // The chord's letters are rewritten in place only when they lie before the caret.
    if (context->caret_pos() < text.size()) return;
    context->PopInput(text.size());
    canonicalize_->Apply(&text);
    std::optional<rime::KeyEvent> action;
    if (!text.empty()) {
        for (const auto& [suffix, event] : actions_) {
            if (text.ends_with(suffix)) {
                // The suffix only triggers the action and is not typed: with BA configured, CBA
                // leaves C in the input.
                text.resize(text.size() - suffix.size());
                action = event;
                break;
            }
        }
    }
    // Pushed before the action key is sent, so that the key acts on the finished syllable.
    context->PushInput(text);
    if (action) {
        busy_ = true;
        engine_->ProcessKey(*action);
        busy_ = false;
    }
}

rime::ProcessResult StreamingChordProcessor::ProcessKeyEvent(const rime::KeyEvent& event) {
    if (busy_) return rime::kNoop;
    rime::Context* context = engine_->context();
    const int code = event.keycode();

    if (event.release()) {
        // Still waiting at its release, the key took part in no chord, so it is played as an
        // ordinary key.
        if (pendingKey_ && pendingKey_.code == code) {
            flushPending();
            reset();
            return rime::kAccepted;
        }
        if (pressedKeys_.erase(code) > 0) {
            // The chord ends with its last key; earlier releases are only swallowed.
            if (!pressedKeys_.empty()) return rime::kAccepted;
            if (!context->input().empty() || !context->composition().empty()) finishChord();
            // lastKey_ and lastTime_ stay set, so a dual-role key pressed soon after can still be
            // fed at once.
            inChord_ = false;
            chordStart_ = 0;
            return rime::kAccepted;
        }
        return rime::kNoop;
    }

    if (event.ctrl() || event.alt() || event.super()) return rime::kNoop;

    if (code == keyBackSpace || code == keyReturn || code == keyEscape) {
        const bool wasPending = static_cast<bool>(pendingKey_);
        reset();
        // Backspace is used up by cancelling the waiting key, which never reached the input;
        // otherwise it is passed on.
        return code == keyBackSpace && wasPending ? rime::kAccepted : rime::kNoop;
    }

    const auto mapped = keyMap_.find(code);
    const Key key{code, mapped != keyMap_.end() ? mapped->second : static_cast<char32_t>(code)};
    const std::int64_t t = now();

    if (mapped != keyMap_.end() && dualRoleKeys_.contains(code)) {
        if (pendingKey_ && pendingKey_.code == code) {
            flushPending();
            reset();
            return rime::kAccepted;
        }
        if (pendingKey_) {
            if (millisecondsSince(pendingTime_, t) > chordDurationMs_) {
                flushPending();
                reset();
                makePending(key, t);
                showPrompt(code);
                return rime::kAccepted;
            }
            std::int64_t pendingTime = 0;
            const Key pending = takePending(pendingTime);
            clearPrompt();
            // The pending key goes first and with its own press time, so letters keep the order of
            // typing and feed measures from the real press.
            feed(pending, pendingTime);
            return feed(key, t);
        }
        if (lastKey_ && millisecondsSince(lastTime_, t) <= chordDurationMs_) return feed(key, t);
        makePending(key, t);
        showPrompt(code);
        return rime::kAccepted;
    }

    if (pendingKey_) {
        // A chord letter pressed in time pulls the waiting key into its chord; anything else makes
        // that key an ordinary one first.
        if ((isInitial(key.letter) || isFinal(key.letter)) && millisecondsSince(pendingTime_, t) <= chordDurationMs_) {
            std::int64_t pendingTime = 0;
            const Key pending = takePending(pendingTime);
            clearPrompt();
            feed(pending, pendingTime);
        } else {
            flushPending();
        }
    }
    // An input emptied elsewhere leaves behind chord state and a chordStart_ that no longer fit; a
    // pending key fed just above has filled the input, so its chord is kept.
    if (context->input().empty()) reset();
    return feed(key, t);
}

}  // namespace ravo
