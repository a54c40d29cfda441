#pragma once
// The process's one use of librime: set-up, deployment of the generated
// schema, and the deployment counter by which sessions know they are stale.

#include <rime_api.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "rime/c_string_pool.h"
#include "rime/rime_functions.h"
#include "rime/rime_schema.h"

namespace ravo {

class RimeRuntime {
public:
    struct Directories {
        std::filesystem::path shared;  // read-only base data
        std::filesystem::path user;    // generated files, the user dictionary and librime's "build"
        bool operator==(const Directories&) const = default;
    };

    class Error : public std::runtime_error {
    public:
        enum class Case { deploymentFailed, sessionUnavailable };
        explicit Error(Case value);
        Case value() const { return value_; }
        bool operator==(const Error& other) const { return value_ == other.value_; }

    private:
        Case value_;
    };

    // Called on the main loop with nothing, or with the error the preparation threw.
    using Completion = std::function<void(std::exception_ptr)>;

    // librime's maintenance is polled this often, for at most maintenanceTimeout
    // (a helper process's too).
    static constexpr platform::Duration pollInterval = std::chrono::milliseconds(10);
    static constexpr platform::Duration maintenanceTimeout = std::chrono::seconds(300);

    RimeRuntime(Directories directories, platform::MainLoop& loop);
    ~RimeRuntime();
    RimeRuntime(const RimeRuntime&) = delete;
    RimeRuntime& operator=(const RimeRuntime&) = delete;

    // Makes `schema` the deployed schema. Calls `done` at once when it already
    // is (and nothing is stale); waits for a running deployment first.
    void prepare(const RimeSchema& schema, std::string version, Completion done);

    bool isReady() const;
    bool isDeploying() const { return deploying_; }
    void setNeedsDeployment() { isStale_ = true; }
    // Removes the user folder's "build" unless a deployment runs; a missing
    // folder is fine. Throws platform::FileError when it cannot be removed.
    void discardBuild();
    // A new librime session on the generated schema. Throws Error(sessionUnavailable).
    RimeSessionId createSession();
    bool hasBuiltSchema() const;

    const Directories& directories() const { return directories_; }
    const std::optional<RimeSchema>& schema() const { return schema_; }
    std::int64_t deployments() const { return deployments_; }
    // The deployments that ran librime's maintenance; the others found
    // nothing changed since the last one that succeeded on these folders.
    std::int64_t maintenances() const { return maintenances_; }
    bool isInitialized() const { return isInitialized_; }
    static RimeFunctions api() { return rimeAPI(); }

    // Where a deployment's maintenance (librime's dictionary compilation) runs:
    // in the helper program given, so its peak memory and its heap end with the
    // helper, or with none on librime's maintenance thread in this process. The
    // helper ravo-rime-deploy is the default where it is found.
    void setDeploymentHelper(std::optional<std::filesystem::path> program) { helper_ = std::move(program); }
    const std::optional<std::filesystem::path>& deploymentHelper() const { return helper_; }
    static std::optional<std::filesystem::path> defaultDeploymentHelper();
    // The helper's work: librime set up on `directories` in this process and
    // its maintenance run to its end. True when it succeeded.
    static bool maintainHere(const Directories& directories, const std::string& version);

    RimeTraits makeTraits(std::string_view version);

private:
    void deploy(const RimeSchema& schema, const std::string& version, Completion finish);
    // Sets librime up once per process, and again for this runtime's folders
    // when another runtime's are in use.
    void initializeLibrime(const std::string& version);
    void runMaintenance(const std::string& version, std::function<void(bool)> done);
    void runMaintenanceInHelper(const std::string& version, std::function<void(bool)> done);
    // The text of what a deployment reads, and of what it wrote into "build".
    std::optional<std::string> deploymentSources(std::string_view version) const;
    std::optional<std::string> deploymentOutput() const;
    bool isDeploymentCurrent(const std::optional<std::string>& sources) const;
    void recordDeployment(const std::optional<std::string>& sources) const;
    void poll(platform::TimePoint deadline, std::function<void(bool)> done);

    Directories directories_;
    platform::MainLoop& loop_;
    std::optional<RimeSchema> schema_;
    std::int64_t deployments_ = 0;
    std::int64_t maintenances_ = 0;
    CStringPool strings_;
    bool isInitialized_ = false;
    bool deploying_ = false;
    bool isStale_ = false;
    std::vector<Completion> waiting_;
    platform::Cancellable pollTimer_;
    platform::Cancellable helperRun_;
    std::optional<std::filesystem::path> helper_ = defaultDeploymentHelper();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravo
