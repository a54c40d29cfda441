// The program's one-shot switches, run as the program itself.

#include <gtest/gtest.h>

#include <sched.h>

#include <csignal>
#include <fstream>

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

// A damaged list of input sources: a field of another type is read as missing,
// a nesting past any list is refused; neither ends the program or grows the file.
TEST_F(ProgramSwitches, RegistrationOverADamagedListNeitherCrashesNorGrowsIt) {
    platform::atomicWrite(registry, R"([{"identifier":"com.vessmark.inputmethod.Ravo","enabled":"yes","selected":[]}])");
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--register"}, environment).status, 0);
    EXPECT_LT(std::filesystem::file_size(registry), 2048u);
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    platform::atomicWrite(registry, deep);
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--register"}, environment).status, 1);
    EXPECT_EQ(platform::readFile(registry), deep);
}

TEST_F(ProgramSwitches, TheDrawingBenchmarkWinsOverRegistration) {
    const auto ran = runProgram({RAVO_PROGRAM, "--register", "--measure-draw"}, environment);
    EXPECT_NE(ran.output, "");
    EXPECT_FALSE(std::filesystem::exists(registry));
}

TEST_F(ProgramSwitches, ShowSettingsWithoutADisplaySaysSoAndStops) {
    auto without = environment;
    for (const char* e : {"DISPLAY=", "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"}) without.emplace_back(e);
    const auto ran = runProgram({RAVO_PROGRAM, "--show-settings"}, without);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.output, "");
}

// The input method runs until it is told to stop, then ends cleanly: the
// shared environment must not outlive what it refers to.
TEST_F(ProgramSwitches, TheInputMethodStopsCleanlyOnTerminate) {
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        ::close(err[1]);
        for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        ::execl(RAVO_PROGRAM, RAVO_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    // Its start line says the loop is about to run.
    std::string said;
    char buffer[512];
    for (ssize_t n; said.find(" started") == std::string::npos && (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ASSERT_NE(said.find(" started"), std::string::npos) << said;
    // Terminate once it catches the signal (its loop then ends).
    auto catchesTerminate = [child] {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return 0ull;
    };
    for (int i = 0; i < 100000 && !catchesTerminate(); ++i) ::sched_yield();
    ASSERT_TRUE(catchesTerminate());
    // A signal just before the loop starts is lost with the loop's reset: ask again.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {
        if (i % 500 == 0) ::kill(child, SIGTERM);
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) ::usleep(1000);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    ASSERT_TRUE(ended) << said;
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    // A clean end takes its start back out of the launch record.
    std::optional<std::filesystem::path> record;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        if (entry.path().filename() == "launches.json") record = entry.path();
    ASSERT_TRUE(record);
    EXPECT_EQ(platform::readFile(*record), "[]");
}

TEST_F(ProgramSwitches, TheProbeWithNoModelSaysSoAndNothingMore) {
    auto unscripted = environment;
    unscripted.emplace_back("RAVO_LANGUAGE_MODEL_SCRIPT=");
    const auto ran = runProgram({RAVO_PROGRAM, "--probe-language-model"}, unscripted);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.output,
              "On this computer: unavailable (no language model on this platform)\n"
              "Cloud model: not available here\n");
}

TEST_F(ProgramSwitches, AnUnknownSwitchIsRefused) {
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--frobnicate"}, environment).status, 2);
    EXPECT_EQ(runProgram({RAVO_PROGRAM, "--settings-requests=x"}, environment).status, 2);
}

TEST_F(ProgramSwitches, HelpListsEverySwitch) {
    const auto ran = runProgram({RAVO_PROGRAM, "--help"}, environment);
    EXPECT_EQ(ran.status, 0);
    for (const char* s : {"--ibus", "--register", "--show-settings", "--measure-draw", "--probe-language-model",
                          "--language-model-script=", "--self-check", "--version", "--help", "--settings-requests="})
        EXPECT_NE(ran.output.find(s), std::string::npos) << s;
    EXPECT_FALSE(std::filesystem::exists(folder / "data"));  // nothing else ran
}

// libcurl (with the twenty libraries it pulls in) is opened at the first
// download and libarchive at the first archive, digests are GLib's, and GTK
// is the settings window's program's alone: a start of the engine maps none of them.
TEST_F(ProgramSwitches, AStartLoadsNeitherTheHttpClientNorOpenSslNorGtk) {
    const std::string trace = (folder / "loader").string();
    auto loading = environment;
    loading.push_back("LD_DEBUG=libs");
    loading.push_back("LD_DEBUG_OUTPUT=" + trace);
    ASSERT_EQ(runProgram({RAVO_PROGRAM, "--help"}, loading).status, 0);
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("loader")) loaded += platform::readFile(entry.path());
    ASSERT_NE(loaded.find("libicuuc"), std::string::npos) << "no loader trace";
    for (const char* library : {"libcurl", "libcrypto", "libssl", "libgnutls", "libkrb5", "libgtk", "libepoxy", "libarchive", "libxml2"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library;
}

}  // namespace
