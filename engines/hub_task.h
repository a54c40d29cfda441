#pragma once
// A piece of the hub's main-loop work that others wait for or cancel: the
// hub's "tasks" are chains of main-loop callbacks, and this handle says
// whether the chain has ended and runs the waiters when it does.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ravo {

class HubTask {
public:
    static HubTask make() { return HubTask(std::make_shared<State>()); }
    HubTask() = default;

    bool isValid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done; }
    bool isCancelled() const { return state_ && state_->cancelled; }
    // Cancellation is a request: the chain looks at it where it may stop.
    void cancel() const {
        if (state_) state_->cancelled = true;
    }
    // Runs `waiter` once the chain has ended; at once when it has.
    void whenDone(std::function<void()> waiter) const {
        if (!state_ || state_->done) {
            waiter();
            return;
        }
        state_->waiters.push_back(std::move(waiter));
    }
    void finish() const {
        if (!state_ || state_->done) return;
        state_->done = true;
        auto waiters = std::move(state_->waiters);
        for (auto& w : waiters) w();
    }
    bool operator==(const HubTask& other) const { return state_ == other.state_; }

private:
    struct State {
        bool done = false;
        bool cancelled = false;
        std::vector<std::function<void()>> waiters;
    };
    explicit HubTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace ravo
