#include "rime/rime_runtime.h"

#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "core/log.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "rime/rime_files.h"
#include "rime/rime_user_dictionary.h"

#ifndef RAVO_RIME_DEPLOY_PROGRAM
#define RAVO_RIME_DEPLOY_PROGRAM ""
#endif

namespace ravo {
namespace fs = std::filesystem;

namespace {

constexpr const char* schemaFileName = "ravo.schema.yaml";
// Left in "build" by a deployment that succeeded: what it was made from and what it made.
constexpr const char* stampFileName = "ravo.deployed";
// A stamp holds a few lines per file; anything longer is not one.
constexpr std::size_t stampLimit = 1 << 20;

enum class DeployOutcome { none, success, failure };

// librime is one per process: set up once, and initialised for one pair of folders at a time.
struct Librime {
    bool isSetUp = false;
    std::optional<RimeRuntime::Directories> folders;
    std::atomic<DeployOutcome> outcome{DeployOutcome::none};
};

Librime& librime() {
    static Librime* state = new Librime;  // outlives every runtime
    return *state;
}

// librime reports the end of every deployment, on its maintenance thread.
void onNotification(void*, RimeSessionId session, const char* type, const char* value) {
    if (session != 0 || type == nullptr || value == nullptr || std::strcmp(type, "deploy") != 0) return;
    if (std::strcmp(value, "failure") == 0)
        librime().outcome = DeployOutcome::failure;
    else if (std::strcmp(value, "success") == 0)
        librime().outcome = DeployOutcome::success;
}

// At exit librime's sessions would otherwise be destroyed after the plugins
// they use; finalising ends the maintenance, the sessions and the modules in order.
void closeLibrimeAtExit() {
    const RimeApi& api = rimeAPI().rime;
    if (api.finalize) api.finalize();
}

// librime names its module lists; "plugins" loads the grammar plugin from librime's plugin folder.
const char** moduleNames() {
    static const char* names[] = {"default", "plugins", rimeModuleName, nullptr};
    return names;
}

// One line per regular file below `folder` that `take` accepts, in path order:
// its path, size, modification time and inode (a replaced file has a new one).
// None when the folder cannot be listed.
std::optional<std::string> fileList(const fs::path& folder, std::string_view kind,
                                    const std::function<bool(const fs::path&)>& take) {
    std::vector<std::string> lines;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, error), end;
    if (error) return std::nullopt;
    for (; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        struct stat status {};
        if (::stat(it->path().c_str(), &status) != 0) return std::nullopt;
        if (!S_ISREG(status.st_mode)) continue;
        const fs::path relative = it->path().lexically_relative(folder);
        if (!take(relative)) continue;
        std::ostringstream line;
        line << kind << ' ' << std::quoted(relative.string()) << ' ' << status.st_size << ' '
             << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec << ' ' << status.st_ino << '\n';
        lines.push_back(line.str());
    }
    if (error) return std::nullopt;
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
}

}  // namespace

RimeRuntime::Error::Error(Case value)
    : std::runtime_error(value == Case::deploymentFailed ? "The Chinese engine data could not be deployed."
                                                         : "No Chinese engine session could be opened."),
      value_(value) {}

RimeRuntime::RimeRuntime(Directories directories, platform::MainLoop& loop)
    : directories_(std::move(directories)), loop_(loop) {}

RimeRuntime::~RimeRuntime() {
    pollTimer_.cancel();
    helperRun_.cancel();
}

std::optional<fs::path> RimeRuntime::defaultDeploymentHelper() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path beside = self.parent_path() / "ravo-rime-deploy";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    const fs::path built = RAVO_RIME_DEPLOY_PROGRAM;
    if (!built.empty() && ::access(built.c_str(), X_OK) == 0) return built;
    return std::nullopt;
}

bool RimeRuntime::maintainHere(const Directories& directories, const std::string& version) {
    platform::MainLoop loop;
    RimeRuntime runtime(directories, loop);
    runtime.setDeploymentHelper(std::nullopt);
    runtime.initializeLibrime(version);
    const RimeApi& api = rimeAPI().rime;
    librime().outcome = DeployOutcome::none;
    if (!api.start_maintenance || !api.join_maintenance_thread) return false;
    if (!api.start_maintenance(True)) return !api.is_maintenance_mode || !api.is_maintenance_mode();
    api.join_maintenance_thread();
    return librime().outcome != DeployOutcome::failure;
}

bool RimeRuntime::isReady() const { return isInitialized_ && !deploying_ && schema_.has_value() && !isStale_; }

bool RimeRuntime::hasBuiltSchema() const {
    std::error_code error;
    return fs::exists(directories_.user / "build" / schemaFileName, error);
}

