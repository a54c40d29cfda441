// The real program as an IBus engine: a private D-Bus session and ibus-daemon,
// the component written by "ravo --register", the engine started by the daemon
// and driven through an input context as an application's text field would.
// Everything crosses processes, so the tests wait for the engine's signals,
// each up to a deadline.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>

#include <X11/Xlib.h>

#include "platform/ibus/testing/private_ibus.h"
#include "platform/testing/shipped_resources.h"
#include "platform/testing/temporary_folder.h"
#include "platform/x11/testing/xvfb.h"

namespace {

using platform::ibus::testing::await;
using platform::ibus::testing::PrivateIBus;
using platform::ibus::testing::TestContext;

int runRegister(const std::vector<std::string>& environment) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        ::execl(RAVO_PROGRAM, RAVO_PROGRAM, "--register", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RavoOverIBus : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-ibus"};
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<TestContext> client;

    void SetUp() override { start({}); }

    void start(std::vector<std::string> environment) {
        const auto resources =
            platform::testing::linkResources(folder.path(), RAVO_RESOURCE_DIR, RAVO_RIME_ENGINE_SHARED);
        environment.insert(environment.end(), {"RAVO_HOME=" + (folder / "ravo-home").string(),
                                               "RAVO_RESOURCES=" + resources.string(), "LANG=en_US.UTF-8",
                                               "IBUS_COMPONENT_PATH=" + (folder / "component").string()});
        // Registration writes the component where this daemon reads components.
        ASSERT_EQ(runRegister(environment), 0);
        ASSERT_TRUE(std::filesystem::exists(folder / "component" / "ravo.xml"));
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment);
        client = std::make_unique<TestContext>(ibus->bus());
        ASSERT_TRUE(client->start()) << "the engine never asked for the client's text";
    }

    std::string lastCommit() const { return client->commits.empty() ? "" : client->commits.back(); }
    bool committed(const std::string& text) {
        return await([&] { return lastCommit() == text; });
    }
};

TEST_F(RavoOverIBus, PinyinCommitsChinese) {
    EXPECT_EQ(client->type("nihao"), 5);
    ASSERT_TRUE(await([&] { return client->shows("你好"); })) << client->preedit;
    // Without a display the page goes to IBus's lookup table, labelled as the window labels it.
    EXPECT_EQ(client->labels.front(), "1");
    const auto index = std::find(client->candidates.begin(), client->candidates.end(), "你好") - client->candidates.begin();
    client->tap(IBUS_KEY_1 + static_cast<unsigned>(index));
    ASSERT_TRUE(committed("你好"));
    EXPECT_TRUE(await([&] { return !client->candidatesVisible; }));
}

TEST_F(RavoOverIBus, RomajiCommitsJapanese) {
    ASSERT_TRUE(await([&] { return client->property("Hiragana").has_value(); }));
    client->activate(client->property("Hiragana")->key);
    ASSERT_TRUE(await([&] { return client->property("Hiragana") && client->property("Hiragana")->checked; }));
    client->type("kyou");
    ASSERT_TRUE(await([&] { return client->shows("今日"); })) << client->preedit;
    // The kana typed so far, underlined as input.
    EXPECT_EQ(client->preedit, "きょう");
    EXPECT_NE(std::find(client->preeditAttributes.begin(), client->preeditAttributes.end(),
                        TestContext::Attribute{IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0, 3}),
              client->preeditAttributes.end());
    // Space converts: the focused clause is highlighted and double-underlined.
    client->tap(IBUS_KEY_space);
    const auto focused = [&] {
        bool underlined = false, highlighted = false;
        for (const auto& a : client->preeditAttributes) {
            underlined |= a.type == IBUS_ATTR_TYPE_UNDERLINE && a.value == IBUS_ATTR_UNDERLINE_DOUBLE;
            highlighted |= a.type == IBUS_ATTR_TYPE_BACKGROUND;
        }
        return underlined && highlighted;
    };
    ASSERT_TRUE(await(focused, std::chrono::seconds(5))) << client->describe();
    // Again: the conversion's candidates, one highlighted; the preedit shows it.
    client->tap(IBUS_KEY_space);
    ASSERT_TRUE(await([&] { return client->candidatesVisible && client->highlighted; }, std::chrono::seconds(5)))
        << client->describe();
    ASSERT_TRUE(await([&] { return client->preedit == client->candidates[*client->highlighted]; }, std::chrono::seconds(5)))
        << client->describe();
    // Its label key takes "今日".
    const auto at = std::find(client->candidates.begin(), client->candidates.end(), "今日") - client->candidates.begin();
    ASSERT_LT(at, static_cast<long>(client->candidates.size())) << client->describe();
    client->tap(static_cast<unsigned>(client->labels[static_cast<std::size_t>(at)][0]));
    ASSERT_TRUE(committed("今日")) << client->describe();
    EXPECT_TRUE(await([&] { return client->preedit.empty() && !client->candidatesVisible; }));
}

TEST_F(RavoOverIBus, ShiftTapSwitchesToEnglishAndBack) {
    ASSERT_TRUE(await([&] { return client->property("Chinese") && client->property("Chinese")->checked; }));
    // A lone Shift tap: English, and the menu follows.
    EXPECT_FALSE(client->tap(IBUS_KEY_Shift_L));
    ASSERT_TRUE(await([&] { return client->property("English") && client->property("English")->checked; }));
    // Letters go to the application as they are.
    EXPECT_EQ(client->type("ok"), 0);
    EXPECT_TRUE(client->commits.empty());
    // Shift held while a letter is typed is no tap.
    ibus_input_context_process_key_event(client->context(), IBUS_KEY_Shift_L, 0x32, 0);
    client->tap(IBUS_KEY_A, IBUS_SHIFT_MASK);
    ibus_input_context_process_key_event(client->context(), IBUS_KEY_Shift_L, 0x32, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK);
    EXPECT_TRUE(client->property("English")->checked);
    client->tap(IBUS_KEY_Shift_L);
    ASSERT_TRUE(await([&] { return client->property("Chinese") && client->property("Chinese")->checked; }));
    client->type("ni");
    EXPECT_TRUE(await([&] { return !client->preedit.empty(); }));
}

TEST_F(RavoOverIBus, ReconvertsTheSelectionFromTheSurroundingText) {
    // Reconversion reads the selection through the Chinese engine: wait until it is ready.
    client->type("ni");
    ASSERT_TRUE(await([&] { return client->candidatesVisible; })) << client->describe();
    client->tap(IBUS_KEY_Escape);
    ASSERT_TRUE(await([&] { return client->preedit.empty(); })) << client->describe();
    // The application's text "我爱北京" with "北京" selected (caret after it).
    client->surrounding("我爱北京", 4, 2);
    ASSERT_TRUE(await([&] { return client->property("Reconvert Selection").has_value(); }));
    client->activate(client->property("Reconvert Selection")->key);
    // The selection leaves the text and comes back as a composition with candidates.
    ASSERT_TRUE(await([&] { return !client->deletions.empty(); }, std::chrono::seconds(5))) << client->describe();
    EXPECT_EQ(client->deletions.front(), (std::pair<int, unsigned>{-2, 2}));
    ASSERT_TRUE(await([&] { return client->shows("北京"); })) << client->preedit;
    const auto index = std::find(client->candidates.begin(), client->candidates.end(), "北京") - client->candidates.begin();
    client->tap(IBUS_KEY_1 + static_cast<unsigned>(index));
    ASSERT_TRUE(committed("北京"));
}

TEST_F(RavoOverIBus, LeavingTheFieldCommitsTheComposition) {
    client->type("nihao");
    ASSERT_TRUE(await([&] { return client->shows("你好"); })) << client->describe();
    const std::string shown = client->preedit;
    // Focus out commits what the field showed, once.
    ibus_input_context_focus_out(client->context());
    ASSERT_TRUE(await([&] { return !client->commits.empty(); })) << client->describe();
    EXPECT_EQ(client->commits, std::vector<std::string>{shown});
    ibus_input_context_focus_in(client->context());
    client->type("ni");
    EXPECT_TRUE(await([&] { return !client->preedit.empty(); })) << client->describe();
    // The engine's own commit of it went nowhere: still one.
    EXPECT_EQ(client->commits.size(), 1u) << client->describe();
}

TEST_F(RavoOverIBus, APasswordFieldGetsTheKeysAsTheyAre) {
    ibus_input_context_set_content_type(client->context(), IBUS_INPUT_PURPOSE_PASSWORD, 0);
    // A round trip orders the content type before the keys.
    ASSERT_TRUE(await([&] { return client->property("Chinese").has_value(); }));
    EXPECT_EQ(client->type("nihao"), 0);
    EXPECT_TRUE(client->preedit.empty());
    EXPECT_TRUE(client->commits.empty());
    // Back in an ordinary field, pinyin composes again.
    ibus_input_context_set_content_type(client->context(), IBUS_INPUT_PURPOSE_FREE_FORM, 0);
    client->type("ni");
    EXPECT_TRUE(await([&] { return !client->preedit.empty(); }));
}

// With a display the program draws its own candidate window at the caret
// instead of handing the page to IBus.
class RavoOverIBusOnX11 : public RavoOverIBus {
protected:
    platform::x11::testing::Xvfb xvfb;
    Display* display = nullptr;
    void SetUp() override {
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        start({"DISPLAY=" + xvfb.display()});
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    // The program's mapped override-redirect windows, as (x, y) on the root window.
    std::vector<std::pair<int, int>> popups(std::vector<Window>* windows = nullptr) {
        std::vector<std::pair<int, int>> out;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display, False);
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect && a.map_state == IsViewable) {
                out.emplace_back(a.x, a.y);
                if (windows) windows->push_back(children[i]);
            }
        }
        if (children) XFree(children);
        return out;
    }
    // X changes reach no GLib source: look again every few milliseconds.
    bool soon(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            await(done, std::chrono::milliseconds(20));
        }
        return done();
    }
};

TEST_F(RavoOverIBusOnX11, TheCandidateWindowOpensAtTheCaret) {
    // The caret 20 pixels high at (400, 300).
    ibus_input_context_set_cursor_location(client->context(), 400, 300, 2, 20);
    client->type("nihao");
    ASSERT_TRUE(await([&] { return !client->preedit.empty(); })) << client->describe();
    // Four pixels below the caret, five to its left.
    const std::pair<int, int> expected{400 - 5, 300 + 20 + 4};
    ASSERT_TRUE(soon([&] {
        const auto shown = popups();
        return std::find(shown.begin(), shown.end(), expected) != shown.end();
    }));
    EXPECT_FALSE(client->candidatesVisible);
    client->tap(IBUS_KEY_Escape);
    EXPECT_TRUE(soon([&] { return popups().empty(); }));
}

TEST_F(RavoOverIBusOnX11, AClickOnACandidateCommitsIt) {
    ibus_input_context_set_cursor_location(client->context(), 200, 100, 2, 20);
    client->type("ni");
    std::vector<Window> windows;
    ASSERT_TRUE(soon([&] {
        windows.clear();
        const auto shown = popups(&windows);
        return std::find(shown.begin(), shown.end(), std::pair<int, int>{195, 124}) != shown.end();
    }));
    const auto shown = popups();
    const Window window = windows[static_cast<std::size_t>(
        std::find(shown.begin(), shown.end(), std::pair<int, int>{195, 124}) - shown.begin())];
    // A press and a release on the first row (rows start 5 points in).
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.window = window;
        event.xbutton.button = Button1;
        event.xbutton.x = 20;
        event.xbutton.y = 12;
        event.xbutton.same_screen = True;
        XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush(display);
    ASSERT_TRUE(soon([&] { return !client->commits.empty(); })) << client->describe();
    EXPECT_EQ(client->commits, std::vector<std::string>{"你"});
    EXPECT_TRUE(soon([&] { return popups().empty(); }));
}

TEST_F(RavoOverIBusOnX11, AModeSwitchShowsTheIndicatorAtTheCaret) {
    ibus_input_context_set_cursor_location(client->context(), 300, 200, 2, 20);
    client->tap(IBUS_KEY_Shift_L);
    // Its left edge at the caret's, four pixels below it; then it fades away.
    EXPECT_TRUE(soon([&] {
        const auto shown = popups();
        return std::find(shown.begin(), shown.end(), std::pair<int, int>{300, 224}) != shown.end();
    }));
    EXPECT_TRUE(soon([&] { return popups().empty(); }));
}

}  // namespace
