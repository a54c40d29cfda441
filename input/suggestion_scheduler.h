#pragma once
// When the session asks the language assistant for suggestions: once the
// composition has stood unchanged for a while, once per reading, and only if
// the request still holds when the wait ends; an answer is kept only while
// the composition still has its reading. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/language_assistant.h"
#include "platform/main_loop.h"

namespace ravo {

class SuggestionScheduler {
public:
    // The answer kept for one reading.
    struct Suggestions {
        std::string reading;
        std::vector<AssistLanguage> languages;
        CompositionSuggestions result;
    };

    // How long the composition must stand still before the assistant is asked.
    static constexpr double delay = 0.45;

    struct Hooks {
        // The request the composition calls for now; none when it calls for none.
        std::function<std::optional<CompositionRequest>()> currentRequest;
        std::function<std::shared_ptr<LanguageAssistant>()> assistant;
        // Whether the composition still has this reading, so an answer for it fits.
        std::function<bool(const std::string& reading)> composes;
        // Suggestions arrived and are kept.
        std::function<void()> arrived;
    };

    // The loop runs the timer; the hooks' owner outlives the scheduler.
    SuggestionScheduler(platform::MainLoop& loop, Hooks hooks);
    ~SuggestionScheduler();
    SuggestionScheduler(const SuggestionScheduler&) = delete;
    SuggestionScheduler& operator=(const SuggestionScheduler&) = delete;

    // After a change of the composition: starts the wait for a new reading,
    // or cancels what is pending when no request is called for.
    void update();
    void cancelPending();
    // Cancels what is pending and forgets the kept answer.
    void drop();

    const std::optional<Suggestions>& suggestions() const { return suggestions_; }
    const std::optional<std::string>& pendingReading() const { return pending_; }

private:
    struct Task {
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        platform::Cancellable timer;
        platform::Cancellable request;
        void cancel() const;
    };

    void timerFired(const CompositionRequest& request);

    platform::MainLoop& loop_;
    Hooks hooks_;
    std::optional<Suggestions> suggestions_;
    std::optional<Task> task_;
    std::optional<std::string> pending_;
    // Timers and answers hold this weakly, so they do nothing once the scheduler is gone.
    std::shared_ptr<SuggestionScheduler*> lifetime_;
};

}  // namespace ravo
