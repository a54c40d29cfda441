// The program's one-shot switches, run as the program itself.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/tests/run_program.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace {

class ProgramSwitches : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-program"};
    // The IBus component goes to the test's folder, never to the system's.
    std::vector<std::string> environment{"RAVO_HOME=" + folder.path().string(),
                                         "IBUS_COMPONENT_PATH=" + (folder / "ibus-component").string()};
    std::filesystem::path registry = folder / "config" / "input-sources.json";
};

TEST_F(ProgramSwitches, RegisterEnablesAndSelectsOnAFirstInstallation) {
    const auto ran = runProgram({RAVO_PROGRAM, "--register"}, environment);
    EXPECT_EQ(ran.status, 0);
    const auto sources = nlohmann::json::parse(platform::readFile(registry));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]["identifier"], "com.vessmark.inputmethod.Ravo");
    EXPECT_EQ(sources[0]["enabled"], true);
    EXPECT_EQ(sources[0]["selected"], true);
    // IBus's component, naming this program.
    const auto component = platform::readFile(folder / "ibus-component" / "ravo.xml");
    EXPECT_NE(component.find("<exec>&apos;" + std::string(RAVO_PROGRAM) + "&apos; --ibus</exec>"), std::string::npos) << component;
    EXPECT_NE(ran.output.find("ibus restart"), std::string::npos) << ran.output;
    // Again: enabled again, still 0.
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--register"}, environment).status, 0);
}

TEST_F(ProgramSwitches, ARegistrationThatFailsExitsWithOne) {
    platform::atomicWrite(registry, "not a list");
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--register"}, environment).status, 1);
    EXPECT_EQ(platform::readFile(registry), "not a list");
}

TEST_F(ProgramSwitches, TheDrawingBenchmarkWinsOverRegistration) {
    const auto ran = runProgram({RAVO_PROGRAM, "--register", "--measure-draw"}, environment);
    EXPECT_NE(ran.output, "");
    EXPECT_FALSE(std::filesystem::exists(registry));
}

TEST_F(ProgramSwitches, AnUnknownSwitchIsRefused) {
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--frobnicate"}, environment).status, 2);
}

}  // namespace
