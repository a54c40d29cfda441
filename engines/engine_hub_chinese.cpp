// The Chinese side of the hub: the wanted schema, one preparation at a time,
// deployment, readiness, the failure state and the two backoffs.

#include <algorithm>

#include "core/log.h"
#include "engines/engine_hub.h"
#include "rime/rime_user_dictionary.h"

namespace ravo {

RimeSchema EngineHub::wantedSchema() const {
    RimeSchema schema;
    schema.keyboard = preferences_.chineseKeyboard;
    schema.scheme = preferences_.pinyinScheme;
    schema.fuzzy = preferences_.fuzzyPinyin;
    if (preferences_.useGrammarModel && !isRecovering_)
        if (const auto model = locations_.grammarModel()) schema.grammar = model->stem().string();
    schema.dictionary = preferences_.chineseDictionary == ChineseDictionary::rimeIce && locations_.hasRimeIce()
                            ? ChineseDictionary::rimeIce
                            : ChineseDictionary::wanxiang;
    return schema;
}

platform::Duration EngineHub::nextWait(std::optional<platform::Duration> previous) {
    if (!previous) return firstRetryWait;
    return std::min<platform::Duration>(*previous * 2, longestRetryWait);
}

std::shared_ptr<CompositionEngine> EngineHub::chineseEngine(bool readyLater) {
    if (!runtime_->isReady() || deploying_) {
        prepareChinese();
        return nullptr;
    }
    if (!chinese_) {
        const RimeSchema deployed = *runtime_->schema();
        chinese_ = runtime_->makeEngine(deployed.keyboard, chineseScript_, learnedWordsLookup());
        installRespelling(*chinese_);
        // A new session reads the file as it is.
        chineseWordsNeedReload_ = false;
        chineseWordsTable_.reset();
    }
    if (readyLater ? chinese_->openSessionUnready() : chinese_->openSession()) {
        sessionRetry_.reset();
        if (readyLater) warmUpChineseSoon();
        return chinese_;
    }
    rebuildChineseSession();
    return nullptr;
}

// A deployment's session is readied for its first key a moment later, in a
// turn of its own: at the start, the desktop's messages that came meanwhile
// (an input context made, focused, its menu asked for) are answered first,
// and the readying runs while the application answers them in turn. A key
// that comes before it does that work itself, as it would have waited for it.
void EngineHub::warmUpChineseSoon() {
    const std::weak_ptr<ChineseEngine> engine = chinese_;
    const std::uint64_t requests = chineseRequests_;
    std::weak_ptr<EngineHub> self = weak();
    loop_.postAfter(sessionWarmUpDelay, [self, engine, requests] {
        auto hub = self.lock();
        const auto chinese = engine.lock();
        // Asked for since: a composition began, and did that work.
        if (!hub || !chinese || hub->chinese_ != chinese || hub->chineseRequests_ != requests) return;
        chinese->warmUp();
    });
}

ZhuyinEngine::LearnedWords EngineHub::learnedWordsLookup() {
    std::weak_ptr<EngineHub> self = weak();
    return [self](const std::string& reading) {
        std::vector<std::string> texts;
        auto hub = self.lock();
        if (!hub || !hub->store_) return texts;
        for (const auto& word : hub->store_->lookup(reading, InputMode::chinese))
            texts.push_back(hub->store_->text(word, hub->chineseScript_));
        return texts;
    };
}

void EngineHub::prepareChinese() {
    const RimeSchema wanted = wantedSchema();
    if (preparing_.isValid()) return;
    if (runtime_->isReady() && runtime_->schema() == wanted) return;
    if (retry_ && retry_->schema == wanted && now() < retry_->at) return;
    const bool rebuild = retry_ && retry_->schema == wanted;
    deploying_ = true;
    // The session about to open would read the learned words' table on this
    // thread: it is read meanwhile, beside the deployment.
    if (!chinesePrepared_ && store_)
        loop_.runInBackground<bool>(
            [folder = locations_.rimeUser](const platform::CancellationToken&) { return RimeUserDictionary::offer(folder); },
            [](bool) {});
    chinesePrepared_ = true;
    preparing_ = HubTask::make();
    const bool respellingNeedsDecoders = !(chineseRespelling_ && chineseRespelling_->schema == wanted) &&
                                         !(decoders_ && decoders_->schema == wanted);
    if (respellingNeedsDecoders && !(decodersLoading_ && decodersLoading_->schema == wanted))
        decodersLoading_ = DecodersLoading{wanted, std::async(std::launch::async, [wanted, locations = locations_] {
                                                       return makeDecoders(wanted, locations);
                                                   }).share()};
    std::weak_ptr<EngineHub> self = weak();
    loop_.post([self, wanted, rebuild] {
        if (auto hub = self.lock()) hub->deployChinese(wanted, rebuild);
    });
}

void EngineHub::deployChinese(const RimeSchema& schema, bool rebuild) {
    const platform::TimePoint start = now();
    if (rebuild) {
        runtime_->discardBuild();
    } else if (runtime_->isReady() && runtime_->schema() == wantedSchema()) {
        deploying_ = false;
        const HubTask task = std::exchange(preparing_, HubTask());
        if (onEngineReady_) onEngineReady_(InputMode::chinese);
        task.finish();
        return;
    }
    // The language model and the decoders do not depend on the deployment:
    // they load while librime deploys and take effect once it has succeeded.
    struct Join {
        int left = 2;
        std::exception_ptr error;
        std::function<void()> publishRespelling;
    };
    auto join = std::make_shared<Join>();
    std::weak_ptr<EngineHub> self = weak();
    auto joined = [self, join, schema, rebuild, start] {
        if (--join->left > 0) return;
        auto hub = self.lock();
        if (!hub) return;
        if (join->error) return hub->chineseDeploymentFailed(schema, join->error);
        hub->deploying_ = false;
        if (join->publishRespelling) join->publishRespelling();
        hub->chineseDeployed(schema, rebuild, start);
    };
    prepareRespelling(schema, [join, joined](std::function<void()> publish) {
        join->publishRespelling = std::move(publish);
        joined();
    });
    runtime_->prepare(schema, version_, [join, joined](std::exception_ptr error) {
        join->error = error;
        joined();
    });
}

void EngineHub::chineseDeployed(const RimeSchema&, bool rebuild, platform::TimePoint start) {
    Log::engines().notice("Chinese ready in %{public}s%{public}s", durationText(now() - start),
                          rebuild ? " after a rebuild" : "");
    setChineseError(nullptr);
    retry_.reset();
    if (runtime_->schema() == wantedSchema()) {
        chineseEngine(true);
        scheduleChineseWordsUpdate(platform::Duration::zero());
        if (onEngineReady_) onEngineReady_(InputMode::chinese);
    }
    // A deployment compiles the tables on threads of its own and frees what it built them from.
    releaseFreedMemory();
    endChinesePreparation();
}

void EngineHub::chineseDeploymentFailed(const RimeSchema& schema, std::exception_ptr error) {
    deploying_ = false;
    setChineseError(error);
    const platform::Duration wait =
        nextWait(retry_ && retry_->schema == schema ? std::optional(retry_->wait) : std::nullopt);
    retry_ = Retry{schema, now() + wait, wait};
    Log::engines().error("Chinese deployment failed, retrying after %{public}s: %{public}s", durationText(wait),
                         chineseErrorDescription().value_or(""));
    endChinesePreparation();
}

void EngineHub::endChinesePreparation() {
    const HubTask task = std::exchange(preparing_, HubTask());
    // Settings that changed meanwhile, or a rebuild asked for meanwhile.
    if (!runtime_->schema() || runtime_->schema() != wantedSchema() || !runtime_->isReady()) prepareChinese();
    task.finish();
}

void EngineHub::rebuildChineseSession() {
    chinese_.reset();
    setChineseError(std::make_exception_ptr(RimeRuntime::Error(RimeRuntime::Error::Case::sessionUnavailable)));
    if (sessionRetry_ && now() < sessionRetry_->at) return;
    const platform::Duration wait = nextWait(sessionRetry_ ? std::optional(sessionRetry_->wait) : std::nullopt);
    sessionRetry_ = SessionRetry{now() + wait, wait};
    Log::engines().error("Chinese session did not open; rebuilding, then waiting %{public}s before another",
                         durationText(wait));
    runtime_->setNeedsDeployment();
    retry_ = Retry{wantedSchema(), now(), wait};
    prepareChinese();
}

void EngineHub::retryChinese() {
    if (sessionRetry_) {
        sessionRetry_.reset();
        runtime_->setNeedsDeployment();
    }
    if (retry_) {
        retry_->at = now();
        prepareChinese();
    }
}

void EngineHub::setChineseError(std::exception_ptr error) {
    const bool changed = (chineseError_ == nullptr) != (error == nullptr);
    chineseError_ = error;
    if (changed && onChineseStatusChange_) onChineseStatusChange_();
}

}  // namespace ravo
