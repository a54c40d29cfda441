/*
 * Turns a script into a transcript: each line that is neither blank nor a comment is echoed, then
 * carried out as keys or as a "!" directive against an input session, and the resulting display
 * and commits are written below it. Runner owns the session and everything it works with,
 * including a manually advanced clock, and creates the session on first need, so earlier lines can
 * still choose its engine source. EngineKinds is the registry where programs add engines and
 * sources by name before a script runs. replayScript pairs a transcript with its expected text for
 * comparison.
 */
#include "tools/ravo_replay/replay.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/computed_candidates/computed_candidates.h"
#include "core/preferences.h"
#include "input/input_session.h"
#include "input/testing/key_lines.h"
#include "input/testing/memory_learned_store.h"
#include "input/testing/recording_client.h"
#include "input/testing/scripted_engine.h"
#include "input/testing/scripted_engine_source.h"
#include "platform/files.h"
#include "platform/text.h"

namespace ravo::replay {

using testing::MemoryLearnedStore;
using testing::parseKeys;
using testing::RecordingClient;
using testing::ScriptedEngine;
using testing::ScriptedEngineSource;
using testing::scriptWords;

namespace {

std::optional<InputMode> modeNamed(const std::string& name) { return fromRaw<InputMode>(name); }

std::string roleName(CompositionSegment::Role role) {
    switch (role) {
        case CompositionSegment::Role::input: return "input";
        case CompositionSegment::Role::converted: return "converted";
        case CompositionSegment::Role::focused: return "focused";
    }
    return "";
}

std::string describe(const SessionDisplay& d) {
    std::ostringstream out;
    out << "  mode " << rawValue(d.mode) << " | marked";
    if (d.segments.empty()) out << " none";
    for (const auto& s : d.segments) out << " [" << s.text << "|" << roleName(s.role) << "]";
    out << " caret " << d.caret << "\n";
    if (d.candidates) {
        const auto& c = *d.candidates;
        out << "  candidates page " << c.page << (c.hasPreviousPage ? " prev" : "") << (c.hasNextPage ? " next" : "")
            << (c.isPrediction ? " prediction" : "") << ":";
        const auto labels = c.labels();
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            // The highlight is optional, so a page may show no star at all.
            const bool highlighted = c.highlightedIndex && *c.highlightedIndex == static_cast<int>(i);
            out << " " << (highlighted ? "*" : "") << labels[i] << "." << c.candidates[i].text;
            if (c.candidates[i].annotation) out << "(" << *c.candidates[i].annotation << ")";
        }
        out << "\n";
    }
    return out.str();
}

// Replays one script. Directives and keys share the session, client and preferences held here, so
// the effect of a line depends on those before it.
class Runner {
public:
    Runner()
        : engines_(std::make_shared<ScriptedEngineSource>()),
          store_(std::make_shared<MemoryLearnedStore>()),
          client_(std::make_shared<RecordingClient>()) {}

    std::string run(std::istream& script) {
        for (std::string line; std::getline(script, line);) {
            // Strips the carriage return of a CRLF script before the blank test, so a line holding
            // only "\r" counts as blank.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.front() == '#') continue;
            out_ << "> " << line << "\n";
            if (line.front() == '!') directive(line.substr(1));
            else keys(line);
        }
        return out_.str();
    }

private:
    // Creates and attaches the session on the first call, and returns the same one afterwards. The
    // source and store are fixed at that moment: those of setup_ if a source was chosen, otherwise
    // the scripted ones. Directives that call this without using the result do so to make sure the
    // session exists.
    InputSession& session() {
        if (!session_) {
            std::shared_ptr<EngineSource> source = engines_;
            std::shared_ptr<LearnedStoreInterface> store = store_;
            if (setup_) {
                source = setup_->source;
                store = setup_->store;
            }
            // The fixed calendar and time zone, together with the manual loop, keep transcripts
            // from depending on the machine's own settings.
            session_ = std::make_unique<InputSession>(preferences_, source, store, nullptr, std::nullopt,
                                                      ComputedCandidates("gregorian", "UTC"), loop_);
            session_->attach(client_);
        }
        return *session_;
    }

    // The whole line is parsed before any key is sent, so one unknown key means that none of the
    // line's keys are handled.
    void keys(const std::string& line) {
        auto parsed = parseKeys(line);
        if (!parsed) {
            out_ << "  unknown key\n";
            return;
        }
        for (const auto& key : *parsed) {
            const bool consumed = session().handle(key);
            out_ << "  " << (consumed ? "consumed" : "passed on") << "\n";
            report();
        }
    }

    // Prints the display, then only the commits not yet shown. With reported_ at 1 and three
    // insertions, it prints those at index 1 and 2, then the client's text with "|" at the caret.
    // Without new commits there is no text line.
    void report() {
        out_ << describe(session().display());
        for (std::size_t i = reported_; i < client_->inserted.size(); ++i)
            out_ << "  committed \"" << client_->inserted[i] << "\"\n";
        if (reported_ != client_->inserted.size())
            out_ << "  text \"" << platform::text::prefix(client_->text, client_->caret) << "|"
                 << platform::text::slice(client_->text, client_->caret) << "\"\n";
        reported_ = client_->inserted.size();
    }

