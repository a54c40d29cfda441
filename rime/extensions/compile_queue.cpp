/*
 * Turns schemas into dictionary compilation units and runs the queued units in parallel as far as
 * their order and memory allow. runCompileQueue first builds a graph from declared dependencies
 * and shared outputs and refuses one with a cycle. The calling thread then acts as scheduler: it
 * hands ready units to the pool, waits for one report at a time and releases the units that waited
 * for the finished one. Scheduler and workers share two queues under the pool's mutex, which is
 * not held while a unit runs.
 */
#include "rime/extensions/compile_queue.h"

#include <rime/config.h>
#include <rime/dict/dict_compiler.h>
#include <rime/dict/dictionary.h>
#include <rime/dict/prism.h>
#include <rime/dict/table.h>
#include <rime/resource.h>
#include <rime/schema.h>
#include <rime/service.h>
#include <rime/ticket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/log.h"

namespace ravo {

bool CompileQueue::add(CompileUnit unit) {
    if (unit.name.empty() || !unit.run || index_.contains(unit.name)) return false;
    // The index keeps the unit's position in units_, the same number that dependencies use; units
    // are only appended, so positions stay valid.
    index_.emplace(unit.name, units_.size());
    units_.push_back(std::move(unit));
    return true;
}

CompileMachine CompileMachine::current() {
    CompileMachine machine;
    machine.hardwareConcurrency = std::thread::hardware_concurrency();
    // sysconf returns -1 on failure; physicalMemory then stays 0, which runCompileQueue takes as
    // unknown.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        machine.physicalMemory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return machine;
}

namespace {

// Turns an exception into a plain failure: one that left a worker thread's function would end the
// whole process.
bool runUnit(const CompileUnit& unit) {
    if (!unit.run) return false;
    // A unit that throws failed; the message is kept for the log.
    try {
        return unit.run();
    } catch (const std::exception& error) {
        Log::engines().error("Compiling %{public}s failed: %{public}s", unit.name, error.what());
    } catch (...) {
        Log::engines().error("Compiling %{public}s failed", unit.name);
    }
    return false;
}

// The worker threads of one run and everything they share, under one mutex
// and one condition variable (workers wait for work, the caller for reports).
class Pool {
public:
    explicit Pool(const std::vector<CompileUnit>& units) : units_(units) {}
    ~Pool() { stop(); }

    // Throws std::system_error when a thread cannot be started; the started ones are joined.
    void start(std::size_t count) {
        try {
            for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            // Destroying a std::thread that is still joinable ends the process, so the started
            // ones are joined before the exception goes on.
            stop();
            throw;
        }
    }

    // May run twice, as it does when the destructor follows an explicit call: the second time
    // there are no threads left. The caller must not hold the mutex, which the workers need in
    // order to finish.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Both queues are guarded by mutex_. work_ holds positions in units_, reports_ a position with
    // the unit's outcome.
    std::deque<std::size_t> work_;
    std::deque<std::pair<std::size_t, bool>> reports_;

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !work_.empty() || stopping_; });
            // Stopping alone does not end a worker: units already queued are still run first.
            if (work_.empty()) return;
            const std::size_t unit = work_.front();
            work_.pop_front();
            // Compiling takes long; with the mutex released, other workers can take units and the
            // scheduler can read reports.
            lock.unlock();
            const bool ok = runUnit(units_[unit]);
            lock.lock();
            reports_.emplace_back(unit, ok);
            lock.unlock();
            // Workers and the scheduler wait on the same variable, so waking just one thread could
            // wake an idle worker and leave the scheduler asleep.
            changed_.notify_all();
            lock.lock();
        }
    }

    // A reference: the vector must outlive the pool and stay unchanged while it runs.
    const std::vector<CompileUnit>& units_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace

