#pragma once
// A session over scripted engines, an in-memory store and a recording client.

#include <gtest/gtest.h>

#include <memory>

#include "core/computed_candidates.h"
#include "input/input_session.h"
#include "platform/main_loop.h"
#include "tools/ravo_replay/memory_learned_store.h"
#include "tools/ravo_replay/recording_client.h"
#include "tools/ravo_replay/replay.h"
#include "tools/ravo_replay/scripted_engine.h"
#include "tools/ravo_replay/scripted_engine_source.h"

namespace ravo {

using replay::MemoryLearnedStore;
using replay::RecordingClient;
using replay::ScriptedEngine;
using replay::ScriptedEngineSource;
using Role = CompositionSegment::Role;
using Style = EngineTraits::Composition;

class SessionTest : public ::testing::Test {
protected:
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    std::shared_ptr<ScriptedEngineSource> source = std::make_shared<ScriptedEngineSource>();
    std::shared_ptr<MemoryLearnedStore> store = std::make_shared<MemoryLearnedStore>();
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    std::shared_ptr<ScriptedEngine> chinese = engine(Style::live, true, true);
    std::shared_ptr<ScriptedEngine> japanese = engine(Style::staged, true, true);
    std::unique_ptr<InputSession> session;
    int changes = 0;

    static std::shared_ptr<ScriptedEngine> engine(Style style, bool learns, bool takes) {
        return std::make_shared<ScriptedEngine>(EngineTraits{style, learns, takes, false});
    }

    void SetUp() override {
        source->engines[InputMode::chinese] = chinese;
        source->engines[InputMode::japanese] = japanese;
        chinese->words = {{"ni", "你"}, {"ni", "泥"}, {"hao", "好"}, {"nihao", "你好"}, {"nihao", "拟好"},
                          {"zhongguoren", "中国人"}, {"zhongguoren", "中"}};
        japanese->words = {{"kyou", "今日"}, {"kyou", "京"}, {"kyou", "教"}};
        client->bundle = "com.example.editor";
    }

    void start(Preferences prefs = {}) {
        prefs.candidatesPerPage = 5;
        session = std::make_unique<InputSession>(prefs, source, store, nullptr, std::nullopt,
                                                 ComputedCandidates("gregorian", "UTC"), loop);
        session->onChange = [this](InputSession&) { ++changes; };
        session->attach(client);
    }

    void setPrefs(const std::function<void(Preferences&)>& change) {
        auto p = session->preferences();
        change(p);
        session->setPreferences(p);
    }

    // Each line of keys as the replay tool reads it ("ni", "delete control").
    bool press(const std::string& line) {
        bool consumed = false;
        const auto keys = replay::parseKeys(line);
        EXPECT_TRUE(keys) << line;
        if (keys)
            for (const auto& key : *keys) consumed = session->handle(key);
        return consumed;
    }

    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        if (const auto& c = session->display().candidates)
            for (const auto& candidate : c->candidates) out.push_back(candidate.text);
        return out;
    }
    std::optional<int> shownHighlight() const {
        const auto& c = session->display().candidates;
        return c ? c->highlightedIndex : std::nullopt;
    }
    std::string marked() const {
        std::string out;
        for (const auto& s : session->display().segments) out += s.text;
        return out;
    }
};

}  // namespace ravo
