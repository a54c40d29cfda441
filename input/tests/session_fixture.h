/*
 * Sets up a session with a live-style Chinese engine, a staged-style Japanese one and small word
 * lists. The engines are registered before each test, but the session exists only after start(),
 * so a test can first change engines, client or store. The helpers that read the display or change
 * preferences need that call first.
 */
#pragma once
// A session over scripted engines, an in-memory store and a recording client.

#include <gtest/gtest.h>

#include <memory>

#include "input/testing/scripted_engine.h"
#include "input/testing/session_rig.h"

namespace ravo {

using testing::MemoryLearnedStore;
using testing::RecordingClient;
using testing::ScriptedEngine;
using testing::ScriptedEngineSource;
using Role = CompositionSegment::Role;
using Style = EngineTraits::Composition;

class SessionTest : public ::testing::Test, protected testing::SessionRig {
protected:
    std::shared_ptr<ScriptedEngine> chinese = engine(Style::live, true, true);
    std::shared_ptr<ScriptedEngine> japanese = engine(Style::staged, true, true);
    int changes = 0;

    static std::shared_ptr<ScriptedEngine> engine(Style style, bool learns, bool takes) {
        return std::make_shared<ScriptedEngine>(EngineTraits{style, learns, takes, false});
    }

    void SetUp() override {
        source->engines[InputMode::chinese] = chinese;
        source->engines[InputMode::japanese] = japanese;
        // Candidates keep this order. The single character 中 covers the whole of zhongguoren,
        // which the bracket keys rely on.
        chinese->words = {{"ni", "你"}, {"ni", "泥"}, {"hao", "好"}, {"nihao", "你好"}, {"nihao", "拟好"},
                          {"zhongguoren", "中国人"}, {"zhongguoren", "中"}};
        japanese->words = {{"kyou", "今日"}, {"kyou", "京"}, {"kyou", "教"}};
    }

    void start(Preferences prefs = {}) {
        // Replaces the page size passed in, so a test that needs another one sets it through
        // setPrefs() afterwards.
        prefs.candidatesPerPage = 5;
        session = makeSession(prefs);
        session->onChange = [this](InputSession&) { ++changes; };
        session->attach(client);
    }

    void setPrefs(const std::function<void(Preferences&)>& change) {
        // Works on a copy of the current preferences, so settings the change does not touch, such
        // as the page size, stay.
        auto p = session->preferences();
        change(p);
        session->setPreferences(p);
    }

    // Each line of keys as the replay tool reads it ("ni", "delete control").
    bool press(const std::string& line) {
        // A mistyped key name fails the test here and shows the line.
        EXPECT_TRUE(testing::parseKeys(line)) << line;
        return SessionRig::press(line);
    }

    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        // Just the page on show, and empty when there is no window.
        if (const auto& c = session->display().candidates)
            for (const auto& candidate : c->candidates) out.push_back(candidate.text);
        return out;
    }
    // Counts within the page: list index 5 is 0 on the second page of five.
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
