// Learned Chinese words in librime's user dictionary: rewritten a moment after
// the last change (at once after a deployment), written off the main loop one
// write at a time, and reloaded by the Chinese engine once nothing has been
// composed for a moment.

#include <algorithm>

#include "core/log.h"
#include "engines/engine_hub.h"
#include "platform/files.h"
#include "rime/rime_user_dictionary.h"

namespace ravo {

void EngineHub::scheduleChineseWordsUpdate(std::optional<platform::Duration> delay) {
    if (!store_) return;
    const HubTask previous = std::exchange(chineseWordsUpdate_, HubTask::make());
    const HubTask task = chineseWordsUpdate_;
    previous.cancel();
    if (chineseWordsTimer_.isValid() && !chineseWordsTimer_.isCancelled()) {
        // Cancelled during its wait: it ends now, having written nothing; its waiters see the newer one.
        chineseWordsTimer_.cancel();
        previous.finish();
    }
    const platform::Duration wait = delay.value_or(chineseWordsDelay_);
    std::weak_ptr<EngineHub> self = weak();
    auto run = [self, task] {
        auto hub = self.lock();
        if (!hub || task.isCancelled()) return task.finish();
        hub->chineseWordsTimer_ = platform::Cancellable();
        hub->updateChineseWords(task);
    };
    chineseWordsTimer_ = loop_.postAfter(std::max(wait, platform::Duration::zero()), std::move(run));
}

void EngineHub::updateChineseWords(HubTask task) {
    const RimeSchema wanted = wantedSchema();
    std::optional<PinyinDecoders> reused;
    if (decoders_ && decoders_->schema == wanted) reused = decoders_;
    std::vector<LearnedWord> words = store_->allWords(InputMode::chinese);
    if (chineseRespelling_) {
        std::unordered_set<std::string> texts;
        for (const auto& w : words) texts.insert(w.text);
        chineseRespelling_->respeller->setUserWords(std::move(texts));
    }
    const HubTask previous = chineseWordsWrite_;
    const HubTask write = HubTask::make();
    chineseWordsWrite_ = write;
    const Locations locations = locations_;
    const Date at = Date::now(loop_.clock());
    std::weak_ptr<EngineHub> self = weak();
    // Writes never overlap: each starts once the one before it has ended.
    previous.whenDone([self, task, write, reused, wanted, locations, words = std::move(words), at]() mutable {
        auto hub = self.lock();
        if (!hub) {
            write.finish();
            return task.finish();
        }
        hub->loop_.runInBackground<ChineseWordsWrite>(
            [reused, wanted, locations, words = std::move(words), at](const platform::CancellationToken&) {
                return writeChineseWords(reused, wanted, locations, words, at);
            },
            [self, task, write](ChineseWordsWrite result) {
                write.finish();
                auto h = self.lock();
                if (!h) return task.finish();
                h->chineseWordsWritten(task, std::move(result));
            });
    });
}

EngineHub::ChineseWordsWrite EngineHub::writeChineseWords(std::optional<PinyinDecoders> decoders, RimeSchema schema,
                                                          Locations locations, std::vector<LearnedWord> words,
                                                          Date now) {
    ChineseWordsWrite result;
    if (!decoders) decoders = makeDecoders(schema, locations);
    if (!decoders) return result;
    result.decoders = decoders;
    std::vector<std::pair<double, const LearnedWord*>> scored;
    scored.reserve(words.size());
    for (const auto& w : words) scored.emplace_back(w.score(now), &w);
    // Equal scores keep the store's order, most recently used first.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<RimeUserDictionary::Word> rows;
    rows.reserve(scored.size());
    for (const auto& [score, w] : scored) rows.push_back({w->reading, w->text, w->count});
    try {
        const std::string table = RimeUserDictionary::table(rows, *decoders->scheme, decoders->fullPinyin.get(),
                                                            schema.keyboard);
        result.written = RimeUserDictionary::write(table, locations.rimeUser);
        if (result.written) result.table = RimeUserDictionary::load(locations.rimeUser);
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    return result;
}

void EngineHub::chineseWordsWritten(HubTask task, ChineseWordsWrite result) {
    if (result.decoders) decoders_ = result.decoders;
    if (result.error) {
        // One line per distinct error: a folder that stays unwritable does not fill the log.
        if (result.error != lastWriteError_)
            Log::engines().error("Learned Chinese words not written: %{public}s", *result.error);
        lastWriteError_ = result.error;
    } else if (result.decoders) {
        lastWriteError_.reset();
    }
    if (result.written) {
        chineseWordsNeedReload_ = true;
        chineseWordsTable_ = std::move(result.table);
    }
    reloadChineseUserDictionaryIfNeeded(task);
}

void EngineHub::reloadChineseUserDictionaryIfNeeded(HubTask task) {
    if (!chineseWordsNeedReload_) return task.finish();
    if (!chinese_) {
        chineseWordsNeedReload_ = false;
        chineseWordsTable_.reset();
        return task.finish();
    }
    if (chineseWordsTable_ && chinese_->state().isEmpty()) {
        RimeUserDictionary::Loaded table = std::exchange(chineseWordsTable_, nullptr);
        const bool adopted = chinese_->adoptUserDictionary(*table);
        // What it replaced goes on a worker: freeing a few thousand rows is no key's business.
        loop_.runInBackground<bool>([table = std::move(table)](const platform::CancellationToken&) mutable {
            table.reset();
            return true;
        }, [](bool) {});
        if (adopted) {
            chineseWordsNeedReload_ = false;
            return task.finish();
        }
    }
    if (!chinese_->state().isEmpty()) chineseLastBusy_ = now();
    // While a table waits for the composition to end, it is looked for again soon.
    const platform::TimePoint due = chineseWordsTable_ ? now() + reloadPoll : chineseLastBusy_ + reloadIdle;
    if (now() >= due) {
        if (chinese_->reloadUserDictionary()) {
            chineseWordsNeedReload_ = false;
            return task.finish();
        }
    }
    // Polled, not timed to the pause's end: every composition in between moves the end.
    const platform::Duration wait = now() >= due ? reloadRetry : std::min(reloadPoll, due - now());
    std::weak_ptr<EngineHub> self = weak();
    loop_.postAfter(wait, [self, task] {
        auto hub = self.lock();
        if (!hub || task.isCancelled() || !hub->chineseWordsNeedReload_) return task.finish();
        hub->reloadChineseUserDictionaryIfNeeded(task);
    });
}

void EngineHub::learnedWordsDidChange() {
    scheduleChineseWordsUpdate();
    if (!japanese_ || userWordsRefresh_.isValid()) return;
    // One refresh per turn of the main loop, however many changes the turn brings.
    const HubTask task = HubTask::make();
    userWordsRefresh_ = task;
    std::weak_ptr<EngineHub> self = weak();
    loop_.post([self, task] {
        if (auto hub = self.lock()) {
            hub->userWordsRefresh_ = HubTask();
            if (hub->japanese_ && hub->store_) hub->japanese_->setUserWords(hub->japaneseUserWords(*hub->store_));
        }
        task.finish();
    });
}

void EngineHub::waitForLearnedWords(std::function<void()> done) {
    std::weak_ptr<EngineHub> self = weak();
    awaitTask(&EngineHub::chineseWordsUpdate_, [self, done = std::move(done)]() mutable {
        if (auto hub = self.lock()) hub->awaitTask(&EngineHub::userWordsRefresh_, std::move(done));
        else done();
    });
}

}  // namespace ravo
