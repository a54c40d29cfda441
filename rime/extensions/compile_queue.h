#pragma once
// Dictionary compilations of one deployment, collected as units and run
// together on a small pool of threads: units writing the same files run in
// order, and the estimated memory of the units running at once stays under a budget.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rime {
class Config;
}

namespace ravo {

struct CompileUnit {
    std::string name;                       // schema id
    std::vector<std::size_t> dependencies;  // positions of units that must finish first
    std::vector<std::string> outputs;       // files and names the unit writes
    std::uint64_t cost = 0;                 // estimated bytes of memory
    std::function<bool()> run;
};

class CompileQueue {
public:
    // False for a unit without a name or a task, or with a name already queued.
    bool add(CompileUnit unit);
    const std::vector<CompileUnit>& units() const { return units_; }
    bool empty() const { return units_.empty(); }

private:
    std::vector<CompileUnit> units_;
    std::map<std::string, std::size_t> index_;
};

struct CompileRunResult {
    std::uint32_t succeeded = 0;
    std::uint32_t failed = 0;
    bool ok = true;  // false when the units could not be scheduled at all
    bool operator==(const CompileRunResult&) const = default;
};

// What the pool is sized from: at most min(hardware concurrency, 4) units run
// at once, within a memory budget of an eighth of physical memory (512 MiB
// when either is unknown, reported as 0).
struct CompileMachine {
    unsigned hardwareConcurrency = 0;
    std::uint64_t physicalMemory = 0;
    static CompileMachine current();
};

CompileRunResult runCompileQueue(const CompileQueue& queue, CompileMachine machine = CompileMachine::current());

enum class CompileUnitResult { created = 0, noDictionary = 1, dictionaryUnavailable = 2 };

// Prepares the compilation of a schema's dictionary; takes ownership of the
// compiled schema configuration.
CompileUnitResult createDictionaryCompileUnit(const std::string& schemaID, rime::Config* config, bool verbose,
                                              CompileUnit& unit);

}  // namespace ravo
