/*
 * Posted work enters a queue and timers a map sorted by deadline; both sit in a core shared with
 * the worker threads and guarded by one mutex. runUntilIdle takes items out and calls them one at
 * a time with the mutex released. run and advance are loops around it: the first sleeps between
 * rounds, the second moves a manual clock. A worker's result becomes a closure on the same queue,
 * so it reaches the loop's thread like posted work.
 */
#include "platform/main_loop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

struct MainLoop::Core {
    explicit Core(const Clock& c) : clock(c) {}
    // Held by reference, so the clock must outlive the loop.
    const Clock& clock;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable workersDone;
    std::deque<std::function<void()>> queue;
    struct Timer {
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // Ordered by deadline, then by insertion so equal deadlines keep order.
    std::multimap<TimePoint, Timer> timers;
    std::size_t workers = 0;
    std::function<void()> wakeHandler;
    bool quitting = false;
    bool alive = true;
};

MainLoop::MainLoop(const Clock& clock) : core_(std::make_shared<Core>(clock)) {}

MainLoop::~MainLoop() {
    // Comes before the lock is taken, because workers need the mutex to deliver and to count
    // themselves out. Results they deliver here are discarded with the queue below.
    waitForWorkers();
    std::lock_guard lock(core_->mutex);
    core_->alive = false;
    core_->queue.clear();
    core_->timers.clear();
}

const Clock& MainLoop::clock() const { return core_->clock; }

void MainLoop::post(std::function<void()> work) {
    std::function<void()> wake;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->alive) return;
        core_->queue.push_back(std::move(work));
        wake = core_->wakeHandler;
    }
    core_->wake.notify_all();
    // Called on a copy after the mutex is released, so the handler may call back into the loop,
    // for instance hasDueWork, without deadlocking.
    if (wake) wake();
}

Cancellable MainLoop::postAfter(Duration delay, std::function<void()> work) {
    return postAt(saturatingAdd(core_->clock.now(), delay), std::move(work));
}

Cancellable MainLoop::postAt(TimePoint when, std::function<void()> work) {
    // The handle and the timer share this flag. Cancelling just sets it; the entry stays in the
    // map until its deadline comes up and is then dropped unrun.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> wake;
    {
        std::lock_guard lock(core_->mutex);
        core_->timers.emplace(when, Core::Timer{std::move(work), flag});
        wake = core_->wakeHandler;
    }
    core_->wake.notify_all();
    if (wake) wake();
    return Cancellable(flag);
}

std::size_t MainLoop::runUntilIdle() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(core_->mutex);
            // Posted work goes before due timers, and the queue is looked at again after each
            // item. Work posted by one timer therefore runs before the next timer, even if that
            // one is already due.
            if (!core_->queue.empty()) {
                next = std::move(core_->queue.front());
                core_->queue.pop_front();
            } else {
                const TimePoint now = core_->clock.now();
                while (!core_->timers.empty() && core_->timers.begin()->first <= now) {
                    auto timer = std::move(core_->timers.begin()->second);
                    core_->timers.erase(core_->timers.begin());
                    if (!timer.cancelled->load()) {
                        next = std::move(timer.work);
                        break;
                    }
                }
            }
        }
        if (!next) return ran;
        next();
        ++ran;
    }
}

// From 0 with timers at 1 s and 3 s, advancing by 5 s sets the clock to 1, 3 and 5 and returns 2
// if nothing else was waiting. On any other clock it just runs what is due now.
std::size_t MainLoop::advance(Duration d) {
    auto* manual = dynamic_cast<const ManualClock*>(&core_->clock);
    const TimePoint end = saturatingAdd(core_->clock.now(), d);
    std::size_t ran = runUntilIdle();
    if (manual == nullptr) return ran;
    auto& clock = const_cast<ManualClock&>(*manual);
    for (;;) {
        TimePoint next = end;
        {
            std::lock_guard lock(core_->mutex);
            for (auto& [when, timer] : core_->timers) {
                if (timer.cancelled->load()) continue;
                // The map is sorted, so the first timer not cancelled is the earliest and the
                // search stops there; one past the end leaves next at end.
                if (when < next) next = when;
                break;
            }
        }
        // Keeps the clock from moving backwards, as a negative d would otherwise do.
        if (next > clock.now()) clock.set(next);
        ran += runUntilIdle();
        if (next >= end) return ran;
    }
}

void MainLoop::run() {
    {
        std::lock_guard lock(core_->mutex);
        core_->quitting = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(core_->mutex);
        // Checked after the drain, so quit() called from running work lets the items already due
        // finish first.
        if (core_->quitting) return;
        // Catches work posted between the drain and this lock. As the lock is held from here into
        // the wait, a later post cannot slip its notification in before the loop sleeps.
        if (!core_->queue.empty()) continue;
        if (core_->timers.empty()) {
            core_->wake.wait(lock);
        } else {
            const TimePoint deadline = core_->timers.begin()->first;
            const Duration wait = deadline - core_->clock.now();
            if (wait > Duration::zero()) core_->wake.wait_for(lock, wait);
        }
    }
}

void MainLoop::quit() {
    {
        std::lock_guard lock(core_->mutex);
        core_->quitting = true;
    }
    core_->wake.notify_all();
}

void MainLoop::startWorker(std::shared_ptr<std::atomic<bool>> flag,
                           std::function<std::function<void()>(const CancellationToken&)> job) {
    {
        std::lock_guard lock(core_->mutex);
        // Counted before the thread starts, so a waitForWorkers straight after this call already
        // waits for it.
        ++core_->workers;
    }
    // The thread keeps its own reference to the core: once the count is zero the loop may be
    // destroyed while this thread is still releasing the mutex.
    std::thread([core = core_, flag, job = std::move(job)] {
        std::function<void()> deliver;
        if (!flag->load()) deliver = job(CancellationToken(flag));
        std::function<void()> wake;
        {
            std::lock_guard lock(core->mutex);
            if (deliver && core->alive) {
                core->queue.push_back(std::move(deliver));
                wake = core->wakeHandler;
            }
        }
        // Woken before the worker counts as done, so whoever waits for the
        // workers finds the driver woken.
        if (wake) wake();
        std::lock_guard lock(core->mutex);
        --core->workers;
        // Wakes a run() that sleeps with no timers, which would otherwise not notice the delivered
        // result.
        core->wake.notify_all();
        core->workersDone.notify_all();
    }).detach();
}

void MainLoop::setWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(core_->mutex);
    core_->wakeHandler = std::move(wake);
}

bool MainLoop::hasDueWork() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->queue.empty()) return true;
    const TimePoint now = core_->clock.now();
    for (const auto& [when, timer] : core_->timers) {
        // Later entries are due later still, so the first future deadline ends the search.
        if (when > now) return false;
        if (!timer.cancelled->load()) return true;
    }
    return false;
}

std::optional<TimePoint> MainLoop::nextDeadline() const {
    std::lock_guard lock(core_->mutex);
    for (const auto& [when, timer] : core_->timers)
        if (!timer.cancelled->load()) return when;
    return std::nullopt;
}

std::size_t MainLoop::activeWorkers() const {
    std::lock_guard lock(core_->mutex);
    return core_->workers;
}

void MainLoop::waitForWorkers() {
    std::unique_lock lock(core_->mutex);
    // Must not be called from a background job, which would wait for itself. Results are queued by
    // then but not yet run.
    core_->workersDone.wait(lock, [&] { return core_->workers == 0; });
}

}  // namespace platform
