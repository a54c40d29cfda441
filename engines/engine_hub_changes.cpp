// What reshapes the engines after start-up: new settings, an optional data
// item installed or removed, and a crash loop at launch.

#include "core/text_analysis/foreign_words.h"
#include "core/log.h"
#include "engines/engine_hub.h"

namespace ravo {

// The new settings are stored first because refreshChineseDeployment(),
// makeJapaneseConfiguration() and personalNGrams() all read preferences_; the copy in `old` tells
// which parts have to react. Without a Japanese engine the Japanese part is skipped:
// japaneseEngine() will build its configuration from the stored settings.
void EngineHub::apply(const Preferences& preferences) {
    const Preferences old = preferences_;
    preferences_ = preferences;
    refreshChineseDeployment();
    const bool japaneseChanged =
        old.kanaInput != preferences_.kanaInput || old.japanesePredictions != preferences_.japanesePredictions ||
        old.liveConversion != preferences_.liveConversion || old.typoCorrection != preferences_.typoCorrection ||
        old.phoneticRomaji != preferences_.phoneticRomaji || old.contextualN != preferences_.contextualN ||
        old.pellornEnabled != preferences_.pellornEnabled;
    if (japanese_ && japaneseChanged) {
        if (!preferences_.pellornEnabled) {
            // A load in flight becomes stale.
            pellornLoaded_.reset();
            // A load started at generation 4 now meets generation 5: pellornLoaded() drops its
            // converter, even if the model was switched on again in between.
            ++pellornGeneration_;
        }
        japanese_->update(makeJapaneseConfiguration());
        startPellornLoadingIfNeeded();
    }
    if (old.learnsPhrases != preferences_.learnsPhrases) {
        if (japanese_ && japanese_->languageModel())
            japanese_->languageModel()->setPersonal(personalNGrams(InputMode::japanese));
        if (chineseRespelling_) chineseRespelling_->model->setPersonal(personalNGrams(InputMode::chinese));
    }
}

void EngineHub::refreshChineseDeployment() {
    const RimeSchema wanted = wantedSchema();
    if (runtime_->schema() == wanted && runtime_->isReady()) return;
    // Chinese was never asked for: its first preparation reads the new settings.
    // (A failed deployment also leaves no deployed schema; it must not stop here.)
    if (!chinesePrepared_ && !preparing_.isValid()) return;
    // The open composition lives in this session, so the switch waits until it is empty. One
    // waiter is enough: it calls this function again, which works out the wanted schema afresh and
    // so covers settings changed during the wait.
    if (chinese_ && !chinese_->state().isEmpty()) {
        if (pendingRedeploy_.isValid()) return;
        pendingRedeploy_ = HubTask::make();
        std::weak_ptr<EngineHub> self = weak();
        whenIdle(
            [self]() -> std::shared_ptr<CompositionEngine> {
                auto hub = self.lock();
                return hub ? hub->chinese_ : nullptr;
            },
            redeployPoll,
            [self] {
                auto hub = self.lock();
                if (!hub) return;
                const HubTask task = std::exchange(hub->pendingRedeploy_, HubTask());
                hub->refreshChineseDeployment();
                task.finish();
            });
        return;
    }
    chinese_.reset();
    // Returns at once if a preparation is already running; endChinesePreparation() then compares
    // the schemas again and starts the next one.
    prepareChinese();
}

void EngineHub::modelDidChange(ModelItem item) {
    switch (item) {
        case ModelItem::grammarModel:
            // The installed model's file stem is part of the wanted schema, so the comparison in
            // there notices when the model comes or goes.
            refreshChineseDeployment();
            break;
        case ModelItem::rimeIce:
            // The tables under an unchanged schema changed.
            if (const auto deployed = runtime_->schema(); deployed && deployed->dictionary == ChineseDictionary::rimeIce)
                runtime_->setNeedsDeployment();
            refreshChineseDeployment();
            break;
        case ModelItem::pellornModel:
            pellornLoaded_.reset();
            ++pellornGeneration_;
            // With pellornLoaded_ empty this configuration names no neural model; it is named
            // again once a fresh load has been adopted.
            if (japanese_) japanese_->update(makeJapaneseConfiguration());
            startPellornLoadingIfNeeded();
            break;
        case ModelItem::loanwordDictionary:
            foreignWords_ = ForeignWords::load(locations_.lexicon, locations_.loanwordDictionary());
            break;
    }
}

void EngineHub::recoverFromCrashLoop() {
    Log::engines().fault("Started several times within a minute; recovering");
    // While this is set, wantedSchema() leaves out the grammar model and
    // startPellornLoadingIfNeeded() returns early. The delayed turn below clears it and asks for
    // both again.
    isRecovering_ = true;
    runtime_->discardBuild();
    std::weak_ptr<EngineHub> self = weak();
    loop_.postAfter(recoveryPeriod, [self] {
        auto hub = self.lock();
        if (!hub) return;
        Log::engines().notice("Recovered");
        hub->isRecovering_ = false;
        hub->refreshChineseDeployment();
        hub->startPellornLoadingIfNeeded();
    });
}

}  // namespace ravo
