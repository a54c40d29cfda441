#pragma once
// librime over a small shared data folder (made once per test process with the
// data generator), a fresh user folder for every test, and deployment run to its end.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <memory>

#include "platform/main_loop.h"
#include "rime/rime_runtime.h"
#include "rime/tests/support/test_folder.h"

namespace ravo::test {

// Words of the sample tables, in simplified characters with tone-marked readings.
const std::filesystem::path& sharedData();

// Prepares and runs the loop until the preparation is done; the error it ended with, if any.
std::exception_ptr deploy(RimeRuntime& runtime, platform::MainLoop& loop, const RimeSchema& schema = {});

class RimeTest : public ::testing::Test {
protected:
    RimeTest() : runtime(RimeRuntime::Directories{sharedData(), user.path()}, loop) {}
    void deployOrFail(const RimeSchema& schema = {}) {
        auto error = deploy(runtime, loop, schema);
        ASSERT_FALSE(error) << "deployment failed";
    }

    TemporaryFolder user;
    platform::MainLoop loop;
    RimeRuntime runtime;
};

}  // namespace ravo::test