    // Null when the mode has no engine or one of another class; the "word" directive then does
    // nothing and prints nothing.
    ScriptedEngine* scripted(InputMode mode) {
        auto it = engines_->engines.find(mode);
        return it == engines_->engines.end() ? nullptr : dynamic_cast<ScriptedEngine*>(it->second.get());
    }

    // The whole word as a number of type T; none for anything else or out of range.
    template <typename T>
    static std::optional<T> number(const std::string& word) {
        T value{};
        // from_chars stops at the first character it cannot use, so the end is checked as well:
        // "12x" reads 12 but stops before the x and is refused. "-1" is accepted for an int, "+1"
        // is not.
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
        return value;
    }
    void unreadableNumber(const std::string& word) { out_ << "  unreadable number \"" << word << "\"\n"; }

    void directive(const std::string& line) {
        const auto w = scriptWords(line);
        if (w.empty()) return;
        const auto& name = w[0];
        // Parsed for every directive, though many take no mode. A branch that needs one fails its
        // condition when the name is unknown, and so does a branch with too few words; both end at
        // "unknown directive".
        auto mode = w.size() > 1 ? modeNamed(w[1]) : std::nullopt;
        if (name == "engine" && mode && w.size() > 2) {
            const auto* factory = EngineKinds::shared().find(w[2]);
            if (!factory) {
                out_ << "  unknown engine kind\n";
                return;
            }
            EngineContext context{*engines_, *store_};
            // The words after the kind become its options: "scripted staged learns" passes
            // "staged" and "learns". The new engine replaces any earlier one for the mode. It goes
            // into the scripted source, which the session does not use when setup_ holds a source.
            engines_->engines[*mode] = (*factory)(*mode, {w.begin() + 3, w.end()}, context);
        } else if (name == "word" && mode && w.size() > 3) {
            if (auto* e = scripted(*mode))
                e->words.push_back({w[2], w[3], w.size() > 4 ? std::optional(w[4]) : std::nullopt, std::nullopt});
        } else if (name == "store" && mode && w.size() > 3) {
            // The word goes to the store the session will use, and the matching source is then
            // told that the learned words changed.
            if (setup_) {
                setup_->addWord(*mode, w[2], w[3]);
                setup_->source->learnedWordsDidChange();
            } else {
                store_->add(*mode, w[2], w[3]);
                engines_->learnedWordsDidChange();
            }
        } else if (name == "source" && w.size() > 1) {
            // A source can be chosen only before the session exists, since session() has by then
            // taken its source and store. The factory gets the preferences as they stand at this
            // line. If it returns nothing, the assignment also clears a setup chosen earlier, and
            // the session will use the scripted engines.
            const auto* factory = EngineKinds::shared().findSource(w[1]);
            if (!factory) {
                out_ << "  unknown engine source\n";
            } else if (session_) {
                out_ << "  the source comes before the first key\n";
            } else if (!(setup_ = (*factory)({w.begin() + 2, w.end()}, loop_, preferences_))) {
                out_ << "  the engine source could not be made\n";
            }
        } else if (name == "wait") {
            // The session is created first, so that it is there while the chosen source settles.
            // With the scripted source this only reports.
            session();
            if (setup_) setup_->settle();
            report();
        } else if (name == "prefs") {
            // Lays the given object over the full current settings. Only top-level keys are
            // merged: patching {"b":{"x":1,"y":2}} with {"b":{"x":3}} leaves b as {"x":3}, without
            // y. A line without a brace and one with broken JSON take the same path, because parse
            // is told not to throw.
            auto json = preferences_.toJSON();
            const auto brace = line.find('{');
            auto patch = brace == std::string::npos
                             ? nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded)
                             : nlohmann::ordered_json::parse(line.substr(brace), nullptr, false);
            if (patch.is_discarded() || !patch.is_object()) {
                out_ << "  unreadable settings\n";
                return;
            }
            for (auto& [k, v] : patch.items()) json[k] = v;
            // A session that does not exist yet needs no call here, since it is given preferences_
            // when it is created.
            preferences_ = Preferences::decode(json.dump());
            if (session_) session_->setPreferences(preferences_);
            if (setup_) setup_->apply(preferences_);
        } else if (name == "loading" && mode) {
            engines_->ready.erase(*mode);
        } else if (name == "ready" && mode) {
            // Creates the session before the engine becomes ready, so that the change reaches a
            // live session.
            session();
            engines_->becomeReady(*mode);
            report();
        } else if (name == "failing" && mode) {
            engines_->failing.insert(*mode);
        } else if (name == "client" && w.size() > 1) {
            client_ = std::make_shared<RecordingClient>();
            client_->bundle = w[1];
            // The new client's list of insertions starts empty. A count kept from the old client
            // would make report() skip its first commits.
            reported_ = 0;
            session().attach(client_);
            report();
        } else if (name == "select" && w.size() > 1) {
            session();
            // Takes everything after the first space, not w[1], so a selection may itself contain
            // spaces: "select a b" selects "a b".
            client_->select(line.substr(line.find(' ') + 1));
        } else if (name == "secure" && w.size() > 1) {
            // Only "on" switches secure input on; any other word switches it off.
            session().setSecureInput(w[1] == "on");
            report();
        } else if (name == "mode" && mode) {
            session().setMode(*mode, true);
            report();
        } else if (name == "shifttap") {
            session().shiftTapped();
            report();
        } else if (name == "retype" && w.size() > 1) {
            out_ << "  " << (session().retypeLastCommit(w[1] == "romaji") ? "retyped" : "refused") << "\n";
            report();
        } else if (name == "reconvert") {
            out_ << "  " << (session().reconvertSelection() ? "reconverting" : "refused") << "\n";
            report();
        } else if (name == "commit") {
            session().commitComposition();
            report();
        } else if (name == "page" && w.size() > 1) {
            const auto delta = number<int>(w[1]);
            // The number is checked before session() is called, so an unreadable one neither
            // creates nor changes the session.
            if (!delta) return unreadableNumber(w[1]);
            session().turnPage(*delta);
            report();
        } else if (name == "click" && w.size() > 1) {
            const auto position = number<int>(w[1]);
            if (!position) return unreadableNumber(w[1]);
            session().selectCandidateOnPage(*position);
            report();
        } else if (name == "advance" && w.size() > 1) {
            // Up to a year at a time, so the manual clock stays far from its end.
            const auto seconds = number<double>(w[1]);
            // Written as a negated range so that "nan" is refused too, since every comparison with
            // it is false. The upper limit is 31,622,400 seconds.
            if (!seconds || !(*seconds >= 0 && *seconds <= 366 * 86400.0)) return unreadableNumber(w[1]);
            session();
            loop_.advance(platform::seconds(*seconds));
            report();
        } else {
            out_ << "  unknown directive\n";
        }
    }

