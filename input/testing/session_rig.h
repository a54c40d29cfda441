#pragma once
// An input session over scripted engines, an in-memory store and a recording
// client, on a manual clock: what the tests and benchmarks drive.

#include <memory>
#include <string>

#include "core/computed_candidates/computed_candidates.h"
#include "input/input_session.h"
#include "input/testing/key_lines.h"
#include "input/testing/memory_learned_store.h"
#include "input/testing/recording_client.h"
#include "input/testing/scripted_engine_source.h"
#include "platform/main_loop.h"

namespace ravo::testing {

struct SessionRig {
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    std::shared_ptr<ScriptedEngineSource> source = std::make_shared<ScriptedEngineSource>();
    std::shared_ptr<MemoryLearnedStore> store = std::make_shared<MemoryLearnedStore>();
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    std::unique_ptr<InputSession> session;

    SessionRig() { client->bundle = "com.example.editor"; }

    // A session over the rig's engines and store, not yet attached.
    std::unique_ptr<InputSession> makeSession(const Preferences& preferences) {
        return std::make_unique<InputSession>(preferences, source, store, nullptr, std::nullopt,
                                              ComputedCandidates("gregorian", "UTC"), loop);
    }
    void start(const Preferences& preferences = {}) {
        session = makeSession(preferences);
        session->attach(client);
    }

    // Each key of a line (see key_lines.h) ("ni", "delete control");
    // whether the last one was consumed.
    bool press(const std::string& line) {
        bool consumed = false;
        if (const auto keys = parseKeys(line))
            for (const auto& key : *keys) consumed = session->handle(key);
        return consumed;
    }

    // Empties the client's document, whose growing text is not the session's cost.
    void clearDocument() {
        client->text.clear();
        client->caret = 0;
        client->inserted.clear();
    }
};

}  // namespace ravo::testing
