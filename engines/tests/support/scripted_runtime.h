/*
 * Stands in for deployment and composition with plain in-memory state. Preparing a schema queues a
 * deployment with its callback, and the test later ends it with success or failure, which settles
 * readiness and then calls back. Engines made by the runtime stay listed in it and share its flag
 * for opening sessions, so a test can change that answer for all of them at once. They count the
 * calls they get, and refuse some of them while text is composed.
 */
#pragma once
// A librime stand-in whose deployments the test ends by hand, with Chinese
// engines whose sessions open or not as told and that compose on demand.

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/chinese_runtime.h"

namespace ravo::test {

class ScriptedChineseEngine final : public ChineseEngine {
public:
    explicit ScriptedChineseEngine(std::shared_ptr<bool> opens, ChineseKeyboard keyboard, ChineseScript script)
        : keyboard(keyboard), script(script), opens_(std::move(opens)) {}

    ChineseKeyboard keyboard;
    ChineseScript script;
    ZhuyinEngine::LearnedWords learnedWords;
    int sessionOpenings = 0;
    int reloads = 0;
    bool adoptsTables = false;
    int adoptions = 0;
    int scriptChanges = 0;

    // Empty text gives the empty state, which is how clear works; other text becomes one input
    // segment in the composing phase.
    void compose(std::string text) {
        state_ = text.empty() ? CompositionState::empty()
                              : CompositionState({CompositionSegment(text, CompositionSegment::Role::input)}, 0, {},
                                                 std::nullopt, CompositionState::Phase::composing, text, text);
    }

    bool openSession() override {
        ++sessionOpenings;
        // The shared flag is read at each call, so changing it also affects engines already made.
        // Refused openings are counted too.
        return *opens_;
    }
    // Left unready, the session is readied by warmUp, as librime's is: only with nothing composed.
    bool openSessionUnready() override {
        ++unreadyOpenings;
        return *opens_;
    }
    void warmUp() override {
        if (state_.isEmpty()) ++warmUps;
    }
    int unreadyOpenings = 0;
    int warmUps = 0;
    bool reloadUserDictionary() override {
        // Refused while text is composed or sessions don't open; reloads counts only the accepted
        // ones, unlike sessionOpenings.
        if (!state_.isEmpty() || !*opens_) return false;
        ++reloads;
        return true;
    }
    // Takes a table read back only when told to; otherwise the hub reopens the session.
    bool adoptUserDictionary(RavoLearnedWords&) override {
        if (!state_.isEmpty() || !*opens_ || !adoptsTables) return false;
        ++adoptions;
        return true;
    }
    void setScript(ChineseScript s) override {
        script = s;
        // Counts calls, even when the script is the one already set.
        ++scriptChanges;
    }
    const std::optional<ChineseRespelling>& respelling() const override { return respelling_; }
    void setRespelling(std::optional<ChineseRespelling> r) override { respelling_ = std::move(r); }

    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view) const override { return true; }
    // Appends to the present reading: after compose("ni"), insert("h") composes "nih".
    void insert(std::string_view text) override { compose(state_.reading + std::string(text)); }
    // Deleting, moving, converting and selecting leave the composition alone; it changes only
    // through compose, insert and clear.
    void deleteBackward() override {}
    void deleteForward() override {}
    void moveCaret(CaretMotion) override {}
    bool convert() override { return false; }
    void highlight(int) override {}
    SelectionResult select(int) override { return SelectionResult::continued(); }
    std::optional<Commit> commitConverted() override { return std::nullopt; }
    std::optional<Commit> commitRaw() override { return std::nullopt; }
    void clear() override { compose(""); }
    void restore(std::string_view) override {}

private:
    std::shared_ptr<bool> opens_;
    std::optional<ChineseRespelling> respelling_;
    EngineTraits traits_{EngineTraits::Composition::live, true, true, false};
    CompositionState state_ = CompositionState::empty();
};

class ScriptedChineseRuntime final : public ChineseRuntime {
public:
    struct Deployment {
        RimeSchema schema;
        Completion done;
    };

    // Shared with the engines it made: whether their sessions open.
    std::shared_ptr<bool> sessionsOpen = std::make_shared<bool>(true);
    // Deployments still waiting for the test, oldest first; the list below also keeps those that
    // have ended.
    std::deque<Deployment> running;
    std::vector<RimeSchema> deployments;
    int discards = 0;
    std::vector<std::shared_ptr<ScriptedChineseEngine>> engines;

    // A stale mark makes this false while schema() still names the last deployed schema.
    bool isReady() const override { return initialized_ && running.empty() && deployed_ && !stale_; }
    std::optional<RimeSchema> schema() const override { return deployed_; }
    void prepare(const RimeSchema& schema, const std::string&, Completion done) override {
        // A schema already deployed and not stale calls back at once, before returning, and adds
        // nothing to either list.
        if (initialized_ && deployed_ == schema && !stale_ && running.empty()) return done(nullptr);
        // Cleared at the start, not the end, so a mark set during a deployment outlasts it:
        // prepare, setNeedsDeployment, succeed leaves isReady() false, and the next prepare
        // deploys again.
        stale_ = false;
        // Dropped before the new deployment ends, so if that one fails, schema() stays empty.
        deployed_.reset();
        initialized_ = true;
        deployments.push_back(schema);
        running.push_back({schema, std::move(done)});
    }
    void setNeedsDeployment() override { stale_ = true; }
    void discardBuild() override {
        // Counts only calls made with no deployment running.
        if (running.empty()) ++discards;
    }
    std::shared_ptr<ChineseEngine> makeEngine(ChineseKeyboard keyboard, ChineseScript script,
                                              ZhuyinEngine::LearnedWords learnedWords) override {
        auto engine = std::make_shared<ScriptedChineseEngine>(sessionsOpen, keyboard, script);
        engine->learnedWords = std::move(learnedWords);
        engines.push_back(engine);
        return engine;
    }

    // Ends the oldest running deployment.
    void succeed() { finish(nullptr); }
    void fail() { finish(std::make_exception_ptr(RimeRuntime::Error(RimeRuntime::Error::Case::deploymentFailed))); }
    bool isStale() const { return stale_; }

private:
    // Needs a running deployment. It is taken off the queue and the result recorded before the
    // callback runs, so the callback sees the new state and may call prepare again. With A and B
    // queued, the first success records A, but isReady() stays false until B ends too.
    void finish(std::exception_ptr error) {
        auto deployment = std::move(running.front());
        running.pop_front();
        if (!error) deployed_ = deployment.schema;
        deployment.done(error);
    }

    bool initialized_ = false;
    bool stale_ = false;
    std::optional<RimeSchema> deployed_;
};

}  // namespace ravo::test
