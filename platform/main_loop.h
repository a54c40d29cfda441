#pragma once
// The main thread's run loop: posted work, timers and results of background work.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.h"

namespace platform {

// Cancels a timer or background task; dropping the handle does not cancel.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool isCancelled() const { return flag_ && flag_->load(); }
    bool isValid() const { return flag_ != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// What background work polls to stop early.
class CancellationToken {
public:
    explicit CancellationToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    bool isCancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

class MainLoop {
public:
    explicit MainLoop(const Clock& clock = SystemClock::shared());
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    const Clock& clock() const;

    // Thread-safe: work runs on the loop's thread, in posting order.
    void post(std::function<void()> work);
    // Runs once the clock reaches now + delay.
    Cancellable postAfter(Duration delay, std::function<void()> work);
    Cancellable postAt(TimePoint when, std::function<void()> work);

    // Runs everything posted and every timer that is due now, including work
    // those runs post; returns the number of items run.
    std::size_t runUntilIdle();
    // For a manual clock: advance it step by step through every timer due
    // within `d`, running each at its time.
    std::size_t advance(Duration d);
    // Blocks running work and timers until quit(); waits for real time.
    void run();
    void quit();

    // Runs `work` on a worker thread and `done` with its result on this loop,
    // unless cancelled first. The loop waits for its workers when destroyed.
    template <typename T>
    Cancellable runInBackground(std::function<T(const CancellationToken&)> work,
                                std::function<void(T)> done) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        startWorker(flag, [work = std::move(work), done = std::move(done), flag](
                              const CancellationToken& token) -> std::function<void()> {
            auto result = std::make_shared<T>(work(token));
            return [done, result, flag] {
                if (!flag->load()) done(std::move(*result));
            };
        });
        return Cancellable(flag);
    }

    // For a loop driven by another event loop (a desktop framework's): `wake`
    // runs, on any thread, whenever work is posted, a timer is set or a worker
    // delivers; the driver then runs `runUntilIdle` on the loop's thread.
    void setWakeHandler(std::function<void()> wake);
    // Whether posted work or a due timer waits to run.
    bool hasDueWork() const;
    // The earliest timer not cancelled, if any.
    std::optional<TimePoint> nextDeadline() const;

    // Number of background tasks still running.
    std::size_t activeWorkers() const;
    // Blocks until every background task has finished and posted its result.
    void waitForWorkers();

private:
    struct Core;
    void startWorker(std::shared_ptr<std::atomic<bool>> flag,
                     std::function<std::function<void()>(const CancellationToken&)> job);
    std::shared_ptr<Core> core_;
};

}  // namespace platform
