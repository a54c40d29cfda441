/*
 * Drives a whole input session with key presses and checks modes, client changes, secure input and
 * the handover from the loading engine. Keys go through the session to an engine, and the results
 * are read from the recording client, the display and the store. Attaching decides the mode: an
 * application rule or the remembered mode is applied, and the old client gets its composition
 * before another takes over. While an engine is not ready, a loading engine holds the typed keys
 * and later passes them on with the caret.
 */
#include "input/tests/session_fixture.h"

#include "core/log.h"

namespace ravo {
namespace {

// Keeps modes in a public map so that a test can see what was remembered as well as what was not.
class MemoryModes final : public ModeMemory {
public:
    std::map<std::string, InputMode> modes;
    std::optional<InputMode> mode(const std::string& id) override {
        auto it = modes.find(id);
        if (it == modes.end()) return std::nullopt;
        return it->second;
    }
    void remember(InputMode m, const std::string& id) override { modes[id] = m; }
};

TEST_F(SessionTest, OnlyEnglishEnabledStaysEnglish) {
    Preferences p;
    p.enabledModes = {InputMode::english};
    start(p);
    EXPECT_EQ(session->mode(), InputMode::english);
    session->toggleEnglish(true);
    EXPECT_EQ(session->mode(), InputMode::english);
    // The key may be consumed or passed on; the check fails only if it was consumed and the mode
    // left English.
    EXPECT_FALSE(press("space control shift") && session->mode() != InputMode::english);
    EXPECT_EQ(session->mode(), InputMode::english);
}

TEST_F(SessionTest, ModesRememberedPerApplicationAndRules) {
    auto modes = std::make_shared<MemoryModes>();
    Preferences p;
    p.candidatesPerPage = 5;
    p.appRules["com.example.terminalish"] = AppRule{InputMode::english, false, std::nullopt};
    // Built by hand here to pass in the mode memory.
    session = std::make_unique<InputSession>(p, source, store, modes, std::nullopt,
                                             ComputedCandidates("gregorian", "UTC"), loop);
    std::vector<std::pair<InputMode, bool>> reported;
    session->onModeChange = [&](InputMode m, bool byUser) { reported.emplace_back(m, byUser); };
    session->attach(client);
    session->setMode(InputMode::japanese, true);
    EXPECT_EQ(modes->modes.at("com.example.editor"), InputMode::japanese);
    // The count is taken after the first switch, to show that choosing the same mode again
    // prepares no engine and reports no change.
    const auto prepared = source->prepared.size();
    session->setMode(InputMode::japanese, true);  // same mode: remembered and shown, nothing else
    EXPECT_EQ(source->prepared.size(), prepared);
    EXPECT_EQ(reported.size(), 1u);

    auto other = std::make_shared<RecordingClient>();
    other->bundle = "com.example.terminalish";
    session->attach(other);
    EXPECT_EQ(session->mode(), InputMode::english);
    // A mode that comes from a rule is not written to the memory, so it cannot outlive the rule.
    EXPECT_FALSE(modes->modes.contains("com.example.terminalish"));
    session->attach(client);
    EXPECT_EQ(session->mode(), InputMode::japanese);
    // Returning to the first client restores its remembered mode, and the change is reported as
    // not made by the user.
    EXPECT_EQ(reported.back(), std::make_pair(InputMode::japanese, false));
}

TEST_F(SessionTest, SwitchingAndKatakana) {
    start();
    std::vector<InputMode> reported;
    session->onModeChange = [&](InputMode m, bool) { reported.push_back(m); };
    session->switchCJKMode();
    EXPECT_EQ(session->mode(), InputMode::japanese);
    session->switchCJKMode();
    EXPECT_EQ(session->mode(), InputMode::chinese);
    session->setMode(InputMode::english, true);
    // From English the switch goes to the other CJK mode, not back to the last one: Chinese was
    // last, so Japanese follows.
    session->switchCJKMode();
    EXPECT_EQ(session->mode(), InputMode::japanese);  // after the last CJK mode
    session->setMode(InputMode::chinese, true);
    reported.clear();
    // From Chinese the shortcut has to change to Japanese as well, which is reported once. Setting
    // katakana again reports nothing more.
    press("k control shift");
    EXPECT_TRUE(session->typesKatakana());
    EXPECT_EQ(reported, std::vector<InputMode>{InputMode::japanese});
    session->setKatakana(true);
    EXPECT_EQ(reported.size(), 1u);
}

// The page size is held between 1 and 10, so that a page is never empty and each candidate on it
// has a digit key: 12 becomes 10 and 0 becomes 1.
TEST_F(SessionTest, PageSizeIsClamped) {
    start();
    setPrefs([](Preferences& p) { p.candidatesPerPage = 12; });
    EXPECT_EQ(session->candidateList().pageSize, 10);
    setPrefs([](Preferences& p) { p.candidatesPerPage = 0; });
    EXPECT_EQ(session->candidateList().pageSize, 1);
}

TEST_F(SessionTest, SecureInputDropsTheCompositionAndPassesEveryKey) {
    start();
    press("ni");
    // The log store is shared by the process, so older lines are cleared before counting. The
    // second call changes nothing and must not log again.
    platform::LogStore::shared().clear();
    session->setSecureInput(true);
    session->setSecureInput(true);
    // The composition is discarded, not committed, so none of it reaches the client.
    EXPECT_TRUE(client->inserted.empty());
    EXPECT_TRUE(client->marked.empty());
    EXPECT_TRUE(session->isEmpty());
    EXPECT_FALSE(press("a"));
    EXPECT_FALSE(press("return"));
    EXPECT_EQ(session->typedBefore(), "");
    int lines = 0;
    for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
        if (e.message == "Secure input on") ++lines;
    EXPECT_EQ(lines, 1);
}

TEST_F(SessionTest, AttachingAgainResetsPerClientStateWithoutCommitting) {
    start();
    press("nihao");
    press("space");
    ASSERT_TRUE(session->undoable());
    press("ni");
    // Attaching the same client again keeps the composition but drops the undo record and the
    // typed letters, since both describe text that may have changed meanwhile.
    session->attach(client);
    EXPECT_FALSE(session->isEmpty());
    EXPECT_FALSE(session->undoable());
    EXPECT_EQ(session->typedBefore(), "");
    auto other = std::make_shared<RecordingClient>();
    session->attach(other);
    EXPECT_EQ(client->inserted.back(), "你");  // committed into the client being left
}

// The letters go in as typed, not as the first candidate, and nothing is learned from them. A
// second tap returns to the mode that was left.
TEST_F(SessionTest, ShiftTapCommitsTypedLettersAndSwitches) {
    start();
    press("nihao");
    session->shiftTapped();
    EXPECT_EQ(client->inserted, std::vector<std::string>{"nihao"});
    EXPECT_EQ(session->mode(), InputMode::english);
    EXPECT_EQ(store->learnCalls, 0);
    session->shiftTapped();
    EXPECT_EQ(session->mode(), InputMode::chinese);
}

TEST_F(SessionTest, TypedBeforeFollowsKeysThatReachTheClient) {
    start();
    session->setMode(InputMode::english, true);
    press("abcde");
    // Only the last four characters are kept, so the "a" is gone.
    EXPECT_EQ(session->typedBefore(), "bcde");
    // A caret key or a command shortcut can change what stands before the caret, so the remembered
    // letters are dropped.
    press("left");
    EXPECT_EQ(session->typedBefore(), "");
    press("x");
    press("c command");
    EXPECT_EQ(session->typedBefore(), "");
}

TEST_F(SessionTest, LoadingEngineHoldsKeysUntilTheEngineIsReady) {
    // Readiness is removed before the session starts, so that the first key already meets the
    // loading engine.
    source->ready.erase(InputMode::chinese);
    start();
    press("nihao");
    EXPECT_EQ(marked(), "nihao");
    EXPECT_TRUE(shown().empty());
    press("left");
    press("left");  // caret after "nih"
    EXPECT_TRUE(press("space"));  // swallowed while the engine loads
    EXPECT_TRUE(client->inserted.empty());
    // The held text is replayed into the real engine and the caret is put back: five letters less
    // two moves left is 3. Only then do candidates appear.
    source->becomeReady(InputMode::chinese);
    EXPECT_EQ(marked(), "nihao");
    EXPECT_EQ(session->display().caret, 3);
    EXPECT_EQ(shown().front(), "你好");
    EXPECT_EQ(chinese->state().reading, "nihao");
}

// While an engine loads, space is swallowed; once it has failed there is nothing to wait for, so
// space commits the letters as they are.
TEST_F(SessionTest, SpaceCommitsHeldLettersOnceTheEngineFails) {
    source->ready.erase(InputMode::chinese);
    start();
    press("ni");
    source->failing.insert(InputMode::chinese);
    press("space");
    EXPECT_EQ(client->inserted, std::vector<std::string>{"ni"});
}

TEST_F(SessionTest, ZhuyinKeysAreTranslatedAndHandedOverWithTheCaretAtTheEnd) {
    source->ready.erase(InputMode::chinese);
    auto zhuyin = engine(Style::sentence, true, false);
    // The engine takes keys of the standard layout, so the session has to translate from eten
    // before the loading engine stores them. The held text is therefore "1m" and not "bu".
    zhuyin->acceptedCharacters = "1qaz2wsxedcrfv5tgbyhnujm8ik,9ol.0p;/- 6347";
    source->engines[InputMode::chinese] = zhuyin;
    Preferences p;
    p.chineseKeyboard = ChineseKeyboard::zhuyin;
    p.zhuyinLayout = ZhuyinLayout::eten;
    start(p);
    press("b");  // eten ㄅ is the standard key "1"
    press("u");  // eten ㄩ is the standard key "m"
    EXPECT_EQ(marked(), "1m");
    press("left");  // ignored while the loading engine holds zhuyin
    EXPECT_EQ(session->display().caret, 2);
    source->becomeReady(InputMode::chinese);
    EXPECT_EQ(zhuyin->state().reading, "1m");
    EXPECT_EQ(session->display().caret, 2);
    // Punctuation that the engine does not keep commits the composition first.
    EXPECT_TRUE(press("`"));
    // Order matters here: the composition has to reach the client before the punctuation mark that
    // ended it.
    EXPECT_EQ(client->inserted, (std::vector<std::string>{"1m", "·"}));
}

}  // namespace
}  // namespace ravo
