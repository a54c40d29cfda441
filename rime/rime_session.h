#pragma once
// One librime session for one composition engine. It remembers the deployment
// it was opened under: after a redeployment it reports nothing until reopened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/composition.h"
#include "core/settings_values.h"
#include "rime/rime_runtime.h"

namespace ravo {

class RimeSession {
public:
    // The runtime outlives its sessions (the engine hub owns both).
    RimeSession(RimeRuntime& runtime, ChineseScript script);
    ~RimeSession();
    RimeSession(const RimeSession&) = delete;
    RimeSession& operator=(const RimeSession&) = delete;

    // Opens a session (or keeps a live one) on the generated schema, with the
    // script's switch on. A new session is readied for its first key unless
    // `ready` is false: then warmUp does that, once nothing is composed.
    bool open(bool ready = true);
    // librime's work for a session's first key (reading the user dictionary,
    // building the filters' tables: 10 ms and more) done now, by one key
    // typed and cleared. Only while nothing is composed in it.
    void warmUp();
    bool isLive() const;
    void close();
    // The user dictionary's table, read off this thread, in place of the one
    // the session reads from (shared by every session): no reopening. A
    // session that is not open opens, reading the file afresh. The handle
    // keeps the old table, to be freed where it costs no key a wait.
    bool adoptUserDictionary(RavoLearnedWords& words);

    std::string input() const;
    void setInput(std::string_view text);
    std::optional<std::string> takeCommit();
    std::vector<Candidate> candidates(int limit) const;
    // Converts a whole reading by always taking the first candidate.
    std::optional<std::string> firstChoice(std::string_view reading);

    RimeSessionId id() const { return id_; }
    std::int64_t deployment() const { return deployment_; }
    ChineseScript script() const { return script_; }
    void setScript(ChineseScript script) { script_ = script; }
    RimeRuntime& runtime() const { return runtime_; }

private:
    RimeRuntime& runtime_;
    RimeSessionId id_ = 0;
    std::int64_t deployment_ = 0;
    ChineseScript script_;
};

}  // namespace ravo
