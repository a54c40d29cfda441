// ravo-term on a pseudo-terminal of its own, run by a shell that notes the
// terminal's modes before and after it: bytes written as a terminal sends
// them, the program's exit and the modes it leaves read back. The program
// runs on its real clock, so the test waits for what it expects, up to a
// deadline.

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/terminal_keys.h"
#include "platform/files.h"
#include "platform/testing/shipped_resources.h"
#include "platform/testing/temporary_folder.h"

namespace {

using namespace std::chrono_literals;

class RavoTermOnAPty : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-term-pty"};
    std::filesystem::path resources;
    pid_t shell = -1;
    int master = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable grew;
    std::string output;
    int runs = 0;

    void SetUp() override {
        resources = platform::testing::linkResources(folder.path(), RAVO_RESOURCE_DIR, RAVO_RIME_ENGINE_SHARED);
    }
    void TearDown() override { stop(); }

    // Starts ravo-term in a fresh home (or in `home`), under a shell that records `stty -g` before and after it.
    std::filesystem::path start(const std::optional<std::filesystem::path>& home = std::nullopt) {
        stop();
        const auto run = folder / ("run" + std::to_string(++runs));
        std::filesystem::create_directories(run);
        const std::string homeFolder = home ? "'" + home->string() + "'" : "home";
        const std::string script = "stty -g > before; env RAVO_HOME=" + homeFolder + " RAVO_RESOURCES='" + resources.string() +
                                   "' LANG=en_US.UTF-8 TERM=xterm-256color '" + RAVO_TERM +
                                   "' 2>stderr; echo $? > status; stty -g > after";
        winsize size{30, 100, 0, 0};
        shell = ::forkpty(&master, nullptr, nullptr, &size);
        if (shell == 0) {
            if (::chdir(run.c_str()) != 0) ::_exit(126);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        output.clear();
        reader = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex);
                output.append(buffer, static_cast<std::size_t>(n));
                grew.notify_all();
            }
        });
        return run;
    }
    void stop() {
        if (shell > 0) {
            ::kill(shell, SIGKILL);
            ::waitpid(shell, nullptr, 0);
            shell = -1;
        }
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
        if (reader.joinable()) reader.join();
    }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::write(master, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Whether the output shows `text` after `from`, before the deadline.
    bool shows(const std::string& text, std::size_t from = 0, std::chrono::seconds deadline = 60s) {
        std::unique_lock lock(mutex);
        return grew.wait_for(lock, deadline, [&] { return output.find(text, from) != std::string::npos; });
    }
    std::size_t shown() {
        std::lock_guard lock(mutex);
        return output.size();
    }
    // The shell's exit once ravo-term has ended, or false at the deadline.
    bool ends(std::chrono::seconds deadline = 60s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(shell, &status, WNOHANG) == shell) {
                shell = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // ravo-term's process: the shell's child.
    pid_t program() {
        std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
        pid_t child = -1;
        children >> child;
        return child;
    }
    // The launch record below `home`, once a start has made it.
    static std::optional<std::filesystem::path> launchRecord(const std::filesystem::path& home) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error))
            if (it->path().filename() == "launches.json") return it->path();
        return std::nullopt;
    }
    // How many starts the record holds; -1 before there is one.
    static int recordedStarts(const std::filesystem::path& home) {
        const auto file = launchRecord(home);
        if (!file) return -1;
        try {
            const auto j = nlohmann::json::parse(platform::readFile(*file));
            return j.is_array() ? static_cast<int>(j.size()) : -1;
        } catch (const std::exception&) {
            return -1;  // replaced as it was read
        }
    }
    static std::string read(const std::filesystem::path& file) {
        return std::filesystem::exists(file) ? platform::readFile(file) : std::string("(none)");
    }
    // The program ended with 0 and left the terminal as it found it.
    void expectCleanEnd(const std::filesystem::path& run, const std::string& what) {
        ASSERT_TRUE(ends()) << what << ": ravo-term kept running\n" << read(run / "stderr");
        EXPECT_EQ(read(run / "status"), "0\n") << what << "\n" << read(run / "stderr");
        EXPECT_EQ(read(run / "after"), read(run / "before")) << what << ": the terminal's modes were not restored";
        std::lock_guard lock(mutex);
        const auto tail = output.substr(output.size() > 256 ? output.size() - 256 : 0);
        EXPECT_NE(tail.find(std::string(ravo::TerminalKeyDecoder::disablePaste) + "\x1b[?1049l"), std::string::npos)
            << what << ": bracketed paste and the alternate screen were left on";
    }
};

