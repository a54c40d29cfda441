#include <gtest/gtest.h>

#include "frontend/testing/scripted_host.h"

namespace ravo {
namespace {

using testing::ScriptedHost;
namespace F = platform::ModifierFlag;

Preferences base() {
    Preferences p;
    p.candidatesPerPage = 5;
    return p;
}

class CoordinatorTest : public ::testing::Test {
protected:
    std::unique_ptr<ScriptedHost> host = std::make_unique<ScriptedHost>(base());

    void restart(const std::function<void(Preferences&)>& change) {
        auto p = base();
        change(p);
        host = std::make_unique<ScriptedHost>(p);
    }
    platform::TextBuffer& buffer() { return *host->current; }
    void shiftDown() { host->flags(VirtualKey::shift, F::shift); }
    void shiftUp() { host->flags(VirtualKey::shift, 0); }
};

TEST_F(CoordinatorTest, KeysReachTheSessionAndCommitIntoTheClient) {
    host->activate("com.example.editor");
    EXPECT_EQ(host->session->mode(), InputMode::chinese);
    EXPECT_TRUE(host->key("ni"));
    EXPECT_EQ(buffer().markedText(), "ni");
    ASSERT_TRUE(host->candidates.visible);
    EXPECT_EQ(host->candidates.shown->candidates.front().text, "你");
    EXPECT_TRUE(host->key("space"));
    EXPECT_EQ(buffer().text(), "你");
    EXPECT_FALSE(host->candidates.visible);
    // A flags-changed event is passed on to the client too.
    platform::Event flags;
    flags.type = platform::EventType::flagsChanged;
    flags.keyCode = VirtualKey::shift;
    flags.modifierFlags = F::shift;
    EXPECT_FALSE(host->deliver(flags));
    // A controller given no event or no client answers false.
    EXPECT_FALSE(host->controller->handleEvent(nullptr, host->current));
    EXPECT_FALSE(host->controller->handleEvent(&flags, nullptr));
}

TEST_F(CoordinatorTest, ADuplicateDeliveryGetsTheFirstAnswerAndReachesTheSessionOnce) {
    host->activate("com.example.editor");
    host->key("n");
    const std::string transcript = host->run("again\nkey i\n");
    EXPECT_EQ(buffer().markedText(), "ni");
    EXPECT_NE(transcript.find("again\n  -> handled"), std::string::npos) << transcript;
    // The same key code at another time is a new key.
    host->key("i");
    EXPECT_EQ(buffer().markedText(), "nii");
}

TEST_F(CoordinatorTest, ALoneShiftTapTogglesEnglishWithinItsWindow) {
    host->activate("com.example.editor");
    struct Case {
        const char* name;
        double held;
        bool keyBetween;
        bool clickBetween;
        bool toggles;
    } cases[] = {
        {"quick tap", 0.2, false, false, true},
        {"held to the bound", 0.5, false, false, true},
        {"held too long", 0.6, false, false, false},
        {"a key while held", 0.2, true, false, false},
        {"a click while held", 0.2, false, true, false},
    };
    for (const auto& c : cases) {
        const auto before = host->session->mode();
        shiftDown();
        host->advance(c.held / 2);
        if (c.keyBetween) host->key("a shift");
        if (c.clickBetween) host->click();
        host->advance(c.held / 2);
        shiftUp();
        const bool toggled = host->session->mode() != before;
        EXPECT_EQ(toggled, c.toggles) << c.name;
        if (c.keyBetween) host->key("escape");
        host->advance(1);
    }
}

TEST_F(CoordinatorTest, AShiftTapDoesNothingWhenAnotherToggleIsChosen) {
    restart([](Preferences& p) { p.englishToggle = EnglishToggle::none; });
    host->activate("com.example.editor");
    shiftDown();
    host->advance(0.1);
    shiftUp();
    EXPECT_EQ(host->session->mode(), InputMode::chinese);
}

TEST_F(CoordinatorTest, EisuAndKanaDoublePressesRetypeTheLastCommit) {
    host->activate("com.example.editor");
    host->session->setMode(InputMode::japanese, true);
    host->key("kyou");
    host->key("space");
    host->key("return");
    ASSERT_EQ(buffer().text(), "今日");
    host->advance(1);
    host->key("eisu");
    host->advance(0.4);
    host->key("eisu");
    EXPECT_EQ(buffer().text(), "kyou");
    host->advance(1);
    host->key("kana");
    // Each key comes a millisecond after the last: the second press at exactly 0.5 s.
    host->advance(0.499);
    host->key("kana");
    EXPECT_EQ(buffer().text(), "今日");
    // The second press 0.6 s after the first is an ordinary key.
    host->advance(1);
    host->key("eisu");
    host->advance(0.6);
    host->key("eisu");
    EXPECT_EQ(buffer().text(), "今日");
    // A held key's repeats are swallowed.
    EXPECT_TRUE(host->key("kana", true));
    EXPECT_EQ(buffer().text(), "今日");
}

TEST_F(CoordinatorTest, CapsLockAsTheEnglishToggle) {
    restart([](Preferences& p) { p.englishToggle = EnglishToggle::capsLock; });
    host->activate("com.example.editor");
    host->flags(VirtualKey::capsLock, F::capsLock);
    EXPECT_EQ(host->session->mode(), InputMode::english);
    host->key("a capsLock");
    host->key("a capsLock shift");
    EXPECT_EQ(buffer().text(), "aA");
    // With Command held the key goes to the session, which passes it on.
    EXPECT_FALSE(host->key("a capsLock command"));
    EXPECT_EQ(buffer().text(), "aA");
    host->flags(VirtualKey::capsLock, 0);
    EXPECT_EQ(host->session->mode(), InputMode::chinese);
    // A client activated while the lock is on brings English, not by the user.
    host->events.flags = F::capsLock;
    host->activate("com.example.other");
    EXPECT_EQ(host->session->mode(), InputMode::english);
}

TEST_F(CoordinatorTest, ControlPeriodTogglesPunctuationWidthInChineseOnly) {
    host->activate("com.example.editor");
    EXPECT_TRUE(host->key(". control"));
    EXPECT_EQ(host->preferences->preferences().punctuationWidth, PunctuationWidth::half);
    EXPECT_EQ(host->session->preferences().punctuationWidth, PunctuationWidth::half);
    ASSERT_FALSE(host->indicator.shown.empty());
    EXPECT_EQ(host->indicator.shown.back().glyph, ",");
    EXPECT_EQ(host->indicator.shown.back().name, "Half Width");
    host->key(". control");
    EXPECT_EQ(host->preferences->preferences().punctuationWidth, PunctuationWidth::automatic);
    EXPECT_EQ(host->indicator.shown.back().glyph, "，");
    EXPECT_EQ(host->indicator.shown.back().name, "Full Width");
    // In secure input or in Japanese the key goes to the session.
    host->events.secureInput = true;
    host->key(". control");
    EXPECT_EQ(host->preferences->preferences().punctuationWidth, PunctuationWidth::automatic);
    host->events.secureInput = false;
    host->session->setMode(InputMode::japanese, true);
    host->key(". control");
    EXPECT_EQ(host->preferences->preferences().punctuationWidth, PunctuationWidth::automatic);
}

TEST_F(CoordinatorTest, SecureInputFollowsWhoHoldsIt) {
    auto& events = host->events;
    host->activate("com.example.editor");
    EXPECT_FALSE(host->coordinator->isSecureInput());
    events.secureInput = true;
    events.session = nlohmann::json{{"kCGSSessionSecureInputPID", 42}};
    struct Case {
        const char* name;
        std::optional<platform::RunningApplication> holder;
        bool secure;
    } cases[] = {
        {"a background regular application other than the client", platform::RunningApplication{"com.example.vault", true, false}, false},
        {"the login window", platform::RunningApplication{"com.apple.loginwindow", false, true}, false},
        {"a background agent", platform::RunningApplication{"com.example.agent", false, false}, true},
        {"the active application", platform::RunningApplication{"com.example.vault", true, true}, true},
        {"the client itself in the background", platform::RunningApplication{"com.example.editor", true, false}, true},
        {"no such process", std::nullopt, true},
    };
    for (const auto& c : cases) {
        events.applications.clear();
        if (c.holder) events.applications[42] = *c.holder;
        EXPECT_EQ(host->coordinator->isSecureInput(), c.secure) << c.name;
    }
    // An unreadable entry counts as secure.
    events.session = nlohmann::json{{"kCGSSessionSecureInputPID", "x"}};
    EXPECT_TRUE(host->coordinator->isSecureInput());
    events.session.reset();
    EXPECT_TRUE(host->coordinator->isSecureInput());
    // The login window as the client is secure whatever the platform says.
    events.secureInput = false;
    host->activate("com.apple.loginwindow");
    EXPECT_TRUE(host->coordinator->isSecureInput());
    EXPECT_TRUE(host->session->isSecureInput());
    // So are the passphrase prompts of this platform's desktops.
    for (const char* prompt : {"gcr-prompter", "pinentry-gnome3", "ssh-askpass", "polkit-gnome-authentication-agent-1"}) {
        host->activate(prompt);
        EXPECT_TRUE(host->coordinator->isSecureInput()) << prompt;
    }
    // Secure input reaches the session with the next key.
    host->activate("com.example.editor");
    host->key("n");
    events.secureInput = true;
    events.session = nlohmann::json::object();
    host->key("i");
    EXPECT_TRUE(host->session->isSecureInput());
    EXPECT_EQ(buffer().markedText(), "");
}

TEST_F(CoordinatorTest, AClickInTheClientForgetsTheTextTypedBeforeButOneInTheCandidateWindowDoesNot) {
    host->activate("com.example.editor");
    host->session->setMode(InputMode::english, true);
    host->key("ab");
    EXPECT_FALSE(host->session->typedBefore().empty());
    host->advance(0.2);
    // The candidate window took the pointer just before the click was seen.
    host->candidates.pointerAt = host->events.now;
    host->advance(0.01);
    host->click();
    host->advance(0.2);
    host->key("c");
    EXPECT_EQ(host->session->typedBefore(), "abc");
    host->advance(0.2);
    host->click();
    host->advance(0.2);
    host->key("d");
    EXPECT_EQ(host->session->typedBefore(), "d");
}

TEST_F(CoordinatorTest, TheCandidateWindowAttachesAtTheAnchorCharacterOfTheMarkedText) {
    auto& b = host->activate("com.example.editor");
    b.setText("xy");
    host->key("ni");
    ASSERT_TRUE(host->candidates.visible);
    // The anchor is character 0 of the marked text, which starts at unit 2.
    EXPECT_EQ(host->candidates.anchor, platform::Rect::make(16, 100, 1, 16));
    // A client that gives no rectangle still gets the window, at the zero rectangle.
    b.reportsCaretRect = false;
    host->key("h");
    EXPECT_TRUE(host->candidates.visible);
}

TEST_F(CoordinatorTest, AClientSwitchHidesTheWindowAndDetachesTheOldClientFirst) {
    host->activate("com.example.editor");
    host->key("ni");
    ASSERT_TRUE(host->candidates.visible);
    const auto hides = host->candidates.hides;
    const auto resets = host->candidates.anchorResets;
    auto& old = buffer();
    host->activate("com.example.other");
    EXPECT_FALSE(host->candidates.visible);
    EXPECT_GT(host->candidates.hides, hides);
    EXPECT_GT(host->candidates.anchorResets, resets);
    // Detaching committed the old composition into the old client.
    EXPECT_EQ(old.text(), "你");
    EXPECT_EQ(host->coordinator->client()->bundleIdentifier(), "com.example.other");
}

TEST_F(CoordinatorTest, DeactivationAndClosingControllersDropOnlyTheirClient) {
    auto& first = host->activate("com.example.editor");
    auto firstPointer = host->current;
    host->activate("com.example.other");
    // The old client's deactivation comes late: nothing happens.
    host->controller->deactivateServer(firstPointer);
    EXPECT_TRUE(host->coordinator->client());
    // commitComposition from a client that is not current commits nothing.
    host->key("ni");
    host->controller->commitComposition(firstPointer);
    EXPECT_EQ(first.text(), "");
    EXPECT_EQ(buffer().markedText(), "ni");
    host->controller->commitComposition(host->current);
    EXPECT_EQ(buffer().text(), "你");
    // Another living controller closing leaves the client; its own closing drops it.
    auto other = std::make_shared<RavoInputController>(*host->frontEnd);
    other->inputControllerWillClose();
    EXPECT_TRUE(host->coordinator->client());
    host->controller->inputControllerWillClose();
    EXPECT_FALSE(host->coordinator->client());
}

TEST_F(CoordinatorTest, ModesAreRememberedPerApplicationAndTheIndicatorShowsThem) {
    host->activate("com.example.editor");
    host->indicator.shown.clear();
    // A change by the user shows the indicator at once.
    host->session->setMode(InputMode::japanese, true);
    ASSERT_EQ(host->indicator.shown.size(), 1u);
    EXPECT_EQ(host->indicator.shown.back().glyph, "あ");
    host->session->setKatakana(true);
    EXPECT_EQ(host->indicator.shown.back().glyph, "ア");
    EXPECT_EQ(host->indicator.shown.back().name, "Katakana");
    host->activate("com.example.other");
    host->session->setMode(InputMode::english, true);
    host->indicator.shown.clear();
    // Back to the editor: its mode returns and the indicator follows after the event.
    host->activate("com.example.editor");
    EXPECT_EQ(host->session->mode(), InputMode::japanese);
    host->loop.runUntilIdle();
    ASSERT_EQ(host->indicator.shown.size(), 1u);
    EXPECT_EQ(host->indicator.shown.back().glyph, "ア");
    // Not shown after the event when the client gives no caret rectangle.
    host->clients["com.example.other"]->reportsCaretRect = false;
    host->indicator.shown.clear();
    host->activate("com.example.other");
    host->loop.runUntilIdle();
    EXPECT_TRUE(host->indicator.shown.empty());
    // The map is stored under "ModesByApp".
    EXPECT_EQ(host->defaults->value("ModesByApp"),
              (nlohmann::json{{"com.example.editor", "japanese"}, {"com.example.other", "english"}}));
}

TEST_F(CoordinatorTest, TheDeferredIndicatorIsDroppedWhenTheModeChangedMeanwhile) {
    host->activate("com.example.editor");
    host->session->setMode(InputMode::english, true);
    host->activate("com.example.other");
    host->indicator.shown.clear();
    host->activate("com.example.editor");
    // Before the deferred work runs the user switched back.
    host->session->setMode(InputMode::chinese, false);
    host->loop.runUntilIdle();
    for (const auto& s : host->indicator.shown) EXPECT_NE(s.glyph, "A");
}

TEST_F(CoordinatorTest, TheScriptedHostPrintsATranscript) {
    const auto transcript = host->run(
        "client com.example.editor\n"
        "key ni\n"
        "key 2\n"
        "key escape\n");
    EXPECT_EQ(transcript,
              "client com.example.editor\n"
              "key ni\n"
              "  text \"n\" marked \"n\"\n"
              "  panel at (0,100 1x16): [1.你] 2.泥 3.你好\n"
              "  text \"ni\" marked \"ni\"\n"
              "  -> handled\n"
              "key 2\n"
              "  text \"泥\"\n"
              "  panel hidden\n"
              "  -> handled\n"
              "key escape\n"
              "  -> passed\n");
}

}  // namespace
}  // namespace ravo
