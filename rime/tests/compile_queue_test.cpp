/*
 * Runs small queues of made-up units through runCompileQueue and checks the order, overlap, thread
 * and results of what ran. The tasks mostly come from a Recorder, which logs starts and ends under
 * one mutex and can hold a unit back until others run beside it, so overlap is observed rather
 * than guessed. A test wraps the tasks with makeUnit, adds them to a CompileQueue and compares the
 * returned CompileRunResult: units that succeeded, units that failed, and false where the
 * dependencies cannot be followed. The tasks keep a pointer to their Recorder, so it has to
 * outlive the run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "rime/extensions/compile_queue.h"

using namespace ravo;
using namespace std::chrono_literals;

namespace {

// Records which units run when, on which thread, and how many at once.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0;
    int mostActive = 0;
    bool gathered = false;  // once `peers` ran at once, nobody waits any more
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;

    // A unit that waits (bounded) until `peers` units run at once, then finishes with `result`.
    std::function<bool()> unit(std::string name, int peers, std::chrono::milliseconds patience, bool result = true) {
        return [this, name, peers, patience, result] {
            std::unique_lock lock(mutex);
            ++active;
            mostActive = std::max(mostActive, active);
            events.push_back("start " + name);
            threads.push_back(std::this_thread::get_id());
            if (active >= peers) gathered = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets other units enter and count themselves. The
            // patience ends the wait where the peers cannot come, as when a test expects its units
            // to run apart.
            changed.wait_for(lock, patience, [&] { return gathered; });
            events.push_back("end " + name);
            --active;
            changed.notify_all();
            return result;
        };
    }
};

// Dependencies are positions in the queue, counted from 0 in the order the units are added.
CompileUnit makeUnit(std::string name, std::function<bool()> run, std::vector<std::string> outputs = {},
                     std::uint64_t cost = 0, std::vector<std::size_t> dependencies = {}) {
    CompileUnit unit;
    unit.name = std::move(name);
    unit.run = std::move(run);
    unit.outputs = std::move(outputs);
    unit.cost = cost;
    unit.dependencies = std::move(dependencies);
    return unit;
}

// The first factor is 64-bit, so the product, 68,719,476,736 bytes, does not overflow an int.
const CompileMachine eightCores{8, std::uint64_t{64} * 1024 * 1024 * 1024};

}  // namespace

// A refused unit leaves the queue as it was: of four additions one stays. An empty queue counts as
// a success with nothing run.
TEST(CompileQueue, RefusesUnnamedTasklessAndRepeatedUnits) {
    CompileQueue queue;
    EXPECT_FALSE(queue.add(makeUnit("", [] { return true; })));
    EXPECT_FALSE(queue.add(makeUnit("a", nullptr)));
    EXPECT_TRUE(queue.add(makeUnit("a", [] { return true; })));
    EXPECT_FALSE(queue.add(makeUnit("a", [] { return true; })));
    EXPECT_EQ(queue.units().size(), 1u);
    EXPECT_EQ(runCompileQueue(CompileQueue{}, eightCores), (CompileRunResult{0, 0, true}));
}

TEST(CompileQueue, ALoneUnitRunsOnTheCallingThread) {
    Recorder recorder;
    CompileQueue queue;
    queue.add(makeUnit("ravo", recorder.unit("ravo", 1, 0ms), {"ravo.table.bin", "ravo"}));
    EXPECT_EQ(runCompileQueue(queue, eightCores), (CompileRunResult{1, 0, true}));
    ASSERT_EQ(recorder.threads.size(), 1u);
    EXPECT_EQ(recorder.threads.front(), std::this_thread::get_id());
}

// One common output is enough, the lists need not be equal. Each unit waits 30 ms for a second
// one, so an overlap would show as "start b" before "end a".
TEST(CompileQueue, UnitsSharingAnOutputRunInQueueOrder) {
    Recorder recorder;
    CompileQueue queue;
    queue.add(makeUnit("a", recorder.unit("a", 2, 30ms), {"shared.prism.bin", "shared"}));
    queue.add(makeUnit("b", recorder.unit("b", 2, 30ms), {"shared"}));
    EXPECT_EQ(runCompileQueue(queue, eightCores), (CompileRunResult{2, 0, true}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "end a", "start b", "end b"}));
}

TEST(CompileQueue, UnitsOverTheMemoryBudgetRunOneAfterAnother) {
    Recorder recorder;
    CompileQueue queue;
    queue.add(makeUnit("a", recorder.unit("a", 2, 30ms), {"a"}, 600));
    queue.add(makeUnit("b", recorder.unit("b", 2, 30ms), {"b"}, 600));
    // The costs add up to 1200, well below 8000, and still the two may not overlap: the queue does
    // not simply compare the sum of the costs with the whole memory.
    EXPECT_EQ(runCompileQueue(queue, CompileMachine{8, 8000}), (CompileRunResult{2, 0, true}));
    EXPECT_EQ(recorder.mostActive, 1);
}

TEST(CompileQueue, FourSmallUnitsRunTogetherAndNeverMore) {
    Recorder together;
    CompileQueue four;
    // The 10 s are spent only if the test fails; the fourth start wakes the others at once.
    for (std::string name : {"a", "b", "c", "d"}) four.add(makeUnit(name, together.unit(name, 4, 10s), {name}));
    EXPECT_EQ(runCompileQueue(four, eightCores), (CompileRunResult{4, 0, true}));
    EXPECT_EQ(together.mostActive, 4);

    Recorder capped;
    CompileQueue six;
    // Five peers are one more than may run together, so each unit waits out its 30 ms and gives a
    // fifth every chance to appear.
    for (std::string name : {"a", "b", "c", "d", "e", "f"}) six.add(makeUnit(name, capped.unit(name, 5, 30ms), {name}));
    EXPECT_EQ(runCompileQueue(six, eightCores), (CompileRunResult{6, 0, true}));
    EXPECT_LE(capped.mostActive, 4);

    Recorder single;
    CompileQueue two;
    for (std::string name : {"a", "b"}) two.add(makeUnit(name, single.unit(name, 2, 30ms), {name}));
    // A machine without cores or memory still gets its units compiled, one at a time.
    EXPECT_EQ(runCompileQueue(two, CompileMachine{0, 0}), (CompileRunResult{2, 0, true}));
    EXPECT_EQ(single.mostActive, 1);
}

TEST(CompileQueue, FailuresAreCountedAndTheRestStillRuns) {
    Recorder recorder;
    CompileQueue queue;
    // The common output "x" fixes the order, so "after" runs last and shows that a failure does
    // not hold back later units with the same output.
    queue.add(makeUnit("fails", recorder.unit("fails", 1, 0ms, false), {"x"}));
    queue.add(makeUnit("throws", [] () -> bool { throw std::runtime_error("compiler"); }, {"x"}));
    queue.add(makeUnit("after", recorder.unit("after", 1, 0ms), {"x"}));
    // The log is shared by the process; clearing it keeps an older message from satisfying the
    // check below.
    platform::LogStore::shared().clear();
    EXPECT_EQ(runCompileQueue(queue, eightCores), (CompileRunResult{1, 2, true}));
    EXPECT_EQ(recorder.events.back(), "end after");
    // The exception is not swallowed silently: its message is in the log.
    bool logged = false;
    for (const auto& entry : platform::LogStore::shared().entries(Log::subsystem))
        logged = logged || entry.message == "Compiling throws failed: compiler";
    EXPECT_TRUE(logged);
}

TEST(CompileQueue, BadDependenciesAndCyclesRunNothing) {
    Recorder recorder;
    CompileQueue outOfRange;
    // Position 5 does not exist in a queue of one unit.
    outOfRange.add(makeUnit("a", recorder.unit("a", 1, 0ms), {}, 0, {5}));
    EXPECT_EQ(runCompileQueue(outOfRange, eightCores), (CompileRunResult{0, 0, false}));

    CompileQueue cycle;
    cycle.add(makeUnit("a", recorder.unit("a", 1, 0ms), {}, 0, {1}));
    cycle.add(makeUnit("b", recorder.unit("b", 1, 0ms), {}, 0, {0}));
    EXPECT_EQ(runCompileQueue(cycle, eightCores), (CompileRunResult{0, 0, false}));
    EXPECT_TRUE(recorder.events.empty());

    CompileQueue ordered;  // a dependency on itself is ignored; b waits for c
    ordered.add(makeUnit("a", recorder.unit("a", 1, 0ms), {}, 0, {0}));
    ordered.add(makeUnit("b", recorder.unit("b", 1, 0ms), {}, 0, {2}));
    ordered.add(makeUnit("c", recorder.unit("c", 1, 0ms), {}, 0, {}));
    // With one core the order is exact: b was added before c but has to wait for it.
    EXPECT_EQ(runCompileQueue(ordered, CompileMachine{1, 0}), (CompileRunResult{3, 0, true}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "end a", "start c", "end c", "start b", "end b"}));
}