CompileRunResult runCompileQueue(const CompileQueue& queue, CompileMachine machine) {
    const auto& units = queue.units();
    const std::size_t n = units.size();
    if (n == 0) return {};

    std::vector<std::vector<std::size_t>> successors(n);
    std::vector<std::size_t> incoming(n, 0);
    std::set<std::pair<std::size_t, std::size_t>> edges;
    auto addEdge = [&](std::size_t from, std::size_t to) {
        // A unit that lists one output twice would otherwise wait for itself, and a pair linked
        // both by dependency and by output needs one edge.
        if (from == to || !edges.emplace(from, to).second) return;
        successors[from].push_back(to);
        ++incoming[to];
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t d : units[i].dependencies) {
            if (d >= n) return {0, 0, false};
            addEdge(d, i);
        }
    }
    // Writers of the same output are chained in queue order: if units 0, 2 and 5 write one file,
    // the edges are 0 to 2 and 2 to 5.
    std::map<std::string, std::size_t> lastWriter;
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& output : units[i].outputs) {
            if (auto it = lastWriter.find(output); it != lastWriter.end()) addEdge(it->second, i);
            lastWriter[output] = i;
        }
    }

    {  // Every unit must be reachable from the units without incoming edges.
        // Works on a copy, since the run below counts incoming down itself. If unit 0 depends on
        // unit 1 and both write one file, the edges go both ways, no unit is free to start, 0 of 2
        // are reached and the queue is refused before a thread exists.
        std::vector<std::size_t> remaining = incoming;
        std::deque<std::size_t> frontier;
        for (std::size_t i = 0; i < n; ++i)
            if (remaining[i] == 0) frontier.push_back(i);
        std::size_t reached = 0;
        while (!frontier.empty()) {
            const std::size_t u = frontier.front();
            frontier.pop_front();
            ++reached;
            for (std::size_t s : successors[u])
                if (--remaining[s] == 0) frontier.push_back(s);
        }
        if (reached != n) return {0, 0, false};
    }

    const std::size_t threads =
        machine.hardwareConcurrency == 0 ? 1 : std::min<std::size_t>(machine.hardwareConcurrency, 4);
    const std::uint64_t budget =
        machine.physicalMemory == 0 ? std::uint64_t{512} * 1024 * 1024 : machine.physicalMemory / 8;

    // Declared before the lock below, so that if an exception leaves this function the mutex is
    // released first and the pool's destructor can take it to join the workers.
    Pool pool(units);
    pool.start(std::min(threads, n));

    std::list<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (incoming[i] == 0) ready.push_back(i);
    std::uint64_t load = 0;
    std::size_t active = 0;
    std::size_t finished = 0;
    CompileRunResult result;

    std::unique_lock lock(pool.mutex_);
    while (finished < n) {
        const bool wasIdle = active == 0;
        std::vector<std::size_t> taken;
        // Takes ready units in order, passing over those that do not fit so that smaller ones
        // behind them can start. With 8 GiB of memory the budget is 1 GiB: costs of 600, 300 and
        // 200 MiB start the first two (900) and leave the third (1100) for a later pass. When
        // nothing is active the first unit is taken whatever its cost, otherwise one larger than
        // the budget would never run.
        for (auto it = ready.begin(); it != ready.end() && active < threads;) {
            const std::uint64_t cost = units[*it].cost;
            if (active > 0 && load + cost > budget) {
                ++it;
                continue;
            }
            taken.push_back(*it);
            load += cost;
            ++active;
            it = ready.erase(it);
        }

        std::size_t done = 0;
        bool ok = false;
        // Nothing else is running, so this thread has no report to wait for and can do the work;
        // the pool's threads stay asleep meanwhile.
        if (wasIdle && taken.size() == 1 && pool.work_.empty()) {
            // Alone: run it here rather than handing it over.
            done = taken.front();
            load -= units[done].cost;
            --active;
            lock.unlock();
            ok = runUnit(units[done]);
            lock.lock();
        } else {
            for (std::size_t u : taken) pool.work_.push_back(u);
            lock.unlock();
            pool.changed_.notify_all();
            lock.lock();
            // One report is handled per pass. Further ones stay queued and their units still count
            // as active, so the next pass finds them without waiting.
            pool.changed_.wait(lock, [&] { return !pool.reports_.empty(); });
            std::tie(done, ok) = pool.reports_.front();
            pool.reports_.pop_front();
            load -= units[done].cost;
            --active;
        }

        // A failed unit releases its successors just as a successful one does; the failure shows
        // only in the count.
        ok ? ++result.succeeded : ++result.failed;
        for (std::size_t s : successors[done])
            if (--incoming[s] == 0) ready.push_back(s);
        ++finished;
    }
    lock.unlock();
    pool.stop();
    return result;
}

CompileUnitResult createDictionaryCompileUnit(const std::string& schemaID, rime::Config* config, bool verbose,
                                              CompileUnit& unit) {
    // Owns the configuration from the first line, so that the early return frees it; the schema
    // takes it over below.
    std::unique_ptr<rime::Config> owned(config);
    std::string dictionaryName;
    if (!owned || !owned->GetString("translator/dictionary", &dictionaryName)) return CompileUnitResult::noDictionary;

    rime::Schema schema(schemaID, owned.release());
    auto* component = rime::Dictionary::Require("dictionary");
    if (component == nullptr) return CompileUnitResult::dictionaryUnavailable;
    std::shared_ptr<rime::Dictionary> dictionary(component->Create(rime::Ticket(&schema, "translator")));
    if (!dictionary) return CompileUnitResult::dictionaryUnavailable;

    auto& service = rime::Service::instance();
    std::unique_ptr<rime::ResourceResolver> staging(
        service.CreateStagingResourceResolver({"compiled_schema", "", ".schema.yaml"}));
    const std::string compiledSchema = staging->ResolvePath(schemaID).string();
    std::unique_ptr<rime::ResourceResolver> sources(service.CreateResourceResolver({"source_file", "", ""}));
    // With an error code, a source file that cannot be measured does not throw; its cost is then
    // 0.
    std::error_code error;
    const auto size = std::filesystem::file_size(sources->ResolvePath(dictionary->name() + ".dict.yaml").string(), error);

    unit = CompileUnit{};
    unit.name = schemaID;
    for (const auto& table : dictionary->tables())
        if (table) unit.outputs.push_back(table->file_name());
    if (dictionary->prism()) unit.outputs.push_back(dictionary->prism()->file_name());
    // The dictionary's own name counts as an output too, so two schemas sharing a dictionary run
    // one after the other even if their prisms differ.
    unit.outputs.push_back(dictionary->name());
    // Estimated at 32 times the source size: a 10 MiB dictionary counts as 320 MiB.
    unit.cost = error ? 0 : 32 * static_cast<std::uint64_t>(size);
    // The compiler gets a bare pointer, so the closure holds a share of the dictionary to keep it
    // alive until the unit has run.
    unit.run = [dictionary, compiledSchema, verbose] {
        rime::DictCompiler compiler(dictionary.get());
        if (verbose) compiler.set_options(rime::DictCompiler::kRebuild | rime::DictCompiler::kDump);
        return compiler.Compile(compiledSchema);
    };
    return CompileUnitResult::created;
}

}  // namespace ravo
