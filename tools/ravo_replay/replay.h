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
//   # a comment

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/composition_engine.h"
#include "core/key_input.h"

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

class EngineKinds {
public:
    static EngineKinds& shared();
    void add(const std::string& kind, EngineFactory factory) { factories_[kind] = std::move(factory); }
    const EngineFactory* find(const std::string& kind) const;

private:
    EngineKinds();
    std::map<std::string, EngineFactory> factories_;
};

// Runs the script and returns the printed transcript.
std::string run(std::istream& script);

}  // namespace ravo::replay
