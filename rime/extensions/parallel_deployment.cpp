/*
 * Updates configuration files one after another on the calling thread and leaves only the
 * dictionary compilations to a pool. Each schema goes through updateSchema, then
 * createDictionaryCompileUnit, and the resulting units wait in a CompileQueue until runQueue
 * executes them together. The workspace task does this for the schemas of schema_list and their
 * direct dependencies, the schema task for one source file. Whether a unit compiled is known only
 * after the run, so both tasks take its counts into their result.
 */
#include "rime/extensions/parallel_deployment.h"

#include <rime/config.h>
#include <rime/lever/deployment_tasks.h>
#include <rime/resource.h>
#include <rime/service.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

#include "rime/extensions/compile_queue.h"

namespace ravo {
namespace {

namespace fs = std::filesystem;

bool makeFolder(const std::string& path) {
    std::error_code error;
    // create_directories also returns false when the folder is already there, so success is judged
    // by the error code.
    fs::create_directories(path, error);
    return !error;
}

// Brings "<id>.schema.yaml" up to date in the staging folder and loads its compiled configuration.
rime::Config* updateSchema(rime::Deployer* deployer, const std::string& schemaID) {
    rime::ConfigFileUpdate update(schemaID + ".schema.yaml", "schema/version");
    // The caller gets a raw pointer that it must delete or hand on; null covers a failed update
    // and a missing schema component alike.
    if (!update.Run(deployer)) return nullptr;
    auto* component = rime::Config::Require("schema");
    return component ? component->Create(schemaID) : nullptr;
}

std::string schemaSource(const std::string& schemaID) {
    std::unique_ptr<rime::ResourceResolver> resolver(
        rime::Service::instance().CreateResourceResolver({"schema", "", ".schema.yaml"}));
    return resolver->ResolvePath(schemaID).string();
}

// A pool that cannot start its threads fails the task rather than librime's deployer thread.
CompileRunResult runQueue(const CompileQueue& queue) {
    try {
        return runCompileQueue(queue);
    } catch (const std::exception&) {
        return {0, 0, false};
    }
}

bool exists(const std::string& path) {
    std::error_code error;
    // The error_code overload turns a file system error into false instead of an exception.
    return !path.empty() && fs::exists(path, error);
}

}  // namespace

bool ParallelWorkspaceUpdate::Run(rime::Deployer* deployer) {
    {
        // default.yaml must be current before the configuration is loaded from it below, since its
        // schema_list decides what gets built.
        rime::ConfigFileUpdate defaults("default.yaml", "config_version");
        defaults.Run(deployer);
        rime::SymlinkingPrebuiltDictionaries symlinks;
        symlinks.Run(deployer);
    }
    auto* configs = rime::Config::Require("config");
    if (configs == nullptr) return false;
    std::unique_ptr<rime::Config> defaults(configs->Create("default"));
    if (!defaults) return false;
    auto schemaList = defaults->GetList("schema_list");
    if (!schemaList) return false;

    int success = 0;
    int failure = 0;
    // A schema that is listed and also a dependency is built at its first mention only.
    std::set<std::string> seen;
    CompileQueue queue;
    auto build = [&](const std::string& schemaID, bool asDependency) {
        if (!seen.insert(schemaID).second) return;
        if (!exists(schemaSource(schemaID))) {
            // A dependency without a source file is passed over, while a listed schema without one
            // fails the deployment.
            if (!asDependency) ++failure;
            return;
        }
        rime::Config* config = updateSchema(deployer, schemaID);
        if (config == nullptr) {
            ++failure;
            return;
        }
        CompileUnit unit;
        // A schema without a dictionary is finished here; a created unit is counted after the run,
        // unless the queue refuses it.
        switch (createDictionaryCompileUnit(schemaID, config, false, unit)) {
            case CompileUnitResult::noDictionary: ++success; break;
            case CompileUnitResult::dictionaryUnavailable: ++failure; break;
            case CompileUnitResult::created:
                if (!queue.add(std::move(unit))) ++failure;
                break;
        }
    };
    for (std::size_t i = 0; i < schemaList->size(); ++i) {
        auto entry = rime::As<rime::ConfigMap>(schemaList->GetAt(i));
        if (!entry) continue;
        auto schemaProperty = entry->GetValue("schema");
        if (!schemaProperty) continue;
        const std::string schemaID = schemaProperty->str();
        build(schemaID, false);
        auto* schemas = rime::Config::Require("schema");
        // Loaded afresh once build has brought the schema up to date, because build hands no
        // config back. Dependencies of dependencies are not followed.
        std::unique_ptr<rime::Config> schemaConfig(schemas ? schemas->Create(schemaID) : nullptr);
        if (!schemaConfig) continue;
        if (auto dependencies = schemaConfig->GetList("schema/dependencies")) {
            for (std::size_t d = 0; d < dependencies->size(); ++d)
                if (auto dependency = dependencies->GetValueAt(d)) build(dependency->str(), true);
        }
    }

    if (!makeFolder(deployer->staging_dir)) return false;
    const CompileRunResult run = runQueue(queue);
    // A run that is not ok returns before the build time is written; single failed units still let
    // it be written and then make the result false.
    if (!run.ok) return false;
    success += static_cast<int>(run.succeeded);
    failure += static_cast<int>(run.failed);

    if (auto* userConfigs = rime::Config::Require("user_config")) {
        std::unique_ptr<rime::Config> user(userConfigs->Create("user"));
        if (user) user->SetInt("var/last_build_time", static_cast<int>(std::time(nullptr)));
    }
    return failure == 0;
}

ParallelSchemaUpdate::ParallelSchemaUpdate(rime::TaskInitializer arg) {
    try {
        schemaFile_ = boost::any_cast<std::string>(arg);
    } catch (const boost::bad_any_cast&) {
        // An update without a schema file fails when it runs.
    }
}

bool ParallelSchemaUpdate::Run(rime::Deployer* deployer) {
    if (!exists(schemaFile_)) return false;
    std::string schemaID;
    {
        // The id comes from the file's contents, not from its name.
        rime::Config source;
        if (!source.LoadFromFile(schemaFile_) || !source.GetString("schema/schema_id", &schemaID) ||
            schemaID.empty())
            return false;
    }
    rime::Config* config = updateSchema(deployer, schemaID);
    if (config == nullptr) return false;
    std::string dictionary;
    if (!config->GetString("translator/dictionary", &dictionary)) {
        // Until createDictionaryCompileUnit gets the config, each early return has to delete it;
        // after that call this method no longer touches it.
        delete config;
        return true;
    }
    if (!makeFolder(deployer->staging_dir)) {
        delete config;
        return false;
    }
    CompileUnit unit;
    switch (createDictionaryCompileUnit(schemaID, config, verbose_, unit)) {
        case CompileUnitResult::noDictionary: return true;
        case CompileUnitResult::dictionaryUnavailable: return false;
        case CompileUnitResult::created: break;
    }
    CompileQueue queue;
    if (!queue.add(std::move(unit))) return false;
    const CompileRunResult run = runQueue(queue);
    return run.ok && run.failed == 0;
}

}  // namespace ravo
