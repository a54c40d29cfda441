#pragma once
// librime's workspace and single-schema updates, with the dictionary
// compilations collected as compile units and run on a pool of threads.

#include <rime/deployer.h>

#include <string>

namespace ravo {

class ParallelWorkspaceUpdate : public rime::DeploymentTask {
public:
    explicit ParallelWorkspaceUpdate(rime::TaskInitializer = {}) {}
    bool Run(rime::Deployer* deployer) override;
};

class ParallelSchemaUpdate : public rime::DeploymentTask {
public:
    // The initializer is the path of the schema's source file.
    explicit ParallelSchemaUpdate(rime::TaskInitializer arg);
    bool Run(rime::Deployer* deployer) override;
    void setVerbose(bool verbose) { verbose_ = verbose; }

private:
    std::string schemaFile_;
    bool verbose_ = false;
};

}  // namespace ravo
