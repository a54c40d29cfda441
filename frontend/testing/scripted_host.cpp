/*
 * Drives the front end from text lines and collects the results in one transcript. run() feeds
 * each line to line(), which turns it into an event, a clock step, a menu choice or a settings
 * change. Key and modifier events go through deliver(), which calls the controller, drains the
 * loop and lets afterEvent() compare the client's text with what was last seen. The recording
 * panels write to the same transcript, so its order is the order in which things happened.
 */
#include "frontend/testing/scripted_host.h"

#include <sstream>

#include "input/testing/key_lines.h"

namespace ravo::testing {
namespace {

// Origin, then size: a caret at 10,20 with no width and height 16 reads "(10,20 0x16)".
std::string rectText(platform::Rect r) {
    std::ostringstream out;
    out << "(" << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height() << ")";
    return out.str();
}

}  // namespace

// The inverse of keyModifiers(), so a scripted key's modifiers come out of makeKeyInput() as they
// went in.
std::uint64_t platformFlags(KeyModifiers m) {
    namespace F = platform::ModifierFlag;
    std::uint64_t flags = 0;
    if (m.contains(KeyModifiers::shift)) flags |= F::shift;
    if (m.contains(KeyModifiers::control)) flags |= F::control;
    if (m.contains(KeyModifiers::option)) flags |= F::option;
    if (m.contains(KeyModifiers::command)) flags |= F::command;
    if (m.contains(KeyModifiers::capsLock)) flags |= F::capsLock;
    if (m.contains(KeyModifiers::numericPad)) flags |= F::numericPad;
    if (m.contains(KeyModifiers::function)) flags |= F::function;
    return flags;
}

// The key's isJISKeyboard is not carried into the event.
platform::Event keyDownEvent(const KeyInput& key, double timestamp, bool isRepeat) {
    platform::Event e;
    e.type = platform::EventType::keyDown;
    e.keyCode = key.keyCode;
    e.characters = key.characters;
    e.charactersIgnoringModifiers = key.charactersIgnoringModifiers;
    e.modifierFlags = platformFlags(key.modifiers);
    e.timestamp = timestamp;
    e.isRepeat = isRepeat;
    return e;
}

void RecordingCandidatePanel::show(const CandidatePresentation& presentation, const Preferences&, platform::Rect at) {
    // Writes a line only if the panel was hidden or its presentation or anchor changed; showing
    // the same thing again adds nothing.
    if (transcript && (!visible || !shown || !(*shown == presentation) || !(anchor == at))) {
        std::string line = "  panel at " + rectText(at) + ":";
        const auto labels = presentation.labels();
        for (std::size_t i = 0; i < presentation.candidates.size(); ++i) {
            // The highlighted candidate stands in brackets: with labels 1 and 2 and the second
            // highlighted, "1.你 [2.泥]".
            const bool h = presentation.highlightedIndex && *presentation.highlightedIndex == static_cast<int>(i);
            line += " " + std::string(h ? "[" : "") + labels[i] + "." + presentation.candidates[i].text +
                    (h ? "]" : "");
        }
        transcript->push_back(line);
    }
    visible = true;
    shown = presentation;
    anchor = at;
}

void RecordingCandidatePanel::hide() {
    // Hiding a hidden panel prints nothing but still counts in `hides`.
    if (transcript && visible) transcript->push_back("  panel hidden");
    visible = false;
    ++hides;
}

void RecordingModeIndicator::show(platform::Rect caret, const std::string& glyph, const std::string& name) {
    shown.push_back({caret, glyph, name});
    if (transcript) transcript->push_back("  indicator " + glyph + " \"" + name + "\" at " + rectText(caret));
}

ScriptedHost::ScriptedHost(Preferences prefs) {
    candidates.transcript = &transcript;
    indicator.transcript = &transcript;
    defaults = std::make_unique<platform::UserDefaults>("com.vessmark.inputmethod.Ravo", folder.path());
    // Written under the store's own key before the store is built on these defaults, so that it
    // can find them there.
    defaults->set(std::string(PreferencesStore::key), prefs.encode());
    preferences = std::make_unique<PreferencesStore>(*defaults, std::vector<std::string>{"en"}, center);
    modeMemory = std::make_shared<DefaultsModeMemory>(*defaults);
    chinese = std::make_shared<ScriptedEngine>(EngineTraits{EngineTraits::Composition::live, true, true, false});
    japanese = std::make_shared<ScriptedEngine>(EngineTraits{EngineTraits::Composition::staged, true, true, false});
    // In each engine one reading, "ni" or "kyou", has two words, so scripts can meet a choice of
    // candidates.
    chinese->words = {{"ni", "你"}, {"ni", "泥"}, {"hao", "好"}, {"nihao", "你好"}};
    japanese->words = {{"kyou", "今日"}, {"kyou", "京"}};
    source->engines[InputMode::chinese] = chinese;
    source->engines[InputMode::japanese] = japanese;
    session = std::make_unique<InputSession>(preferences->preferences(), source, store, modeMemory, std::nullopt,
                                             ComputedCandidates("gregorian", "UTC"), loop);
    // One `events` object fills two parameters, so both uses see the same virtual time and flags.
    coordinator = std::make_unique<InputCoordinator>(*session, *preferences, candidates, indicator, events, events, loop);
    // The settings window is made on the first request and kept; later requests get the same one.
    menu = std::make_unique<InputMenu>(*coordinator, *preferences, *updater, [this]() -> SettingsWindowController& {
        if (!settings) {
            SettingsEnvironment e;
            e.preferences = preferences.get();
            e.center = &center;
            e.loop = &loop;
            e.clock = &clock;
            e.preferredLanguages = [] { return std::vector<std::string>{"en"}; };
            settings = std::make_unique<SettingsWindowController>(std::move(e), *defaults);
        }
        return *settings;
    });
    frontEnd = std::make_unique<FrontEnd>(FrontEnd{*coordinator, *menu, candidates, indicator});
    // Must be held by a shared_ptr, because the controller calls shared_from_this() on events and
    // activation.
    controller = std::make_shared<RavoInputController>(*frontEnd);
    // What the composition root does on a settings change, as far as the session goes.
    preferencesObserver_ = center.addObserver(std::string(PreferencesStore::didChangeNotification), preferences.get(),
                                              [this](const platform::Notification&) {
                                                  session->setPreferences(preferences->preferences());
                                                  indicator.setTextSize(preferences->preferences().candidateFontSize);
                                              });
}

// The observer goes first, as its callback uses the session and the indicator. Controller and
// coordinator follow by hand: by member order the transcript and the clients would be destroyed
// before them.
ScriptedHost::~ScriptedHost() {
    preferencesObserver_.reset();
    controller.reset();
    coordinator.reset();
}

platform::TextBuffer& ScriptedHost::activate(const std::string& bundleIdentifier) {
    auto& buffer = clients[bundleIdentifier];
    if (!buffer) {
        buffer = std::make_shared<platform::TextBuffer>();
        buffer->bundle = bundleIdentifier;
        // The callback is stored in the buffer itself, so it holds a raw pointer; a shared one
        // would keep the buffer alive forever. Changes in a client that is not current print
        // nothing.
        buffer->log = [this, raw = buffer.get()](const std::string&) {
            if (current.get() == raw) afterEvent();
        };
    }
    current = buffer;
    // Taken before the controller is told, so text the client already had is not reported as a
    // change, but anything activation does to it is.
    lastText_ = buffer->text();
    lastMarked_ = buffer->markedText();
    controller->activateServer(buffer);
    afterEvent();
    return *buffer;
}

bool ScriptedHost::deliver(const platform::Event& event) {
    if (!current) activate("com.example.editor");
    // Only key-downs are remembered, so a modifier change in between does not alter what "again"
    // repeats.
    if (event.type == platform::EventType::keyDown) lastKeyDown_ = event;
    const bool handled = controller->handleEvent(&event, current);
    // Posted work runs before the comparison, so its effect on the text is reported with this
    // event.
    loop.runUntilIdle();
    afterEvent();
    return handled;
}

bool ScriptedHost::key(const std::string& keys, bool isRepeat) {
    bool handled = false;
    const auto parsed = parseKeys(keys);
    if (!parsed) {
        transcript.push_back("  unknown key " + keys);
        return false;
    }
    for (const auto& k : *parsed) {
        // Each key a millisecond after the one before: no two deliveries share a timestamp.
        advance(0.001);
        handled = deliver(keyDownEvent(k, events.now, isRepeat));
    }
    return handled;
}

void ScriptedHost::flags(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    platform::Event e;
    e.type = platform::EventType::flagsChanged;
    e.keyCode = keyCode;
    e.modifierFlags = modifierFlags;
    e.timestamp = events.now;
    // Set before delivery, so the polled modifier state agrees with the event.
    events.flags = modifierFlags;
    deliver(e);
}

void ScriptedHost::advance(double seconds) {
    // Event time moves before the loop does, so a timer that fires in loop.advance() already sees
    // the new time.
    events.now += seconds;
    loop.advance(platform::seconds(seconds));
}

void ScriptedHost::click(platform::EventType type) {
    // Records only when this event type last happened; the controller receives nothing.
    events.lastEventAt[type] = events.now;
    // A click moves the caret in the client; here it stays where it is.
}

void ScriptedHost::afterEvent() {
    if (!current) return;
    const auto text = current->text();
    const auto marked = current->markedText();
    if (text != lastText_ || marked != lastMarked_) {
        std::string line = "  text \"" + text + "\"";
        if (!marked.empty()) line += " marked \"" + marked + "\"";
        transcript.push_back(line);
    }
    lastText_ = text;
    lastMarked_ = marked;
}

void ScriptedHost::line(const std::string& text) {
    const auto words = scriptWords(text);
    if (words.empty() || words[0].starts_with("#")) return;
    transcript.push_back(text);
    const auto& w = words[0];
    // Everything after the first word and one separator, so inner spaces survive: "select a  b"
    // gives "a  b".
    const std::string rest = text.size() > w.size() ? text.substr(text.find(w) + w.size() + 1) : "";
    if (w == "key" || w == "repeat") {
        const bool handled = key(rest, w == "repeat");
        transcript.push_back(std::string("  -> ") + (handled ? "handled" : "passed"));
    } else if (w == "again" && lastKeyDown_) {
        const bool handled = deliver(*lastKeyDown_);
        transcript.push_back(std::string("  -> ") + (handled ? "handled" : "passed"));
    } else if (w == "flags" && words.size() > 1) {
        static const std::map<std::string, std::pair<std::uint16_t, std::uint64_t>> keys{
            {"shift", {VirtualKey::shift, platform::ModifierFlag::shift}},
            {"rightShift", {VirtualKey::rightShift, platform::ModifierFlag::shift}},
            {"capsLock", {VirtualKey::capsLock, platform::ModifierFlag::capsLock}},
        };
        // "flags shift" presses, "flags shift up" releases; "flags capsLock on|off".
        const auto it = keys.find(words[1]);
        // A name outside the table delivers no event.
        if (it == keys.end()) return;
        const bool down = words.size() < 3 || words[2] == "on" || words[2] == "down";
        flags(it->second.first, down ? it->second.second : 0);
    } else if (w == "advance" && words.size() > 1) {
        advance(std::stod(words[1]));
        // Timers may have changed the text, and no deliver() follows to report it.
        afterEvent();
    } else if (w == "click") {
        click();
    } else if (w == "panelclick") {
        click();
        // The panel's pointer time equals the click's time, which marks the click as one in the
        // panel.
        candidates.pointerAt = events.now;
    } else if (w == "client" && words.size() > 1) {
        activate(words[1]);
    } else if (w == "deactivate" && current) {
        controller->deactivateServer(current);
    } else if (w == "select" && current) {
        current->setText(rest);
        current->select({0, current->length()});
    } else if (w == "secure" && words.size() > 1) {
        events.secureInput = words[1] == "on";
    } else if (w == "menu") {
        const auto m = controller->menu();
        // A checked item titled Kana with tag 10 prints as "  * Kana (10)". A submenu is marked
        // with " >" and its items are not listed.
        for (const auto& item : m->items) {
            if (item.isSeparator) {
                transcript.push_back("  ---");
                continue;
            }
            transcript.push_back("  " + std::string(item.checked ? "* " : "  ") + item.title + " (" +
                                 std::to_string(item.tag) + ")" + (item.submenu ? " >" : ""));
        }
    } else if (w == "choose" && words.size() > 1) {
        const auto m = controller->menu();
        // The tag is looked up in a freshly built menu; one that is not found performs nothing.
        if (const auto* item = m->find(std::stoi(words[1]))) controller->performMenuAction(*item);
        loop.runUntilIdle();
        afterEvent();
    } else if (w == "prefs") {
        auto json = preferences->preferences().toJSON();
        // With exceptions turned off, malformed text gives a discarded value, which the next check
        // catches.
        const auto patch = nlohmann::ordered_json::parse(rest, nullptr, false);
        if (patch.is_discarded() || !patch.is_object()) {
            transcript.push_back("  unreadable settings");
            return;
        }
        // Merges top-level keys only: keys the patch leaves out keep their values, while a nested
        // object replaces the stored one whole.
        json.update(patch);
        // Dumped and parsed again so that fromJSON gets a plain nlohmann::json.
        const auto next = Preferences::fromJSON(nlohmann::json::parse(json.dump()));
        preferences->update([&](Preferences& p) { p = next; });
    } else {
        // Also reached when a known command lacks what it needs, such as "again" before any
        // key-down or "select" without a client.
        transcript.push_back("  unknown line");
    }
}

std::string ScriptedHost::run(const std::string& script) {
    // Only lines added from here on are returned, so each run gives its own output while
    // `transcript` keeps them all.
    const auto start = transcript.size();
    std::istringstream in(script);
    std::string l;
    while (std::getline(in, l)) line(l);
    std::string out;
    for (std::size_t i = start; i < transcript.size(); ++i) out += transcript[i] + "\n";
    return out;
}

}  // namespace ravo::testing