void RimeRuntime::discardBuild() {
    if (deploying_) return;
    std::error_code error;
    fs::remove_all(directories_.user / "build", error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw platform::FileError(directories_.user / "build", "Cannot remove folder (" + error.message() + ")");
}

RimeSessionId RimeRuntime::createSession() {
    if (!isReady() || !hasBuiltSchema()) throw Error(Error::Case::sessionUnavailable);
    const RimeApi& api = rimeAPI().rime;
    if (!api.create_session) throw Error(Error::Case::sessionUnavailable);
    const RimeSessionId id = api.create_session();
    if (id == 0) throw Error(Error::Case::sessionUnavailable);
    if (!api.select_schema || !api.select_schema(id, std::string(RimeSchema::schemaID).c_str())) {
        if (api.destroy_session) api.destroy_session(id);
        throw Error(Error::Case::sessionUnavailable);
    }
    return id;
}

RimeTraits RimeRuntime::makeTraits(std::string_view version) {
    RimeTraits traits{};
    RIME_STRUCT_INIT(RimeTraits, traits);
    traits.shared_data_dir = strings_.add(directories_.shared.string());
    traits.user_data_dir = strings_.add(directories_.user.string());
    traits.distribution_name = strings_.add("Ravo");
    traits.distribution_code_name = strings_.add("ravo");
    traits.distribution_version = strings_.add(version);
    traits.app_name = strings_.add("rime.ravo");
    traits.modules = moduleNames();
    traits.min_log_level = 2;
    traits.log_dir = strings_.add("");
    traits.prebuilt_data_dir = strings_.add((directories_.shared / "build").string());
    traits.staging_dir = strings_.add((directories_.user / "build").string());
    return traits;
}

void RimeRuntime::prepare(const RimeSchema& schema, std::string version, Completion done) {
    if (deploying_) {
        waiting_.push_back([this, schema, version, done](std::exception_ptr error) {
            if (error)
                done(error);
            else
                prepare(schema, version, done);
        });
        return;
    }
    if (isInitialized_ && schema_ && *schema_ == schema && !isStale_) {
        done(nullptr);
        return;
    }
    deploying_ = true;
    deploy(schema, version, [this, done](std::exception_ptr error) {
        deploying_ = false;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        done(error);
        for (auto& next : waiting) next(error);
    });
}

std::optional<std::string> RimeRuntime::deploymentSources(std::string_view version) const {
    std::ostringstream head;
    const RimeApi& api = rimeAPI().rime;
    head << "librime " << std::quoted(api.get_version ? api.get_version() : "") << '\n'
         << "version " << std::quoted(version) << '\n'
         << "shared " << std::quoted(directories_.shared.string()) << '\n'
         << "user " << std::quoted(directories_.user.string()) << '\n';
    // librime compiles the shared folder's files and the user folder's YAML;
    // it rewrites user.yaml and installation.yaml itself on every run.
    const auto shared = fileList(directories_.shared, "shared", [](const fs::path&) { return true; });
    const auto user = fileList(directories_.user, "user", [](const fs::path& file) {
        const std::string first = file.begin()->string();
        return first != "build" && first != "user.yaml" && first != "installation.yaml" &&
               file.extension() == ".yaml";
    });
    if (!shared || !user) return std::nullopt;
    return head.str() + *shared + *user;
}

std::optional<std::string> RimeRuntime::deploymentOutput() const {
    return fileList(directories_.user / "build", "build",
                    [](const fs::path& file) { return file != stampFileName; });
}

bool RimeRuntime::isDeploymentCurrent(const std::optional<std::string>& sources) const {
    if (!sources) return false;
    std::optional<std::string> stamp;
    try {
        stamp = platform::readRegularFileIfPresent(directories_.user / "build" / stampFileName, stampLimit);
    } catch (const std::exception&) {
        return false;
    }
    if (!stamp) return false;
    const auto output = deploymentOutput();
    return output && *stamp == *sources + *output;
}

void RimeRuntime::recordDeployment(const std::optional<std::string>& sources) const {
    const auto output = deploymentOutput();
    if (!sources || !output) return;
    try {
        platform::atomicWrite(directories_.user / "build" / stampFileName, *sources + *output);
    } catch (const std::exception& e) {
        // The next start checks everything again.
        Log::engines().error("The deployment's record was not written: %{public}s", std::string(e.what()));
    }
}

void RimeRuntime::deploy(const RimeSchema& schema, const std::string& version, Completion finish) {
    // A rebuild asked for checks everything; otherwise librime's check is
    // skipped when nothing it reads or made changed since it last succeeded.
    const bool forced = isStale_;
    isStale_ = false;
    try {
        std::error_code error;
        fs::create_directories(directories_.user, error);
        if (error) throw platform::FileError(directories_.user, "Cannot create folder (" + error.message() + ")");
        if (writeIfChanged(directories_.user / schemaFileName, schema.yaml(version))) {
            // librime would otherwise keep the built copy of the old text.
            fs::remove(directories_.user / "build" / schemaFileName, error);
        }
        RimeUserDictionary::ensureFile(directories_.user);
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    initializeLibrime(version);
    const RimeApi& api = rimeAPI().rime;
    if (api.cleanup_all_sessions) api.cleanup_all_sessions();
    ++deployments_;
    schema_.reset();
    auto sources = deploymentSources(version);
    if (!forced && isDeploymentCurrent(sources) && hasBuiltSchema()) {
        schema_ = schema;
        finish(nullptr);
        return;
    }
    std::error_code ignored;
    fs::remove(directories_.user / "build" / stampFileName, ignored);
    ++maintenances_;
    runMaintenance(version, [this, schema, finish, sources = std::move(sources)](bool ok) {
        if (!ok || !hasBuiltSchema()) {
            finish(std::make_exception_ptr(Error(Error::Case::deploymentFailed)));
            return;
        }
        recordDeployment(sources);
        schema_ = schema;
        finish(nullptr);
    });
}

void RimeRuntime::initializeLibrime(const std::string& version) {
    Librime& state = librime();
    if (isInitialized_ && state.folders == directories_) return;
    const RimeApi& api = rimeAPI().rime;
    RimeTraits traits = makeTraits(version);
    if (!state.isSetUp) {
        if (api.setup) api.setup(&traits);
        // librime 1.8 writes log files into the temporary folder unless told otherwise.
        google::LogToStderr();
        if (api.set_notification_handler) api.set_notification_handler(onNotification, nullptr);
        if (api.initialize) api.initialize(&traits);
        std::atexit(closeLibrimeAtExit);
        state.isSetUp = true;
    } else if (state.folders != directories_) {
        // librime's configuration components keep the folders they were
        // initialised with: another pair of folders needs a fresh start.
        if (api.finalize) api.finalize();
        traits.app_name = nullptr;  // logging is set up once per process
        if (api.setup) api.setup(&traits);
        if (api.set_notification_handler) api.set_notification_handler(onNotification, nullptr);
        if (api.initialize) api.initialize(&traits);
    }
    state.folders = directories_;
    isInitialized_ = true;
}

void RimeRuntime::runMaintenance(const std::string& version, std::function<void(bool)> done) {
    if (helper_) return runMaintenanceInHelper(version, std::move(done));
    const RimeApi& api = rimeAPI().rime;
    librime().outcome = DeployOutcome::none;
    if (!api.start_maintenance) {
        done(false);
        return;
    }
    if (!api.start_maintenance(True)) {
        done(!api.is_maintenance_mode || !api.is_maintenance_mode());
        return;
    }
    poll(loop_.clock().now() + maintenanceTimeout, std::move(done));
}

// The compilation's peak (a few hundred megabytes for the full dictionary)
// and the arena it leaves end with the helper; this process only opens what
// the helper built, once it has exited (the hub then hands its own freed heap back).
void RimeRuntime::runMaintenanceInHelper(const std::string& version, std::function<void(bool)> done) {
    const fs::path program = *helper_;
    const Directories folders = directories_;
    std::weak_ptr<bool> alive = alive_;
    helperRun_ = loop_.runInBackground<platform::HelperResult>(
        [program, folders, version](const platform::CancellationToken&) {
            return platform::runHelper(program, {folders.shared.string(), folders.user.string(), version},
                                       std::chrono::duration_cast<std::chrono::milliseconds>(maintenanceTimeout),
                                       1 << 16);
        },
        [alive, done](platform::HelperResult result) {
            if (alive.expired()) return;
            if (result.outcome != platform::HelperResult::Outcome::passed)
                Log::engines().error("librime's deployment failed in its helper: %{public}s", result.reason);
            done(result.outcome == platform::HelperResult::Outcome::passed);
        });
}

void RimeRuntime::poll(platform::TimePoint deadline, std::function<void(bool)> done) {
    const RimeApi& api = rimeAPI().rime;
    if (api.is_maintenance_mode && api.is_maintenance_mode()) {
        if (loop_.clock().now() < deadline) {
            std::weak_ptr<bool> alive = alive_;
            pollTimer_ = loop_.postAfter(pollInterval, [this, alive, deadline, done] {
                if (!alive.expired()) poll(deadline, done);
            });
        } else {
            Log::engines().error("librime's deployment did not finish in time");
            done(false);
        }
        return;
    }
    if (api.join_maintenance_thread) api.join_maintenance_thread();
    // A dictionary that failed to compile still leaves an older built schema in place.
    done(librime().outcome != DeployOutcome::failure);
}

}  // namespace ravo
