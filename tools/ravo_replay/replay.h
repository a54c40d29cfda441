#pragma once
// Drives one input session from a script of key events and directives and
// prints, after every step, what the session shows and commits.
//
// Script lines:
//   <key> [modifier...]   a key line as input/testing/key_lines.h reads it
//   !engine <mode> <kind> [options...]   an engine for a mode, made by a registered kind
//   !word <mode> <reading> <text> [annotation]   a word of that mode's scripted engine
//   !prefs <json object>   settings changed from the current ones
//   !loading <mode> | !ready <mode> | !failing <mode>
//   !client <bundle id> | !select <text> | !secure on|off | !mode <mode>
//   (!store tells the engine source that the learned words changed)
//   !shifttap | !retype romaji|kana | !reconvert | !commit | !page <delta>
//   !click <position> | !advance <seconds> | !store <mode> <reading> <text>
//   !source <kind> [options...]   engines from a registered source (the engine
//                         hub) instead of the scripted ones; before the first key
//   !wait                 lets the source finish what it started (deployments, loads)
//   # a comment

#include <filesystem>
#include <functional>
#include <optional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/composition_engine.h"
#include "core/key_input.h"
#include "core/preferences.h"
#include "input/engine_source.h"
#include "core/learned_word.h"
#include "platform/main_loop.h"

namespace ravo::testing {
class MemoryLearnedStore;
class ScriptedEngineSource;
}  // namespace ravo::testing

namespace ravo::replay {

// What an engine kind may reach of the replay: the engine source (whose
// listeners follow learned-word and script changes) and the learned words.
struct EngineContext {
    testing::ScriptedEngineSource& source;
    testing::MemoryLearnedStore& store;
};

// Makes the engine named by an `!engine` line from its options; later
// engines register their kinds here.
using EngineFactory =
    std::function<std::shared_ptr<CompositionEngine>(InputMode, const std::vector<std::string>&, EngineContext&)>;

// Engines from outside the replay kit (the engine hub with its real engines):
// the source and the learned store the session uses, and how the replay
// reaches into them.
struct EngineSourceSetup {
    std::shared_ptr<EngineSource> source;
    std::shared_ptr<LearnedStoreInterface> store;
    // Runs the loop until the source has nothing left to finish.
    std::function<void()> settle;
    // New settings, after the session has them.
    std::function<void(const Preferences&)> apply;
    // A word added to the learned store (the `!store` line).
    std::function<void(InputMode, const std::string&, const std::string&)> addWord;
};
using EngineSourceFactory =
    std::function<std::optional<EngineSourceSetup>(const std::vector<std::string>&, platform::MainLoop&, const Preferences&)>;

class EngineKinds {
public:
    static EngineKinds& shared();
    void add(const std::string& kind, EngineFactory factory) { factories_[kind] = std::move(factory); }
    const EngineFactory* find(const std::string& kind) const;
    void addSource(const std::string& kind, EngineSourceFactory factory) { sources_[kind] = std::move(factory); }
    const EngineSourceFactory* findSource(const std::string& kind) const;

private:
    EngineKinds();
    std::map<std::string, EngineFactory> factories_;
    std::map<std::string, EngineSourceFactory> sources_;
};

// Runs the script and returns the printed transcript.
std::string run(std::istream& script);

// Runs `<name>.replay` of the folder and gives its transcript and the checked
// one of `<name>.expected` (RAVO_WRITE_TRANSCRIPTS=1 writes that afresh after a
// reviewed change); none when the script cannot be read.
struct Transcripts {
    std::string actual;
    std::string expected;
};
std::optional<Transcripts> replayScript(const std::filesystem::path& folder, const std::string& name);

}  // namespace ravo::replay
