// The Japanese engine: built at once on the first request over the file-backed
// dictionary, then upgraded between compositions with the dictionary read into
// memory and, when wanted and installed, the neural model.

#include <system_error>

#include "core/text_analysis/loanword_spelling.h"
#include "core/log.h"
#include "engines/engine_hub.h"

namespace ravo {
namespace fs = std::filesystem;

namespace {

// Waits for a future on a worker; the result comes back on the loop.
template <typename T>
void whenReady(platform::MainLoop& loop, std::shared_ptr<std::future<T>> future,
               std::function<void(std::optional<T>)> done) {
    // The blocking get() happens on the worker, so the loop keeps turning. A std::future can only
    // be moved; holding it through a shared_ptr keeps the lambda copyable.
    loop.runInBackground<std::optional<T>>(
        [future](const platform::CancellationToken&) -> std::optional<T> {
            try {
                // Rethrows here whatever the loader threw, which is how a failed load turns into
                // an empty result for `done`.
                return future->get();
            } catch (const std::exception& error) {
                Log::engines().error("Japanese data did not load: %{public}s", std::string(error.what()));
                return std::nullopt;
            }
        },
        std::move(done));
}

}  // namespace

DuskellEngine::Configuration EngineHub::makeJapaneseConfiguration() const {
    DuskellEngine::Configuration c(locations_.duskell);
    c.kanaInput = preferences_.kanaInput;
    c.predictions = preferences_.japanesePredictions;
    c.liveConversion = preferences_.liveConversion;
    c.typoCorrection = preferences_.typoCorrection;
    c.phoneticRomaji = preferences_.phoneticRomaji;
    c.contextualN = preferences_.contextualN;
    const fs::path model = locations_.pellornModel();
    // The model is named only after pellornLoaded() has adopted it and recorded its path. Until
    // then the engine is configured without it, even when the setting is on and the files are
    // installed.
    if (preferences_.pellornEnabled && locations_.hasPellornModel() && pellornLoaded_ == model) c.pellornModel = model;
    std::error_code ignored;
    // The error_code overload reports a file system failure through `ignored` instead of throwing,
    // so a folder that cannot be made does not stop the configuration here.
    fs::create_directories(locations_.duskell, ignored);
    return c;
}

std::vector<DuskellEngine::UserWord> EngineHub::japaneseUserWords(const LearnedStore& store) const {
    std::vector<DuskellEngine::UserWord> words;
    for (const auto& word : store.allWords(InputMode::japanese)) {
        // Typed Latin spellings are the foreign-word candidates' business.
        if (LoanwordSpelling::key(word.reading)) continue;
        words.emplace_back(word.reading, word.text, word.isEstablished());
    }
    return words;
}

// The first successful call builds the engine and later calls return the same one; a failure is
// remembered in japaneseFailed_, so the following calls return null without another attempt. The
// dictionary in memory and the neural model are only started here and join the engine later.
std::shared_ptr<CompositionEngine> EngineHub::japaneseEngine() {
    if (japanese_) return japanese_;
    if (japaneseFailed_) return nullptr;
    const platform::TimePoint start = now();
    std::shared_ptr<DuskellEngine> engine;
    try {
        engine = backends_.makeJapanese(makeJapaneseConfiguration());
    } catch (const std::exception& error) {
        // Without its dictionary there is no Japanese conversion; asking again would fail again.
        japaneseFailed_ = true;
        Log::engines().error("Japanese engine did not start: %{public}s", std::string(error.what()));
        return nullptr;
    }
    if (auto model = loadLanguageModel(InputMode::japanese))
        engine->setLanguageModel(std::make_shared<BlendedLanguageModel>(model, personalNGrams(InputMode::japanese)));
    Log::engines().notice("Japanese ready in %{public}s", durationText(now() - start));
    // Must be set before startPellornLoadingIfNeeded(), which does nothing while there is no
    // Japanese engine.
    japanese_ = engine;
    if (store_) engine->setUserWords(japaneseUserWords(*store_));
    startJapaneseDictionaryLoading(engine);
    startPellornLoadingIfNeeded();
    return engine;
}

// Runs `then` once the engine has no composition, checking again after each `poll`: a composition
// that ends two and a half polls from now is noticed at the third check. The engine is asked for
// anew each time, so a replaced one is followed and a vanished one counts as idle.
void EngineHub::whenIdle(std::function<std::shared_ptr<CompositionEngine>()> engine, platform::Duration poll,
                         std::function<void()> then) {
    auto current = engine();
    // This can run `then` before whenIdle() returns, so callers set the state that `then` relies
    // on beforehand.
    if (!current || current->state().isEmpty()) return then();
    std::weak_ptr<bool> alive = alive_;
    // `this` is captured bare; `alive` has to be tested before any member is touched.
    loop_.postAfter(poll, [this, alive, engine = std::move(engine), poll, then = std::move(then)]() mutable {
        if (alive.expired()) {
            // The hub is gone: the waiting ends and whatever it was for is dropped.
            return;
        }
        whenIdle(std::move(engine), poll, std::move(then));
    });
}

void EngineHub::startJapaneseDictionaryLoading(const std::shared_ptr<DuskellEngine>& engine) {
    const HubTask task = HubTask::make();
    japaneseDictionaryLoading_ = task;
    const platform::TimePoint start = now();
    std::weak_ptr<EngineHub> self = weak();
    std::weak_ptr<DuskellEngine> weakEngine = engine;
    auto future = std::make_shared<std::future<DuskellEngine::MemoryDictionary>>(backends_.loadMemoryDictionary());
    whenReady<DuskellEngine::MemoryDictionary>(
        loop_, future, [self, weakEngine, task, start](std::optional<DuskellEngine::MemoryDictionary> dictionary) {
            auto hub = self.lock();
            if (!hub) return;
            // If the engine has gone, the empty pointer counts as idle: nothing is adopted, but
            // the task still finishes.
            hub->whenIdle([weakEngine] { return std::shared_ptr<CompositionEngine>(weakEngine.lock()); },
                          adoptionPoll, [self, weakEngine, task, start, dictionary]() mutable {
                              auto h = self.lock();
                              if (!h) return;
                              // Only this load's own task is cleared; a newer load may have put
                              // another in its place.
                              if (h->japaneseDictionaryLoading_ == task) h->japaneseDictionaryLoading_ = HubTask();
                              auto engine = weakEngine.lock();
                              if (engine && dictionary) {
                                  engine->adopt(std::move(*dictionary));
                                  Log::engines().notice("Japanese dictionary in memory in %{public}s",
                                                        durationText(h->now() - start));
                                  // The file-backed store and its caches went with the old converter.
                                  h->releaseFreedMemory();
                              }
                              // Reached after a failed load too, when the engine simply stays on
                              // the file-backed dictionary, so those waiting are released either
                              // way.
                              task.finish();
                          });
        });
}

void EngineHub::startPellornLoadingIfNeeded() {
    const fs::path model = locations_.pellornModel();
    if (!preferences_.pellornEnabled || !locations_.hasPellornModel() || !japanese_ || isRecovering_ ||
        pellornLoaded_ == model || pellornLoading_.isValid())
        return;
    // The generation at the start travels with the load and is compared on arrival, to tell
    // whether the result is still wanted.
    const std::int64_t generation = pellornGeneration_;
    const platform::TimePoint start = now();
    pellornLoading_ = HubTask::make();
    auto future = std::make_shared<std::future<std::optional<DuskellEngine::PellornConverter>>>(
        backends_.loadPellorn(model, locations_.duskell));
    std::weak_ptr<EngineHub> self = weak();
    whenReady<std::optional<DuskellEngine::PellornConverter>>(
        loop_, future, [self, generation, start](std::optional<std::optional<DuskellEngine::PellornConverter>> loaded) {
            auto hub = self.lock();
            if (!hub) return;
            std::optional<DuskellEngine::PellornConverter> converter;
            // The outer optional is empty when the loader threw, the inner one when it returned no
            // converter; both end up as an empty `converter`.
            if (loaded) converter = std::move(*loaded);
            hub->whenIdle(
                [self]() -> std::shared_ptr<CompositionEngine> {
                    auto h = self.lock();
                    return h ? h->japanese_ : nullptr;
                },
                adoptionPoll,
                [self, generation, start, converter = std::move(converter)]() mutable {
                    if (auto h = self.lock()) h->pellornLoaded(generation, start, std::move(converter));
                });
        });
}

void EngineHub::pellornLoaded(std::int64_t generation, platform::TimePoint start,
                              std::optional<DuskellEngine::PellornConverter> converter) {
    // Emptied before the checks because a valid pellornLoading_ would make
    // startPellornLoadingIfNeeded() return, and the stale branch could not start its fresh load.
    const HubTask task = std::exchange(pellornLoading_, HubTask());
    if (generation != pellornGeneration_) {
        // Stale: settings or the model item changed meanwhile; what they want now is loaded afresh.
        startPellornLoadingIfNeeded();
    } else if (!converter) {
        Log::engines().error("Pellorn model did not load");
    } else if (japanese_ && preferences_.pellornEnabled) {
        // Read before the converter is moved away on the next line.
        const fs::path model = converter->model();
        japanese_->adopt(std::move(*converter));
        // Recorded before update(), since makeJapaneseConfiguration() names the model only when
        // this path matches.
        pellornLoaded_ = model;
        japanese_->update(makeJapaneseConfiguration());
        Log::engines().notice("Pellorn ready in %{public}s", durationText(now() - start));
    }
    task.finish();
}

void EngineHub::waitForJapaneseDictionary(std::function<void()> done) {
    awaitTask(&EngineHub::japaneseDictionaryLoading_, std::move(done));
}

void EngineHub::waitForPellorn(std::function<void()> done) { awaitTask(&EngineHub::pellornLoading_, std::move(done)); }

}  // namespace ravo
