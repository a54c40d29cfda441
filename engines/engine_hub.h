#pragma once
// The one owner of the conversion engines and what they need: librime's
// runtime and the current Chinese engine, the Japanese engine, the character
// language models, the script converters and the loanword tables. It deploys
// the Chinese data in the background, retries failed deployments and sessions
// with a backoff, upgrades the Japanese engine between compositions, keeps
// librime's learned-words dictionary in step with the learned store, follows
// settings and model changes, and recovers after a crash loop. The session
// reaches it as EngineSource, the learned store as ChineseForms, the model
// library as ModelHost. Confined to the main loop; its chains of work hold it
// weakly and end without effect once it is gone.

#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/chinese_forms.h"
#include "core/preferences.h"
#include "duskell/duskell_engine.h"
#include "engines/chinese_runtime.h"
#include "engines/engine_hub_locations.h"
#include "engines/hub_task.h"
#include "engines/model_host.h"
#include "engines/pinyin_decoders.h"
#include "input/engine_source.h"
#include "learning/learned_store.h"
#include "lm/blended_language_model.h"
#include "platform/main_loop.h"
#include "rime/pinyin_words.h"
#include "rime/rime_user_dictionary.h"
#include "rime/script_converter.h"
#include "rime/sentence_respeller.h"

namespace ravo {

class EngineHub final : public EngineSource,
                        public ChineseForms,
                        public ModelHost,
                        public std::enable_shared_from_this<EngineHub> {
public:
    using Locations = EngineHubLocations;

    // What the hub builds its engines with. The program takes the defaults
    // (librime, DuskellEngine and its loaders); tests script them.
    struct Backends {
        std::function<std::unique_ptr<ChineseRuntime>(const Locations&, platform::MainLoop&)> makeChineseRuntime;
        // Throws when the engine cannot be built (the default dictionary is missing).
        std::function<std::shared_ptr<DuskellEngine>(const DuskellEngine::Configuration&)> makeJapanese;
        std::function<std::future<DuskellEngine::MemoryDictionary>()> loadMemoryDictionary;
        std::function<std::future<std::optional<DuskellEngine::PellornConverter>>(std::filesystem::path,
                                                                                 std::filesystem::path)>
            loadPellorn;
    };

    // The result of one write of the learned-words table.
    struct ChineseWordsWrite {
        std::optional<PinyinDecoders> decoders;
        bool written = false;
        // The written table read back for the engine to adopt; none when not written or unreadable.
        RimeUserDictionary::Loaded table;
        // Why the file could not be written; none when it was or need not be.
        std::optional<std::string> error;
    };

    static constexpr platform::Duration firstRetryWait = std::chrono::seconds(5);
    static constexpr platform::Duration longestRetryWait = std::chrono::seconds(600);
    static constexpr platform::Duration redeployPoll = std::chrono::milliseconds(250);
    static constexpr platform::Duration adoptionPoll = std::chrono::milliseconds(200);
    static constexpr platform::Duration reloadRetry = std::chrono::seconds(1);
    // The table written is read back on the worker and taken by the engine as
    // soon as nothing is composed. Where that fails, reopening the Chinese
    // session reads the whole user dictionary, tens of milliseconds on the main
    // loop (librime is only ever called from it): it waits until Chinese has
    // been left alone this long, and a composition begun or seen meanwhile puts
    // it off again.
    static constexpr platform::Duration reloadIdle = std::chrono::milliseconds(1500);
    static constexpr platform::Duration reloadPoll = std::chrono::milliseconds(250);
    static constexpr platform::Duration recoveryPeriod = std::chrono::seconds(120);
    // How long a deployment's new session waits before it is readied for its first key.
    static constexpr platform::Duration sessionWarmUpDelay = std::chrono::milliseconds(8);

    // Builds the hub, registers it with the store as its ChineseForms and
    // schedules the first learned-words update. Loads no engine, model or file.
    static std::shared_ptr<EngineHub> make(Locations locations, Preferences preferences,
                                           std::shared_ptr<LearnedStore> store, std::string version,
                                           platform::Duration chineseWordsDelay, platform::MainLoop& loop,
                                           Backends backends = {});
    static Backends defaultBackends();
    ~EngineHub() override;
    EngineHub(const EngineHub&) = delete;
    EngineHub& operator=(const EngineHub&) = delete;

    // EngineSource
    std::shared_ptr<CompositionEngine> engine(InputMode mode) override;
    void prepare(InputMode mode) override;
    const std::function<void(InputMode)>& onEngineReady() const override { return onEngineReady_; }
    void setOnEngineReady(std::function<void(InputMode)> callback) override { onEngineReady_ = std::move(callback); }
    bool isFailing(InputMode mode) const override { return mode == InputMode::chinese && chineseError_ != nullptr; }
    void learnedWordsDidChange() override;
    void setChineseScript(ChineseScript script) override;
    std::optional<std::string> chineseText(const std::string& text) override;
    std::optional<std::string> chineseReading(const std::string& text) override;
    std::optional<std::string> pinyin(const std::string& text) override;
    std::shared_ptr<const ForeignWords> foreignWords() override;

    // ChineseForms
    std::optional<std::string> simplified(std::string_view text) override;
    std::optional<std::string> text(std::string_view text, ChineseScript script) override;

    // ModelHost
    Locations locations() const override { return locations_; }
    void modelDidChange(ModelItem item) override;

    // Settings and recovery.
    void apply(const Preferences& preferences);
    void recoverFromCrashLoop();
    bool isRecovering() const { return isRecovering_; }
    bool isGrammarModelInstalled() const { return locations_.hasGrammarModel(); }
    bool isPellornModelInstalled() const { return locations_.hasPellornModel(); }
    bool isRimeIceInstalled() const { return locations_.hasRimeIce(); }

    // The Chinese failure state and the user's retry.
    std::exception_ptr chineseError() const { return chineseError_; }
    std::optional<std::string> chineseErrorDescription() const;
    void setOnChineseStatusChange(std::function<void()> callback) { onChineseStatusChange_ = std::move(callback); }
    void retryChinese();

    // Each runs `done` on the main loop once the work it names has ended.
    void waitUntilReady(std::function<void()> done);
    void waitForJapaneseDictionary(std::function<void()> done);
    void waitForPellorn(std::function<void()> done);
    void waitForLearnedWords(std::function<void()> done);

    // Read-outs for the settings window, the diagnostics and the tests.
    const std::string& version() const { return version_; }
    const Preferences& preferences() const { return preferences_; }
    ChineseScript chineseScript() const { return chineseScript_; }
    RimeSchema wantedSchema() const;
    ChineseRuntime& chineseRuntime() { return *runtime_; }
    const std::shared_ptr<ChineseEngine>& currentChineseEngine() const { return chinese_; }
    const std::shared_ptr<DuskellEngine>& currentJapaneseEngine() const { return japanese_; }
    const std::optional<std::filesystem::path>& pellornLoaded() const { return pellornLoaded_; }
    std::int64_t pellornGeneration() const { return pellornGeneration_; }
    bool isPreparingChinese() const { return preparing_.isValid(); }
    bool isDeployingChinese() const { return deploying_; }
    bool hasPendingRedeploy() const { return pendingRedeploy_.isValid(); }
    bool chineseWordsNeedReload() const { return chineseWordsNeedReload_; }
    const std::optional<PinyinDecoders>& decoders() const { return decoders_; }
    std::shared_ptr<SentenceRespeller> chineseRespeller() const;
    std::shared_ptr<BlendedLanguageModel> chineseLanguageModel() const;
    struct Retry {
        RimeSchema schema;
        platform::TimePoint at;
        platform::Duration wait;
    };
    struct SessionRetry {
        platform::TimePoint at;
        platform::Duration wait;
    };
    const std::optional<Retry>& deploymentRetry() const { return retry_; }
    const std::optional<SessionRetry>& sessionRetry() const { return sessionRetry_; }
    // How many times a script converter was opened (a cached failure is not reopened).
    int converterOpenings() const { return converterOpenings_; }

    // The standard text of a duration: seconds as a decimal, then "seconds".
    static std::string durationText(platform::Duration duration);

private:
    EngineHub(Locations locations, Preferences preferences, std::shared_ptr<LearnedStore> store, std::string version,
              platform::Duration chineseWordsDelay, platform::MainLoop& loop, Backends backends);
    std::weak_ptr<EngineHub> weak() { return weak_from_this(); }
    platform::TimePoint now() const { return loop_.clock().now(); }

    // Chinese deployment, sessions and retries.
    // With `readyLater`, a new session's first-key work is left to warmUpChineseSoon.
    std::shared_ptr<CompositionEngine> chineseEngine(bool readyLater = false);
    void warmUpChineseSoon();
    void prepareChinese();
    void awaitPreparation(std::function<void()> done);
    // Runs `done` once the field names no running task.
    void awaitTask(HubTask EngineHub::*field, std::function<void()> done);
    void deployChinese(const RimeSchema& schema, bool rebuild);
    void chineseDeployed(const RimeSchema& schema, bool rebuild, platform::TimePoint start);
    void chineseDeploymentFailed(const RimeSchema& schema, std::exception_ptr error);
    void endChinesePreparation();
    // The heap's free pages back to the system, on a worker.
    void releaseFreedMemory();
    void rebuildChineseSession();
    void setChineseError(std::exception_ptr error);
    ZhuyinEngine::LearnedWords learnedWordsLookup();
    static platform::Duration nextWait(std::optional<platform::Duration> previous);

    // Language models, respelling, scripts and readings.
    std::shared_ptr<const CharacterLanguageModel> loadLanguageModel(InputMode mode) const;
    // Loads what respelling `schema` needs off the main loop, then calls `done`
    // with the step that puts it in place (none when there is nothing to change).
    void prepareRespelling(const RimeSchema& schema, std::function<void(std::function<void()>)> done);
    void finishRespelling(const RimeSchema& schema, std::shared_ptr<const PinyinDecoder> decoder);
    void installRespelling(ChineseEngine& engine);
    const ScriptConverter* scriptConverter(ChineseScript script);
    std::shared_ptr<PersonalNGrams> personalNGrams(InputMode mode) const;
    std::optional<std::vector<std::string>> syllables(const std::string& text);

    // Japanese engine.
    std::shared_ptr<CompositionEngine> japaneseEngine();
    DuskellEngine::Configuration makeJapaneseConfiguration() const;
    std::vector<DuskellEngine::UserWord> japaneseUserWords(const LearnedStore& store) const;
    void startJapaneseDictionaryLoading(const std::shared_ptr<DuskellEngine>& engine);
    void startPellornLoadingIfNeeded();
    void pellornLoaded(std::int64_t generation, platform::TimePoint start,
                       std::optional<DuskellEngine::PellornConverter> converter);
    // Runs `then` once `engine()` gives no engine or one with nothing composed, looking every `poll`.
    void whenIdle(std::function<std::shared_ptr<CompositionEngine>()> engine, platform::Duration poll,
                  std::function<void()> then);

    // Learned Chinese words.
    void scheduleChineseWordsUpdate(std::optional<platform::Duration> delay = std::nullopt);
    void updateChineseWords(HubTask task);
    void chineseWordsWritten(HubTask task, ChineseWordsWrite result);
    void reloadChineseUserDictionaryIfNeeded(HubTask task);
    static ChineseWordsWrite writeChineseWords(std::optional<PinyinDecoders> decoders, RimeSchema schema,
                                               Locations locations, std::vector<LearnedWord> words, Date now);

    // Settings and models.
    void refreshChineseDeployment();

    struct Respelling {
        RimeSchema schema;
        std::shared_ptr<SentenceRespeller> respeller;
        std::shared_ptr<BlendedLanguageModel> model;
        std::shared_ptr<const PinyinDecoder> decoder;
    };
    struct FailedConverter {
        std::string dataStamp;  // what the configurations looked like when they failed to open
    };

    platform::MainLoop& loop_;
    Backends backends_;
    const Locations locations_;
    const std::string version_;
    std::shared_ptr<LearnedStore> store_;
    Preferences preferences_;
    std::unique_ptr<ChineseRuntime> runtime_;
    std::shared_ptr<ChineseEngine> chinese_;
    std::shared_ptr<DuskellEngine> japanese_;
    bool japaneseFailed_ = false;
    std::optional<std::filesystem::path> pellornLoaded_;
    HubTask pellornLoading_;
    std::int64_t pellornGeneration_ = 0;
    HubTask japaneseDictionaryLoading_;
    HubTask preparing_;
    bool deploying_ = false;
    // A preparation has started once: Chinese was asked for.
    bool chinesePrepared_ = false;
    HubTask pendingRedeploy_;
    HubTask userWordsRefresh_;
    HubTask chineseWordsUpdate_;
    platform::Cancellable chineseWordsTimer_;  // the update's wait, while it waits
    HubTask chineseWordsWrite_;
    bool chineseWordsNeedReload_ = false;
    // The table read back after the last write, until the engine takes it.
    RimeUserDictionary::Loaded chineseWordsTable_;
    // When a Chinese composition last began or was seen under way.
    platform::TimePoint chineseLastBusy_{};
    // How many times the Chinese engine was asked for a composition.
    std::uint64_t chineseRequests_ = 0;
    std::optional<std::string> lastWriteError_;
    const platform::Duration chineseWordsDelay_;
    std::optional<PinyinDecoders> decoders_;
    // Decoders for a preparation's schema, made from the moment it is asked
    // for (the deployment itself starts a loop turn later, after the start's
    // other work); the respelling takes them from here.
    struct DecodersLoading {
        RimeSchema schema;
        std::shared_future<std::optional<PinyinDecoders>> result;
    };
    std::optional<DecodersLoading> decodersLoading_;
    std::optional<Respelling> chineseRespelling_;
    std::exception_ptr chineseError_;
    std::function<void()> onChineseStatusChange_;
    std::optional<Retry> retry_;
    std::optional<SessionRetry> sessionRetry_;
    std::function<void(InputMode)> onEngineReady_;
    bool isRecovering_ = false;
    ChineseScript chineseScript_;
    std::map<ChineseScript, std::unique_ptr<ScriptConverter>> scriptConverters_;
    std::map<ChineseScript, FailedConverter> failedConverters_;
    int converterOpenings_ = 0;
    std::optional<std::shared_ptr<const ForeignWords>> foreignWords_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravo
