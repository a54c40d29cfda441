// ravo-term under tmux: keys sent as a person types them, the screen read back.
// The program runs on its real clock, so the test waits for the screen to show
// what it expects, up to a deadline.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/tests/run_program.h"
#include "app/tests/terminal_samples.h"
#include "learning/learned_store.h"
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
    // The input menu's Hiragana item.
    void chooseHiragana() {
        send({"F5"});
        ASSERT_TRUE(showsSoon("Input menu")) << screen();
        const auto menu = screen();
        const auto hiragana = menu.find("Hiragana");
        ASSERT_NE(hiragana, std::string::npos) << menu;
        // Its line reads "  b    Hiragana": the letter comes after two spaces.
        send({std::string(1, menu[menu.rfind('\n', hiragana) + 3])});
    }
    // `bytes` pasted by tmux: bracketed, as the terminal's paste, or typed as they stand.
    void paste(const std::string& bytes, bool bracketed) {
        const auto file = folder / "paste";
        platform::atomicWrite(file, bytes);
        ASSERT_TRUE(run({"tmux", "-L", socket, "load-buffer", file.string()}));
        if (bracketed)
            ASSERT_TRUE(run({"tmux", "-L", socket, "paste-buffer", "-p", "-t", "t"}));
        else
            ASSERT_TRUE(run({"tmux", "-L", socket, "paste-buffer", "-t", "t"}));
    }
    // Waits until `holds` gives true; false at the deadline.
    template <typename Holds>
    bool soon(Holds&& holds, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (holds()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits until the screen holds `text`; false at the deadline.
    bool showsSoon(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        return soon([&] { return screen().find(text) != std::string::npos; }, deadline);
    }
};

TEST_F(RavoTermUnderTmux, PinyinRomajiAndEnglishIntoOneBuffer) {
    ASSERT_TRUE(showsSoon("[Chinese]")) << screen();
    send({"nihao"});
    ASSERT_TRUE(showsSoon("1.你好")) << screen();
    send({"Space"});
    ASSERT_TRUE(showsSoon("你好\n")) << screen();
    chooseHiragana();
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

TEST_F(RavoTermUnderTmux, ShiftArrowsResizeTheClauseAndUnknownSequencesTypeNothing) {
    ASSERT_TRUE(showsSoon("[Chinese]")) << screen();
    chooseHiragana();
    ASSERT_TRUE(showsSoon("[Japanese]")) << screen();
    send({"watasihanihonjindesu", "Space"});
    ASSERT_TRUE(showsSoon("私は日本人です")) << screen();
    const auto converted = bufferLine();
    // Shift+Right grows the first clause by a kana (私はに), Shift+Left gives it back;
    // nothing else is typed or committed.
    send({"S-Right"});
    ASSERT_TRUE(soon([&] { return bufferLine() != converted; })) << screen();
    EXPECT_TRUE(bufferLine().starts_with("私は")) << bufferLine();
    send({"S-Left"});
    ASSERT_TRUE(soon([&] { return bufferLine() == converted; })) << screen();
    // Sequences no key sends leave the conversion alone.
    run({"tmux", "-L", socket, "send-keys", "-t", "t", "-l", "\x1b[1;2X\x1b[?99h\x1bOZ"});
    send({"Enter"});
    ASSERT_TRUE(showsSoon("私は日本人です\n")) << screen();
    EXPECT_EQ(bufferLine(), "私は日本人です");
    send({"C-c"});
}

TEST_F(RavoTermUnderTmux, APasteOfSeveralHundredKilobytesArrivesWholeAndTypingGoesOn) {
    ASSERT_TRUE(showsSoon("[Chinese]")) << screen();
    std::vector<std::string> lines;
    std::string text;
    for (int line = 0; text.size() < 300'000; ++line) {
        lines.push_back("line " + std::to_string(line) + " 你好 nihao ｶﾀｶﾅ [x];");
        text += lines.back() + "\n";
    }
    lines.push_back("THE END");
    text += lines.back();
    // As the terminal's bracketed paste, which ravo-term asks for.
    paste(text, true);
    ASSERT_TRUE(showsSoon("THE END", std::chrono::seconds(120))) << screen();
    // The rows above the caret are the last lines as pasted, pinyin and all.
    std::vector<std::string> rows;
    std::istringstream shown(screen());
    for (std::string row; std::getline(shown, row);) rows.push_back(row);
    const auto end = std::find(rows.begin(), rows.end(), "THE END");
    ASSERT_NE(end, rows.end());
    ASSERT_GE(end - rows.begin(), 4);
    EXPECT_EQ(std::vector<std::string>(end - 2, end + 1),
              std::vector<std::string>(lines.end() - 3, lines.end()));
    // A first start may still be deploying the Chinese data: its candidates show once it is done.
    send({"nihao"});
    ASSERT_TRUE(showsSoon("1.你好", std::chrono::seconds(120))) << screen();
    send({"Space"});
    ASSERT_TRUE(showsSoon("THE END你好")) << screen();
    send({"C-c"});
}

TEST_F(RavoTermUnderTmux, AFloodOfUnknownSequencesLeavesTheCompositionAndLearnsNoJunk) {
    ASSERT_TRUE(showsSoon("[Chinese]")) << screen();
    send({"nihao"});
    ASSERT_TRUE(showsSoon("1.你好")) << screen();
    paste(junkSequences(2 << 20, 11), false);
    send({"Space"});
    ASSERT_TRUE(showsSoon("你好\n", std::chrono::seconds(120))) << screen();
    EXPECT_EQ(bufferLine(), "你好");
    send({"C-c"});
    // Once it has quit, the store holds the one word committed.
    for (int i = 0; i < 600 && run({"tmux", "-L", socket, "has-session", "-t", "t"}); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::optional<std::filesystem::path> database;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "home"))
        if (entry.path().filename() == "learned.sqlite") database = entry.path();
    ASSERT_TRUE(database);
    ravo::LearnedStore store(*database, std::nullopt, platform::SystemClock::shared());
    for (const auto& word : store.allWords()) EXPECT_EQ(word.text, "你好");
}

TEST_F(RavoTermUnderTmux, F12UndoesACommitTheModeLineKeepsToItsModeAndLinesWrap) {
    ASSERT_TRUE(showsSoon("[Chinese]")) << screen();
    send({"nihao"});
    ASSERT_TRUE(showsSoon("1.你好")) << screen();
    send({"Space"});
    ASSERT_TRUE(showsSoon("你好\n")) << screen();
    // tmux sends Control+BackSpace as a plain Backspace; F12 stands in for it.
    send({"F12"});
    ASSERT_TRUE(soon([&] { return bufferLine().find("你好") == std::string::npos && !bufferLine().empty(); }))
        << screen();
    ASSERT_TRUE(showsSoon("1.你好")) << screen();
    send({"Escape"});
    ASSERT_TRUE(soon([&] { return bufferLine().empty(); })) << screen();
    // Katakana, then Chinese, from the input menu.
    for (const char* title : {"Katakana", "Chinese"}) {
        send({"F5"});
        ASSERT_TRUE(showsSoon("Input menu")) << screen();
        const auto menu = screen();
        auto at = menu.find("    " + std::string(title) + "\n");
        if (at == std::string::npos) at = menu.find("  * " + std::string(title) + "\n");
        ASSERT_NE(at, std::string::npos) << menu;
        send({std::string(1, menu[menu.rfind('\n', at) + 3])});
    }
    ASSERT_TRUE(showsSoon("[Chinese]", std::chrono::seconds(10))) << screen();
    EXPECT_EQ(screen().find("(Katakana)"), std::string::npos) << screen();
    // The page at the full width, then in a window of 24 columns: every candidate whole on a row.
    send({"shi"});
    ASSERT_TRUE(showsSoon(" 1.")) << screen();
    std::vector<std::string> candidates;
    {
        std::istringstream rows(screen());
        for (std::string row; std::getline(rows, row);)
            if (row.starts_with(" 1.")) {
                std::istringstream pieces(row);
                for (std::string piece; pieces >> piece;) candidates.push_back(piece);
            }
    }
    ASSERT_GE(candidates.size(), 5u) << screen();
    ASSERT_TRUE(run({"tmux", "-L", socket, "resize-window", "-t", "t", "-x", "24", "-y", "30"}));
    ASSERT_TRUE(soon([&] {
        const auto shown = screen();
        for (const auto& candidate : candidates)
            if (shown.find(candidate) == std::string::npos) return false;
        return shown.find("\nF2 Caps Lock") != std::string::npos;  // the title bar wrapped too
    })) << screen();
    send({"C-c"});
}

TEST(RavoTerm, HelpListsTheStandIns) {
    const auto help = run({RAVO_TERM, "--help"});
    ASSERT_TRUE(help);
    for (const char* standIn : {"Shift", "Caps Lock", "Eisu", "Kana", "input menu", "F12", "Control+Backspace"})
        EXPECT_NE(help->find(standIn), std::string::npos) << standIn;
    // Without a terminal it says how to run it.
    EXPECT_FALSE(run({RAVO_TERM}));
}

}  // namespace
