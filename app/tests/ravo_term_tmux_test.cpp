// ravo-term under tmux: keys sent as a person types them, the screen read back.
// The program runs on its real clock, so the test waits for the screen to show
// what it expects, up to a deadline.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/tests/run_program.h"
#include "platform/files.h"
#include "platform/testing/shipped_resources.h"
#include "platform/testing/temporary_folder.h"

namespace {

class RavoTermUnderTmux : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-term"};
    std::string socket = "ravo-term-test-" + std::to_string(::getpid());

    void SetUp() override {
        if (!run({"tmux", "-V"})) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
        const auto resources =
            platform::testing::linkResources(folder.path(), RAVO_RESOURCE_DIR, RAVO_RIME_ENGINE_SHARED);
        const std::string command = "env RAVO_HOME='" + (folder / "home").string() + "' RAVO_RESOURCES='" +
                                    resources.string() + "' LANG=en_US.UTF-8 '" + std::string(RAVO_TERM) +
                                    "' 2>'" + (folder / "stderr").string() + "'";
        ASSERT_TRUE(run({"tmux", "-L", socket, "new-session", "-d", "-s", "t", "-x", "100", "-y", "30", command}));
    }
    void TearDown() override { run({"tmux", "-L", socket, "kill-server"}); }

    void send(const std::vector<std::string>& keys) {
        std::vector<std::string> command{"tmux", "-L", socket, "send-keys", "-t", "t"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_TRUE(run(command));
    }
    std::string screen() { return run({"tmux", "-L", socket, "capture-pane", "-p", "-t", "t"}).value_or(""); }
    // The buffer: the lines between the ruler and the candidate line.
    std::string bufferLine() {
        const auto s = screen();
        const auto ruler = s.find("-----");
        if (ruler == std::string::npos) return {};
        const auto start = s.find('\n', ruler) + 1;
        return s.substr(start, s.find('\n', start) - start);
    }
    // Waits until the screen holds `text`; false at the deadline.
    bool showsSoon(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(RavoTermUnderTmux, PinyinRomajiAndEnglishIntoOneBuffer) {
    ASSERT_TRUE(showsSoon("[Chinese]")) << screen();
    send({"nihao"});
    ASSERT_TRUE(showsSoon("1.你好")) << screen();
    send({"Space"});
    ASSERT_TRUE(showsSoon("你好\n")) << screen();
    // The input menu's Hiragana item.
    send({"F5"});
    ASSERT_TRUE(showsSoon("Input menu")) << screen();
    const auto menu = screen();
    const auto hiragana = menu.find("Hiragana");
    ASSERT_NE(hiragana, std::string::npos) << menu;
    // Its line reads "  b    Hiragana": the letter comes after two spaces.
    const std::string letter(1, menu[menu.rfind('\n', hiragana) + 3]);
    send({letter});
    ASSERT_TRUE(showsSoon("Japanese")) << screen();
    send({"kyou"});
    ASSERT_TRUE(showsSoon("今日")) << screen();
    // Return takes the composition as kana, without a conversion.
    send({"Enter"});
    ASSERT_TRUE(showsSoon("你好きょう\n")) << screen();
    // A Shift tap (its stand-in) to English, then plain letters.
    send({"F1"});
    ASSERT_TRUE(showsSoon("English")) << screen();
    send({" ok"});
    ASSERT_TRUE(showsSoon("你好きょう ok")) << screen();
    EXPECT_EQ(bufferLine(), "你好きょう ok");
    send({"C-c"});
}

TEST(RavoTerm, HelpListsTheStandIns) {
    const auto help = run({RAVO_TERM, "--help"});
    ASSERT_TRUE(help);
    for (const char* standIn : {"Shift", "Caps Lock", "Eisu", "Kana", "input menu"})
        EXPECT_NE(help->find(standIn), std::string::npos) << standIn;
    // Without a terminal it says how to run it.
    EXPECT_FALSE(run({RAVO_TERM}));
}

}  // namespace
