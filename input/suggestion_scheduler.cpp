/*
 * Waits out a pause in typing before asking for suggestions. Control runs from update through a
 * timer into timerFired and on to the assistant's callback, while pending_ marks the reading being
 * waited for. Both closures share the task's cancelled flag and hold lifetime_ weakly, so a late
 * call returns before it touches the scheduler.
 */
#include "input/suggestion_scheduler.h"

#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

void SuggestionScheduler::Task::cancel() const {
    *cancelled = true;
    timer.cancel();
    request.cancel();
}

SuggestionScheduler::SuggestionScheduler(platform::MainLoop& loop, Hooks hooks)
    : loop_(loop), hooks_(std::move(hooks)), lifetime_(std::make_shared<SuggestionScheduler*>(this)) {}

SuggestionScheduler::~SuggestionScheduler() {
    lifetime_.reset();
    if (task_) task_->cancel();
}

void SuggestionScheduler::update() {
    const auto request = hooks_.currentRequest();
    if (!request) {
        cancelPending();
        return;
    }
    // Only readings are compared, by canonical equivalence, so another Unicode spelling of the
    // same reading neither restarts the wait nor asks again.
    if ((suggestions_ && text::canonicallyEqual(suggestions_->reading, request->reading)) ||
        (pending_ && text::canonicallyEqual(*pending_, request->reading)))
        return;
    if (task_) task_->cancel();
    pending_ = request->reading;
    Task task;
    std::weak_ptr<SuggestionScheduler*> weak = lifetime_;
    task.timer = loop_.postAfter(platform::seconds(delay), [weak, cancelled = task.cancelled, request = *request] {
        if (*cancelled) return;
        if (auto self = weak.lock()) (*self)->timerFired(request);
    });
    task_ = std::move(task);
}

void SuggestionScheduler::timerFired(const CompositionRequest& request) {
    const auto assistant = hooks_.assistant();
    const auto now = assistant ? hooks_.currentRequest() : std::nullopt;
    // The whole request is compared here, not just its reading. pending_ has to be cleared before
    // update runs, or update would take the reading as already waited for and return without
    // starting a timer.
    if (!now || !(*now == request)) {
        pending_.reset();
        update();
        return;
    }
    std::weak_ptr<SuggestionScheduler*> weak = lifetime_;
    auto cancelled = task_ ? task_->cancelled : std::make_shared<bool>(false);
    auto handle = assistant->suggest(request, [weak, cancelled, request](CompositionSuggestions answer) {
        if (*cancelled) return;
        auto self = weak.lock();
        if (!self) return;
        auto& scheduler = **self;
        // Cleared before the checks, so an empty or outdated answer leaves its reading free to be
        // asked for again.
        scheduler.pending_.reset();
        if (!scheduler.hooks_.composes(request.reading) || answer.isEmpty()) return;
        scheduler.suggestions_ = Suggestions{request.reading, request.translations, std::move(answer)};
        scheduler.hooks_.arrived();
    });
    if (task_) task_->request = handle;
}

void SuggestionScheduler::cancelPending() {
    if (task_) task_->cancel();
    task_.reset();
    pending_.reset();
}

void SuggestionScheduler::drop() {
    cancelPending();
    suggestions_.reset();
}

}  // namespace ravo
