#pragma once
// What the hub needs of librime: the deployed schema and its readiness,
// deployment, the stale mark, the build folder, and engines over it. The
// program's runtime is librime's (RimeChineseRuntime); the hub's tests script one.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/settings_values.h"
#include "rime/chinese_engine.h"
#include "rime/rime_runtime.h"
#include "rime/rime_schema.h"
#include "rime/zhuyin_engine.h"

namespace ravo {

class ChineseRuntime {
public:
    using Completion = std::function<void(std::exception_ptr)>;
    virtual ~ChineseRuntime() = default;

    virtual bool isReady() const = 0;
    // The schema last deployed; none before the first success and after a failure.
    virtual std::optional<RimeSchema> schema() const = 0;
    // Deploys unless the schema is deployed and nothing is stale; `done` runs on the main loop.
    virtual void prepare(const RimeSchema& schema, const std::string& version, Completion done) = 0;
    virtual void setNeedsDeployment() = 0;
    // Deletes the build folder unless a deployment runs; failures are ignored.
    virtual void discardBuild() = 0;
    // An engine over the deployed data, its session not yet open; zhuyin
    // engines offer the learned words the lookup gives.
    virtual std::shared_ptr<ChineseEngine> makeEngine(ChineseKeyboard keyboard, ChineseScript script,
                                                      ZhuyinEngine::LearnedWords learnedWords) = 0;
};

// librime's runtime over the hub's two Rime folders.
class RimeChineseRuntime final : public ChineseRuntime {
public:
    static constexpr int candidateLimit = 30;

    RimeChineseRuntime(RimeRuntime::Directories directories, platform::MainLoop& loop)
        : runtime_(std::move(directories), loop) {}

    bool isReady() const override { return runtime_.isReady(); }
    std::optional<RimeSchema> schema() const override { return runtime_.schema(); }
    void prepare(const RimeSchema& schema, const std::string& version, Completion done) override {
        runtime_.prepare(schema, version, std::move(done));
    }
    void setNeedsDeployment() override { runtime_.setNeedsDeployment(); }
    void discardBuild() override;
    std::shared_ptr<ChineseEngine> makeEngine(ChineseKeyboard keyboard, ChineseScript script,
                                              ZhuyinEngine::LearnedWords learnedWords) override;

    RimeRuntime& runtime() { return runtime_; }

private:
    RimeRuntime runtime_;
};

}  // namespace ravo
