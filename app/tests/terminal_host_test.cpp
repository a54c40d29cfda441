// The terminal host in process: bytes in as a terminal sends them, time moved
// by hand on the loop's clock, the buffer, the composition and the learned
// store read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "app/terminal_host.h"
#include "app/tests/terminal_samples.h"
#include "platform/testing/temporary_folder.h"
#include "platform/text.h"

namespace ravo {
namespace {

// A rendered screen in rows, its escape sequences taken out.
std::vector<std::string> readableRows(const std::string& screen) {
    std::vector<std::string> rows(1);
    for (std::size_t at = 0; at < screen.size();) {
        if (screen[at] == '\x1b' && at + 1 < screen.size() && screen[at + 1] == '[') {
            at = screen.find_first_not_of("0123456789;?", at + 2) + 1;
        } else if (screen.compare(at, 2, "\r\n") == 0) {
            rows.emplace_back();
            at += 2;
        } else {
            rows.back() += screen[at++];
        }
    }
    return rows;
}

// Cells a row takes: two for the wide characters these tests show, one for the rest.
int cells(std::string_view row) {
    int width = 0;
    for (const char32_t c : platform::text::scalars(row))
        width += (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0x20000 && c <= 0x3FFFD)
                     ? 2
                     : 1;
    return width;
}

class TerminalHostTest : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-terminal-host"};
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::NotificationCenter center;
    platform::UserDefaults defaults{"com.vessmark.inputmethod.Ravo", folder / "config"};
    platform::ScriptedEventState events;
    std::optional<TerminalHost> host;

    void SetUp() override { start(); }
    ~TerminalHostTest() override {
        host.reset();
        settle();
    }