TEST_F(RavoTermOnAPty, ControlCQuitsAndRestoresTheTerminalAfterCutAndUnfinishedInput) {
    struct Case {
        const char* what;
        std::vector<std::string> writes;  // the last one holds the Control-C
        bool menu = false;                // the input menu open first
    };
    const Case cases[] = {
        {"Alt+[ then Control-C", {"\x1b[", "\x03"}},
        {"Alt+[ and Control-C in one read", {"\x1b[\x03"}},
        {"an unfinished sequence", {"\x1b[1;2", "\x03"}},
        {"a cut UTF-8 character", {"\xe4\xb8", "\x03"}},
        {"an Escape with the menu open", {"\x1b\x03"}, true},
        {"an arrow with the menu open", {"\x1b[A", "\x03"}, true},
    };
    for (const auto& c : cases) {
        const auto run = start();
        ASSERT_TRUE(shows("[Chinese]")) << c.what << "\n" << read(run / "stderr");
        if (c.menu) {
            const auto from = shown();
            send("\x1b[15~");
            ASSERT_TRUE(shows("Input menu", from)) << c.what;
        }
        for (const auto& bytes : c.writes) {
            send(bytes);
            std::this_thread::sleep_for(100ms);  // separate reads, past the escape wait
        }
        expectCleanEnd(run, c.what);
    }
}

TEST_F(RavoTermOnAPty, ATerminationSignalEndsItAsControlCDoes) {
    const auto run = start();
    ASSERT_TRUE(shows("[Chinese]")) << read(run / "stderr");
    send("nihao\x1b[1;2");
    const pid_t child = program();
    ASSERT_GT(child, 0);
    ::kill(child, SIGTERM);
    expectCleanEnd(run, "SIGTERM");
}

TEST_F(RavoTermOnAPty, CleanEndsAreNoCrashLoopButKilledStartsAre) {
    constexpr const char* recovering = "Started several times within a minute; recovering";
    const auto home = folder / "shared-home";
    struct Case {
        const char* what;
        int signal;  // 0: Control-C typed
    };
    // Each clean end takes its start back out of the record: a fourth start is no crash loop.
    const Case clean[] = {{"Control-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    for (const auto& c : clean) {
        const auto run = start(home);
        ASSERT_TRUE(shows("[Chinese]")) << c.what << "\n" << read(run / "stderr");
        EXPECT_EQ(recordedStarts(home), 1) << c.what;
        if (c.signal == 0) {
            send("\x03");
        } else {
            const pid_t child = program();
            ASSERT_GT(child, 0);
            ::kill(child, c.signal);
        }
        expectCleanEnd(run, c.what);
        EXPECT_EQ(recordedStarts(home), 0) << c.what;
        EXPECT_EQ(read(run / "stderr").find(recovering), std::string::npos) << c.what << "\n" << read(run / "stderr");
    }
    // Three starts killed with SIGKILL stay in the record, and the third recovers.
    for (int kill = 1; kill <= 3; ++kill) {
        const auto run = start(home);
        ASSERT_TRUE(shows("[Chinese]")) << kill << "\n" << read(run / "stderr");
        EXPECT_EQ(recordedStarts(home), kill);
        const bool recovered = read(run / "stderr").find(recovering) != std::string::npos;
        EXPECT_EQ(recovered, kill == 3) << kill << "\n" << read(run / "stderr");
        const pid_t child = program();
        ASSERT_GT(child, 0);
        ::kill(child, SIGKILL);
        ASSERT_TRUE(ends()) << kill;
        EXPECT_EQ(recordedStarts(home), kill);
    }
}

}  // namespace