    // The order of these members matters: the loop is built on the clock, and session_ is declared
    // after the loop, engines, store, client and setup, so it is destroyed before them.
    platform::ManualClock clock_;
    platform::MainLoop loop_{clock_};
    Preferences preferences_;
    std::shared_ptr<ScriptedEngineSource> engines_;
    std::shared_ptr<MemoryLearnedStore> store_;
    std::shared_ptr<RecordingClient> client_;
    std::optional<EngineSourceSetup> setup_;
    std::unique_ptr<InputSession> session_;
    // How many of the current client's insertions report() has already printed.
    std::size_t reported_ = 0;
    std::ostringstream out_;
};

// Any other word means live, so a misspelled option of the scripted engine gives a live engine and
// no error.
EngineTraits::Composition styleNamed(const std::string& s) {
    if (s == "staged") return EngineTraits::Composition::staged;
    if (s == "sentence") return EngineTraits::Composition::sentence;
    return EngineTraits::Composition::live;
}

}  // namespace

// Only the scripted kind is built in; others are registered through shared() and have to be there
// before a script names them.
EngineKinds::EngineKinds() {
    // scripted [live|staged|sentence] [learns] [takes]: a word-table engine.
    add("scripted", [](InputMode, const std::vector<std::string>& options,
                       EngineContext&) -> std::shared_ptr<CompositionEngine> {
        EngineTraits traits{EngineTraits::Composition::live, false, false, false};
        for (const auto& o : options) {
            if (o == "learns") traits.learnsCommits = true;
            else if (o == "takes") traits.takesRavoCandidates = true;
            else traits.composition = styleNamed(o);
        }
        return std::make_shared<ScriptedEngine>(traits);
    });
}

// Created on first use and kept until the program ends, so registered kinds serve every later run.
EngineKinds& EngineKinds::shared() {
    static EngineKinds kinds;
    return kinds;
}

// Null for an unknown kind, which the directive reports in the transcript. Otherwise it points
// into the registry's own entry, so the caller must not delete it.
const EngineFactory* EngineKinds::find(const std::string& kind) const {
    auto it = factories_.find(kind);
    return it == factories_.end() ? nullptr : &it->second;
}

const EngineSourceFactory* EngineKinds::findSource(const std::string& kind) const {
    auto it = sources_.find(kind);
    return it == sources_.end() ? nullptr : &it->second;
}

// Each call gets a new Runner, so nothing but the registry carries over from one script to the
// next.
std::string run(std::istream& script) { return Runner().run(script); }

// For the name "a" this reads a.replay and a.expected in the folder. None is returned only when
// the script cannot be opened; a missing expected file gives an empty string.
std::optional<Transcripts> replayScript(const std::filesystem::path& folder, const std::string& name) {
    std::ifstream in(folder / (name + ".replay"));
    if (!in) return std::nullopt;
    const auto expected = folder / (name + ".expected");
    Transcripts out{run(in), ""};
    // When the variable is set, even to an empty value, the new transcript is written before the
    // expected file is read. The two sides then agree, and the run records instead of testing.
    if (std::getenv("RAVO_WRITE_TRANSCRIPTS")) platform::atomicWrite(expected, out.actual);
    out.expected = platform::readFileIfPresent(expected).value_or("");
    return out;
}

}  // namespace ravo::replay
