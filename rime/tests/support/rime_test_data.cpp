/*
 * Supplies the shared data folder and turns the runtime's callback-based preparation into a
 * blocking call.
 */
#include "rime/tests/support/rime_test_data.h"

namespace ravo::test {

const std::filesystem::path& sharedData() {
    // Made by the build from the samples in rime/tests/data.
    static const std::filesystem::path folder = RAVO_RIME_TEST_SHARED;
    return folder;
}

std::exception_ptr deploy(RimeRuntime& runtime, platform::MainLoop& loop, const RimeSchema& schema) {
    bool done = false;
    std::exception_ptr error;
    runtime.prepare(schema, "1", [&](std::exception_ptr e) {
        error = e;
        done = true;
        loop.quit();
    });
    // The callback may run inside prepare; quitting a loop that has not started might not stop a
    // later run.
    if (!done) loop.run();
    return error;
}

}  // namespace ravo::test