    // `asTheProgram`: the store opens as the program opens it, its n-grams read on a worker.
    void start(bool asTheProgram = false) {
        host.reset();
        settle();
        AppLocations locations{folder / "support", RAVO_RIME_ENGINE_SHARED,
                               std::filesystem::path(RAVO_RESOURCE_DIR) / "Lexicon",
                               std::filesystem::path(RAVO_RESOURCE_DIR) / "LM"};
        platform::Bundle bundle;
        bundle.resources = RAVO_RESOURCE_DIR;
        bundle.info = {{"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"}, {"CFBundleShortVersionString", "9.9"}};
        AppEnvironment::Services s{locations, bundle, defaults, center, loop, {"en"}, events, events, nullptr, nullptr};
        if (!asTheProgram)
            s.openStore = [this](const std::filesystem::path& path, std::optional<PinyinSyllabary> syllabary) {
                return std::make_shared<LearnedStore>(path, std::move(syllabary), clock);
            };
        s.block = [](platform::Duration) {};
        host.emplace(std::move(s));
        settle();
        // librime deploys on a thread of its own, polled on the loop's clock.
        bool ready = false;
        host->environment().engines().waitUntilReady([&] { ready = true; });
        for (int i = 0; i < 30000 && !ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            loop.advance(std::chrono::milliseconds(10));
            settle();
        }
        ASSERT_TRUE(ready);
    }
    // Posted work and background work (engine loading) until nothing is left.
    void settle() {
        for (;;) {
            loop.waitForWorkers();
            if (loop.runUntilIdle() == 0 && loop.activeWorkers() == 0) return;
        }
    }
    bool feed(std::string_view bytes) {
        const bool more = host->feed(bytes);
        settle();
        return more;
    }
    void waitOutEscape() {
        loop.advance(TerminalHost::escapeTimeout);
        settle();
    }
    std::vector<LearnedWord> learned() { return host->environment().store()->allWords(); }
    // Nothing but the composition is in the buffer.
    bool onlyComposing() { return !host->markedText().empty() && host->text() == host->markedText(); }
    // The screen's rows as a person reads them: no styles, no cursor moves.
    std::vector<std::string> screenRows(int columns, int rows) {
        return readableRows(host->render(columns, rows));
    }
    // The letter that chooses the menu item titled `title`, from the screen.
    char menuLetter(const std::string& title) {
        for (const auto& row : screenRows(100, 40))
            if (row.size() > 7 && row.starts_with("  ") && row.substr(3, 2) == "  " && row.substr(7) == title)
                return row[2];
        return 0;
    }
    // The candidates of the page on the screen, in order.
    std::vector<std::string> pageCandidates() {
        std::vector<std::string> found;
        for (const auto& row : screenRows(400, 30))
            if (row.starts_with(" 1.")) {
                std::istringstream pieces(row);
                for (std::string piece; pieces >> piece;)
                    if (const auto dot = piece.find('.'); dot != std::string::npos) found.push_back(piece.substr(dot + 1));
            }
        return found;
    }
    std::string modeLine() {
        for (const auto& row : screenRows(100, 30))
            if (row.starts_with("[")) return row;
        return {};
    }
};

TEST_F(TerminalHostTest, ALoneEscapeIsPressedOnceItsWaitIsOverAndASequenceNever) {
    ASSERT_TRUE(feed("nihao"));
    ASSERT_TRUE(onlyComposing()) << host->text();
    const auto composing = host->markedText();
    // An arrow, whole or cut between reads, moves within the composition and ends nothing.
    ASSERT_TRUE(feed("\x1b[1;2D"));
    ASSERT_TRUE(feed("\x1b["));
    ASSERT_TRUE(feed("C"));
    EXPECT_TRUE(onlyComposing());
    // An Escape waits for what may follow: nothing yet, then it cancels the composition.
    ASSERT_TRUE(feed("\x1b"));
    EXPECT_EQ(host->markedText(), composing);
    int changes = 0;
    host->onChange = [&] { ++changes; };
    waitOutEscape();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(host->markedText(), "");
    EXPECT_EQ(host->text(), "");
    EXPECT_TRUE(learned().empty());
}

TEST_F(TerminalHostTest, ShiftLeftAndRightResizeTheConvertedClauseWithoutCommittingIt) {
    host->environment().session().setMode(InputMode::japanese, true);
    ASSERT_TRUE(feed("watasihanihonjindesu "));
    ASSERT_TRUE(onlyComposing()) << host->text();
    const auto converted = host->markedText();
    // Shift+Right grows the first clause (私は + に), Shift+Left gives it back:
    // as xterm and tmux send them, and as rxvt does.
    for (const auto& [shiftRight, shiftLeft] : {std::pair{"\x1b[1;2C", "\x1b[1;2D"}, std::pair{"\x1b[c", "\x1b[d"}}) {
        ASSERT_TRUE(feed(shiftRight));
        EXPECT_TRUE(onlyComposing()) << host->text();
        EXPECT_NE(host->markedText(), converted);
        ASSERT_TRUE(feed(shiftLeft));
        EXPECT_TRUE(onlyComposing()) << host->text();
        EXPECT_EQ(host->markedText(), converted);
    }
    ASSERT_TRUE(feed("\r"));
    EXPECT_EQ(host->markedText(), "");
    EXPECT_FALSE(host->text().empty());
    for (const auto& word : learned())
        for (const char* junk : {"「", ";", "[", "D", "C"})
            EXPECT_EQ(word.text.find(junk), std::string::npos) << word.text;
}

TEST_F(TerminalHostTest, AFloodOfSequencesThatNameNoKeyTypesAndLearnsNothing) {
    ASSERT_TRUE(feed("nihao"));
    const auto composing = host->markedText();
    const auto flood = junkSequences(1 << 20, 5);
    for (std::size_t at = 0; at < flood.size(); at += 4093)
        ASSERT_TRUE(host->feed(std::string_view(flood).substr(at, 4093)));
    settle();
    EXPECT_EQ(host->markedText(), composing);
    EXPECT_TRUE(onlyComposing()) << host->text().substr(0, 200);
    EXPECT_TRUE(learned().empty());
    // The composition goes on as if nothing had come.
    ASSERT_TRUE(feed(" "));
    EXPECT_EQ(host->text(), "你好");
}

TEST_F(TerminalHostTest, BracketedPasteGoesIntoTheBufferAsItStandsAfterTheCompositionIsCommitted) {
    // A few hundred kilobytes of lines as a terminal sends them (CR line ends), cut
    // into reads that split characters and the end marker.
    std::string expected;
    for (int line = 0; expected.size() < 300'000; ++line)
        expected += "line " + std::to_string(line) + " 你好 nihao ｶﾀｶﾅ 😀\t;[]\n";
    std::string sent;
    for (const char c : expected) sent += c == '\n' ? std::string("\r") : std::string(1, c);
    sent = "\x1b[200~" + sent + "\x1b[201~";
    ASSERT_TRUE(feed("nihao"));
    for (std::size_t at = 0; at < sent.size(); at += 4093)
        ASSERT_TRUE(host->feed(std::string_view(sent).substr(at, 4093)));
    settle();
    EXPECT_EQ(host->markedText(), "");
    const auto text = host->text();
    ASSERT_GT(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    EXPECT_EQ(text.substr(0, text.size() - expected.size()), "你好");
    // Typing goes on after the paste, through the input method.
    ASSERT_TRUE(feed("nihao "));
    EXPECT_TRUE(host->text().ends_with(expected + "你好"));
    // The screen shows the rows around the caret, not the whole buffer.
    const auto screen = host->render(80, 24);
    EXPECT_LT(screen.size(), 80u * 24u * 8u);
    EXPECT_NE(screen.find("你好"), std::string::npos);
    for (const unsigned char c : screen) EXPECT_TRUE(c >= 0x20 || c == '\x1b' || c == '\r' || c == '\n');
}

TEST_F(TerminalHostTest, ControlCQuitsAfterEveryCutOrUnfinishedInput) {
    const std::vector<std::vector<std::string>> reproducers = {
        {"\x1b[", "\x03"},              // Alt+[ then Control-C, in one read or two
        {"\x1b[\x03"},
        {"\x1b[1;2", "\x03"},           // an unfinished sequence
        {"\xe4\xb8", "\x03"},           // a cut UTF-8 character
        {"\x1b[15~", "\x1b\x03"},       // an Escape with the menu open
        {"\x1b[15~", "\x1b[A\x03"},
        {"\x1b[200~text", "\x03"},      // a paste that never ends
        {"nihao", "\x1b", "\x04"},      // Control-D as well
    };
    for (const auto& reads : reproducers) {
        start();
        for (std::size_t i = 0; i + 1 < reads.size(); ++i)
            ASSERT_TRUE(feed(reads[i])) << ::testing::PrintToString(reads);
        EXPECT_FALSE(feed(reads.back())) << ::testing::PrintToString(reads);
        EXPECT_TRUE(host->finished());
        EXPECT_FALSE(feed("a"));
    }
    // Also once the escape timeout has passed between the two.
    start();
    ASSERT_TRUE(feed("\x1b["));
    waitOutEscape();
    EXPECT_FALSE(feed("\x03"));
}

TEST_F(TerminalHostTest, TheMenuTakesItsLettersAndEscapeAndIgnoresOtherSequences) {
    ASSERT_TRUE(feed("\x1b[15~"));
    ASSERT_TRUE(host->menuOpen());
    ASSERT_TRUE(feed("\x1b[A\x1b[1;2D"));
    EXPECT_TRUE(host->menuOpen());
    ASSERT_TRUE(feed("\x1b"));
    EXPECT_TRUE(host->menuOpen());
    waitOutEscape();
    EXPECT_FALSE(host->menuOpen());
    // A letter after a sequence in the same read still chooses.
    ASSERT_TRUE(feed("\x1b[15~"));
    ASSERT_TRUE(feed("\x1b[Ab"));
    EXPECT_FALSE(host->menuOpen());
    EXPECT_EQ(host->text(), "");
}

TEST_F(TerminalHostTest, TheStandInsAreTheBareFunctionKeys) {
    const auto mode = [&] { return host->environment().session().mode(); };
    ASSERT_EQ(mode(), InputMode::chinese);
    // Shift+F1 is F1 itself, no Shift tap.
    ASSERT_TRUE(feed("\x1b[1;2P"));
    EXPECT_EQ(mode(), InputMode::chinese);
    ASSERT_TRUE(feed("\x1bOP"));
    EXPECT_EQ(mode(), InputMode::english);
    // The Linux console's F5 opens the menu as xterm's does.
    ASSERT_TRUE(feed("\x1b[[E"));
    EXPECT_TRUE(host->menuOpen());
}

TEST_F(TerminalHostTest, F12TakesTheLastCommitBackAsControlBackspaceWould) {
    // Shift+F12 is F12 itself: no undo.
    ASSERT_TRUE(feed("nihao "));
    ASSERT_EQ(host->text(), "你好");
    ASSERT_TRUE(feed("\x1b[24;2~"));
    EXPECT_EQ(host->text(), "你好");
    // F12 as xterm, VTE and tmux send it, right after a commit: the commit
    // leaves, unlearned, and its reading is back.
    const auto count = [&] {
        std::int64_t n = 0;
        for (const auto& word : learned())
            if (word.text == "你好") n += word.count;
        return n;
    };
    const auto once = count();
    ASSERT_TRUE(feed("nihao "));
    ASSERT_EQ(host->text(), "你好你好");
    ASSERT_GT(count(), once);
    ASSERT_TRUE(feed("\x1b[24~"));
    EXPECT_EQ(count(), once);
    EXPECT_EQ(host->text(), "你好" + host->markedText());
    EXPECT_EQ(platform::text::scalars(host->markedText()), platform::text::scalars("ni hao")) << host->markedText();
    ASSERT_TRUE(feed("\x1b"));
    waitOutEscape();
    EXPECT_EQ(host->text(), "你好");
    // With nothing to take back it deletes nothing, as a Backspace would.
    host->environment().session().setMode(InputMode::english, true);
    ASSERT_TRUE(feed("abc"));
    ASSERT_TRUE(feed("\x1b[24~"));
    EXPECT_EQ(host->text(), "你好abc");
}

// A word chosen from down the page comes first for its reading at the first
// key after a clean end and a new start over the same files, the store opened
// as the program opens it.
TEST_F(TerminalHostTest, AWordChosenBeforeARestartComesFirstAtTheFirstKeyAfterIt) {
    ASSERT_TRUE(feed("shijian"));
    // The last word of the page that takes the whole reading (实践 after 时间).
    const auto before = pageCandidates();
    std::size_t place = before.size();
    while (place > 1 && platform::text::scalars(before[place - 1]).size() != 2) --place;
    ASSERT_GT(place, 1u) << testing::PrintToString(before);
    const std::string chosen = before[place - 1];
    ASSERT_TRUE(feed(std::to_string(place % 10)));
    ASSERT_EQ(host->text(), chosen);
    ASSERT_TRUE(feed("shijian"));
    EXPECT_EQ(pageCandidates().front(), chosen) << "before the restart";
    ASSERT_TRUE(feed("\x1b"));
    waitOutEscape();
    host->environment().endedCleanly();
    // The store's log went into its file at the clean end.
    EXPECT_EQ(std::filesystem::file_size(folder / "support" / "Learning" / "learned.sqlite-wal"), 0u);
    start(true);
    ASSERT_TRUE(feed("shijian"));
    const auto after = pageCandidates();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), chosen);
}

TEST_F(TerminalHostTest, LongLinesWrapAtTheWidthWithEveryCandidateWhole) {
    ASSERT_TRUE(feed("shi"));
    // The page as one row of a wide screen, then in rows of a narrow one.
    std::vector<std::string> candidates;
    for (const auto& row : screenRows(400, 30))
        if (row.starts_with(" 1.")) {
            std::istringstream pieces(row);
            for (std::string piece; pieces >> piece;) candidates.push_back(piece);
        }
    ASSERT_GE(candidates.size(), 5u);
    for (const int columns : {12, 17, 23, 40}) {
        const auto rows = screenRows(columns, 30);
        ASSERT_EQ(rows.size(), 30u) << columns;
        for (const auto& row : rows) EXPECT_LE(cells(row), columns) << columns << ": " << row;
        for (const auto& candidate : candidates) {
            bool whole = false;
            for (const auto& row : rows) whole = whole || (" " + row + " ").find(" " + candidate + " ") != std::string::npos;
            EXPECT_TRUE(whole) << columns << ": " << candidate << " split";
        }
    }
    // The settings sentence wraps between its words, and F5's help line names the undo key.
    ASSERT_TRUE(feed("\x1b"));
    waitOutEscape();
    ASSERT_TRUE(feed("\x1b[15~"));
    const auto menu = screenRows(100, 40);
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const std::string& row) {
        return row.starts_with("Input menu") && row.find("F12") != std::string::npos;
    }));
    const char settings = menuLetter("Settings…");
    ASSERT_NE(settings, 0);
    ASSERT_TRUE(feed(std::string(1, settings)));
    const std::string sentence = "is not drawn in a terminal; its settings file is in the configuration folder.";
    std::string wrapped;
    for (const auto& row : screenRows(30, 30)) {
        EXPECT_LE(cells(row), 30) << row;
        if (wrapped.empty() && row.find("The settings window") == std::string::npos) continue;
        wrapped += row.substr(0, row.find_last_not_of(' ') + 1) + " ";
    }
    EXPECT_NE(wrapped.find(sentence), std::string::npos) << wrapped;
}

TEST_F(TerminalHostTest, TheModeLineShowsOnlyTheCurrentModesVariant) {
    EXPECT_EQ(modeLine(), "[Chinese]");
    for (const auto& [title, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Katakana", "[Japanese (Katakana)]"}, {"Chinese", "[Chinese]"}, {"English", "[English]"},
             {"Katakana", "[Japanese (Katakana)]"}, {"Hiragana", "[Japanese]"}}) {
        ASSERT_TRUE(feed("\x1b[15~"));
        const char letter = menuLetter(title);
        ASSERT_NE(letter, 0) << title;
        ASSERT_TRUE(feed(std::string(1, letter)));
        // Once the indicator has faded.
        loop.advance(TextModeIndicator::shownFor);
        settle();
        EXPECT_EQ(modeLine(), shown) << title;
    }
}

TEST(TerminalLayout, PiecesWrapWholeAndOnlyAPieceWiderThanARowIsBroken) {
    struct Case {
        std::vector<std::string> pieces;
        int columns;
        std::vector<std::string> rows;
    } cases[] = {
        {{" ", "1.是 ", "2.时 ", "3.事 "}, 10, {" 1.是 2.时", "3.事 "}},
        // The spaces after a piece that fills its row are dropped.
        {{"abcd ", "ef"}, 4, {"abcd", "ef"}},
        {{"ab ", "cd"}, 5, {"ab cd"}},
        // A wide character is never cut in half.
        {{"中中中"}, 5, {"中中", "中"}},
        {{"a ", "中文"}, 4, {"a ", "中文"}},
        // A style in effect ends with its row and goes on in the next.
        {{"x ", "\x1b[7m1.abc\x1b[0m "}, 4, {"x ", "\x1b[7m1.ab\x1b[0m", "\x1b[7mc\x1b[0m "}},
        {{"a\x01" "b"}, 10, {"a\xEF\xBF\xBD" "b"}},
        {{}, 10, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalHost::wrap(c.pieces, c.columns), c.rows) << ::testing::PrintToString(c.pieces);
}

TEST(TerminalLayout, RowsBreakAtLineBreaksAndTheScreenWidth) {
    struct Case {
        const char* text;
        int columns;
        std::int64_t caret;  // UTF-16 offset
        std::vector<std::string> rows;
        std::size_t caretRow;
        int caretColumn;
    };
    const Case cases[] = {
        {"", 10, 0, {""}, 0, 0},
        {"abcdef", 4, 6, {"abcd", "ef"}, 1, 2},
        {"abcdef", 4, 4, {"abcd", "ef"}, 1, 0},
        {"ab\ncd", 10, 3, {"ab\n", "cd"}, 1, 0},
        {"ab\n", 10, 3, {"ab\n", ""}, 1, 0},
        {"中中中", 5, 2, {"中中", "中"}, 1, 0},
        {"a\tb", 10, 2, {"a\tb"}, 0, 5},
        {"\xF0\x9F\x98\x80x", 10, 2, {"\xF0\x9F\x98\x80x"}, 0, 2},
        {"e\xCC\x81" "e", 10, 2, {"e\xCC\x81" "e"}, 0, 1},
    };
    for (const auto& c : cases) {
        const auto layout = TerminalHost::layOut(c.text, c.columns, c.caret);
        std::vector<std::string> rows;
        for (const auto& row : layout.rows) rows.push_back(std::string(c.text).substr(row.begin, row.end - row.begin));
        EXPECT_EQ(rows, c.rows) << c.text;
        EXPECT_EQ(layout.caretRow, c.caretRow) << c.text;
        EXPECT_EQ(layout.caretColumn, c.caretColumn) << c.text;
    }
}

}  // namespace
}  // namespace ravo
