// The real program as an IBus engine: a private D-Bus session and ibus-daemon,
// the component written by "ravo --register", the engine started by the daemon
// and driven through an input context as an application's text field would.
// Everything crosses processes, so the tests wait for the engine's signals,
// each up to a deadline.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <nlohmann/json.hpp>

#include "platform/desktop/testing/desktop_services.h"
#include "platform/files.h"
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

// The font files and fontconfig caches a process maps, one a line.
std::string mappedFontFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        std::string extension = std::filesystem::path(path).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".ttf" || extension == ".ttc" || extension == ".otf" || path.find("/fontconfig/") != std::string::npos)
            files.insert(path);
    }
    std::string out;
    for (const auto& file : files) out += file + "\n";
    return out;
}

class RavoOverIBus : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-ibus"};
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<TestContext> client;

    void SetUp() override { start({}); }

    // `before` runs once the daemon is up and before the engine starts.
    void start(std::vector<std::string> environment, const std::function<void()>& before = {},
               std::optional<std::filesystem::path> log = std::nullopt) {
        const auto resources =
            platform::testing::linkResources(folder.path(), RAVO_RESOURCE_DIR, RAVO_RIME_ENGINE_SHARED);
        environment.insert(environment.end(), {"RAVO_HOME=" + (folder / "ravo-home").string(),
                                               "RAVO_RESOURCES=" + resources.string(), "LANG=en_US.UTF-8",
                                               "IBUS_COMPONENT_PATH=" + (folder / "component").string()});
        // Registration writes the component where this daemon reads components.
        ASSERT_EQ(runRegister(environment), 0);
        ASSERT_TRUE(std::filesystem::exists(folder / "component" / "ravo.xml"));
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment, std::move(log));
        if (before) before();
        client = std::make_unique<TestContext>(ibus->bus());
        ASSERT_TRUE(client->start()) << "the engine never asked for the client's text";
    }

    // Settings the engine starts with (the keys given, defaults for the rest).
    void writePreferences(const nlohmann::json& preferences) {
        const auto config = folder / "ravo-home" / "config";
        std::filesystem::create_directories(config);
        std::ofstream(config / "com.vessmark.inputmethod.Ravo.json")
            << nlohmann::json{{"Preferences", preferences.dump()}}.dump();
    }
    nlohmann::json storedDefaults() {
        std::ifstream in(folder / "ravo-home" / "config" / "com.vessmark.inputmethod.Ravo.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
    // An installed application's desktop entry, where the engine looks for them.
    void installApplication(const std::string& id, const std::string& exec) {
        const auto applications = folder / "data" / "applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << " %U\n";
    }
    // The learned store's count of learning events.
    int learningEvents() {
        sqlite3* db = nullptr;
        const auto file = folder / "ravo-home" / "data" / "Learning" / "learned.sqlite";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return -1;
        }
        sqlite3_stmt* statement = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM events", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }
    // The mode a context's menu shows (its mode property's symbol), once the engine has said one.
    static std::string symbolOf(const TestContext& context) {
        const auto mode = context.propertyKeyed("InputMode");
        return mode ? mode->symbol : "";
    }
    static bool showsMode(TestContext& context, const std::string& symbol) {
        return await([&] { return symbolOf(context) == symbol; }, std::chrono::seconds(10));
    }
    // Types pinyin and picks the candidate shown as `text`.
    static bool commitChinese(TestContext& context, const std::string& pinyin, const std::string& text) {
        const auto before = context.commits.size();
        context.type(pinyin);
        if (!await([&] { return context.shows(text); })) return false;
        const auto at = std::find(context.candidates.begin(), context.candidates.end(), text) - context.candidates.begin();
        context.tap(IBUS_KEY_1 + static_cast<unsigned>(at));
        return await([&] { return context.commits.size() > before && context.commits.back() == text; });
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

// Fonts and typesetting serve the program's own windows alone: an engine
// that hands its pages and its mode to IBus opens no font.
TEST_F(RavoOverIBus, WithoutADisplayNoFontIsOpened) {
    client->type("nihao");
    ASSERT_TRUE(await([&] { return client->shows("你好"); })) << client->describe();
    client->tap(IBUS_KEY_Escape);
    ASSERT_TRUE(await([&] { return client->preedit.empty(); })) << client->describe();
    // The mode indicator too.
    client->tap(IBUS_KEY_Shift_L);
    ASSERT_TRUE(await([&] { return client->property("English") && client->property("English")->checked; }));
    const auto engines = ibus->engines(RAVO_PROGRAM);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(mappedFontFiles(engines.front()), "");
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
    // IBus commits the preedit when the field loses focus: it shows the
    // letters typed, without the engine's display spaces.
    EXPECT_EQ(client->preedit, "nihao");
    EXPECT_EQ(client->preeditCursor, 5u);
    // Focus out commits what the field showed, once.
    ibus_input_context_focus_out(client->context());
    ASSERT_TRUE(await([&] { return !client->commits.empty(); })) << client->describe();
    EXPECT_EQ(client->commits, std::vector<std::string>{"nihao"});
    ibus_input_context_focus_in(client->context());
    client->type("ni");
    EXPECT_TRUE(await([&] { return !client->preedit.empty(); })) << client->describe();
    // The engine's own commit of it went nowhere: still one.
    EXPECT_EQ(client->commits.size(), 1u) << client->describe();
}

// The menu as the desktop's panels expect it: the modes as one radio group
// inside the "InputMode" menu whose symbol is the indicator's glyph, the
// Chinese scripts as another, learning as a toggle, the rest plain items.
TEST_F(RavoOverIBus, TheMenuIsRadioGroupsPlainActionsAndAModeSymbol) {
    ASSERT_TRUE(showsMode(*client, "中")) << client->describe();
    const auto mode = client->propertyKeyed("InputMode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->type, static_cast<unsigned>(PROP_TYPE_MENU));
    EXPECT_EQ(mode->label, "Chinese");
    for (const char* label : {"Chinese", "Hiragana", "Katakana", "English"}) {
        const auto item = client->property(label);
        ASSERT_TRUE(item) << label;
        EXPECT_EQ(item->type, static_cast<unsigned>(PROP_TYPE_RADIO)) << label;
        EXPECT_EQ(item->parent, "InputMode") << label;
        EXPECT_EQ(item->checked, std::string(label) == "Chinese") << label;
    }
    for (const char* label : {"Simplified", "Traditional"}) {
        const auto item = client->property(label);
        ASSERT_TRUE(item) << label << "; " << client->describe();
        EXPECT_EQ(item->type, static_cast<unsigned>(PROP_TYPE_RADIO)) << label;
        EXPECT_EQ(item->parent, client->property("Chinese Characters")->key) << label;
    }
    EXPECT_EQ(client->property("Learn from Typing")->type, static_cast<unsigned>(PROP_TYPE_TOGGLE));
    for (const char* label : {"Settings…", "Add Word…", "Learned Words…", "Reconvert Selection"}) {
        const auto item = client->property(label);
        ASSERT_TRUE(item) << label;
        EXPECT_EQ(item->type, static_cast<unsigned>(PROP_TYPE_NORMAL)) << label;
        EXPECT_EQ(item->parent, "") << label;
    }
    // Choosing a radio item switches, and the symbol follows; so does a Shift tap.
    client->activate(client->property("Hiragana")->key);
    EXPECT_TRUE(showsMode(*client, "あ")) << client->describe();
    client->activate(client->property("Katakana")->key);
    EXPECT_TRUE(showsMode(*client, "ア")) << client->describe();
    client->tap(IBUS_KEY_Shift_L);
    EXPECT_TRUE(showsMode(*client, "A")) << client->describe();
    // A panel reporting the item it unchecked changes nothing.
    client->activate(client->property("Chinese")->key, PROP_STATE_UNCHECKED);
    client->activate(client->property("English")->key, PROP_STATE_UNCHECKED);
    ASSERT_TRUE(await([&] { return client->property("English")->checked; }));
    // A toggle goes to the state asked for, once.
    const auto learning = client->property("Learn from Typing")->key;
    EXPECT_TRUE(client->property("Learn from Typing")->checked);
    client->activate(learning, PROP_STATE_CHECKED);
    client->activate(learning, PROP_STATE_UNCHECKED);
    ASSERT_TRUE(await([&] { return !client->property("Learn from Typing")->checked; })) << client->describe();
    client->activate(learning, PROP_STATE_UNCHECKED);
    client->activate(client->property("Chinese")->key);
    ASSERT_TRUE(showsMode(*client, "中"));
    EXPECT_FALSE(client->property("Learn from Typing")->checked);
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

// Applications told apart by the client names their input-method modules
// give ("gtk3-im:" or "gtk4-im:" and the program), each identified by its
// desktop entry's id where one names the program, else by the program.
class RavoOverIBusInApplications : public RavoOverIBus {
protected:
    void SetUp() override {}
    void startWith(const nlohmann::json& preferences) {
        // "notes-two" is installed as "org.example.Notes"; "writer-one" and "mail-three" have no entry.
        installApplication("org.example.Notes", "/opt/notes/bin/notes-two");
        writePreferences(preferences);
        start({});
    }
    // A field of another program gains focus, as a toolkit moves it: out of the last field, then in.
    std::unique_ptr<TestContext> open(const char* name) {
        leave();
        auto context = std::make_unique<TestContext>(ibus->bus(), name);
        EXPECT_TRUE(context->start()) << name;
        focused_ = context.get();
        return context;
    }
    // Focus moves back to a field; its menu arrives with the mode its application brings.
    bool focus(TestContext& context, const std::string& symbol) {
        leave();
        ibus_input_context_focus_in(context.context());
        focused_ = &context;
        return showsMode(context, symbol);
    }

private:
    void leave() {
        if (!focused_) focused_ = client.get();
        ibus_input_context_focus_out(focused_->context());
    }
    TestContext* focused_ = nullptr;
};

TEST_F(RavoOverIBusInApplications, EachApplicationKeepsItsModeAndItsRule) {
    startWith({{"appRules", {{"org.example.Notes", {{"defaultMode", "english"}, {"escapeSwitchesToEnglish", false}}}}}});
    auto writer = open("gtk3-im:writer-one");
    ASSERT_TRUE(showsMode(*writer, "中")) << writer->describe();
    writer->tap(IBUS_KEY_Shift_L);
    ASSERT_TRUE(showsMode(*writer, "A"));
    // Another program without a remembered mode keeps the current one; its user's choice is its own.
    auto mail = open("gtk4-im:mail-three");
    ASSERT_TRUE(showsMode(*mail, "A")) << mail->describe();
    mail->tap(IBUS_KEY_Shift_L);
    ASSERT_TRUE(showsMode(*mail, "中"));
    ASSERT_TRUE(focus(*writer, "A")) << writer->describe();
    ASSERT_TRUE(focus(*mail, "中")) << mail->describe();
    // The rule for the notes program's desktop entry sets English whatever the mode was.
    auto notes = open("gtk4-im:notes-two");
    EXPECT_TRUE(showsMode(*notes, "A")) << notes->describe();
    ASSERT_TRUE(focus(*mail, "中"));
    ASSERT_TRUE(focus(*notes, "A"));
    // The memory is kept under the programs' identifiers.
    const auto defaults = storedDefaults();
    ASSERT_TRUE(defaults.contains("ModesByApp")) << defaults.dump();
    EXPECT_EQ(defaults["ModesByApp"], (nlohmann::json{{"writer-one", "english"}, {"mail-three", "chinese"}}));
}

TEST_F(RavoOverIBusInApplications, NothingIsLearnedInAnApplicationThatNeverLearns) {
    startWith({{"noLearnApps", {"org.example.Notes"}}});
    auto writer = open("gtk3-im:writer-one");
    ASSERT_TRUE(showsMode(*writer, "中"));
    ASSERT_TRUE(commitChinese(*writer, "nihao", "你好")) << writer->describe();
    ASSERT_TRUE(await([&] { return learningEvents() == 1; })) << learningEvents();
    auto notes = open("gtk4-im:notes-two");
    ASSERT_TRUE(showsMode(*notes, "中"));
    ASSERT_TRUE(commitChinese(*notes, "nihao", "你好")) << notes->describe();
    ASSERT_TRUE(focus(*writer, "中"));
    ASSERT_TRUE(commitChinese(*writer, "nihao", "你好")) << writer->describe();
    // The writer's second commit counts, the notes' none.
    ASSERT_TRUE(await([&] { return learningEvents() == 2; })) << learningEvents();
    EXPECT_EQ(learningEvents(), 2);
}

// Each field's own text and kind come with it: a password field is one again
// when focus comes back to it from an ordinary field.
TEST_F(RavoOverIBusInApplications, APasswordFieldIsSecureAgainWhenFocusComesBack) {
    startWith({});
    auto password = open("gtk4-im:writer-one");
    ibus_input_context_set_content_type(password->context(), IBUS_INPUT_PURPOSE_PASSWORD, 0);
    ASSERT_TRUE(showsMode(*password, "中"));
    auto other = open("gtk4-im:mail-three");
    ASSERT_TRUE(showsMode(*other, "中"));
    other->type("ni");
    ASSERT_TRUE(await([&] { return !other->preedit.empty(); })) << other->describe();
    other->tap(IBUS_KEY_Escape);
    ASSERT_TRUE(focus(*password, "中"));
    EXPECT_EQ(password->type("nihao"), 0);
    EXPECT_TRUE(password->preedit.empty());
    EXPECT_TRUE(password->commits.empty());
}

// The engine ends on SIGTERM (as IBus and a session's end stop it) with a clean log.
TEST_F(RavoOverIBusInApplications, TheEngineEndsOnSIGTERMWithoutACritical) {
    const auto log = folder / "engine.log";
    start({}, {}, log);
    client->type("ni");
    ASSERT_TRUE(await([&] { return !client->preedit.empty(); }));
    const auto engines = ibus->engines(RAVO_PROGRAM);
    ASSERT_EQ(engines.size(), 1u);
    ASSERT_EQ(::kill(engines.front(), SIGTERM), 0);
    ASSERT_TRUE(await([&] { return ibus->engines(RAVO_PROGRAM).empty(); })) << "the engine did not end";
    // The engine's lines (the daemon's own start with its name).
    std::ifstream in(log);
    std::string engine;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("(ibus-daemon:")) engine += line + "\n";
    EXPECT_NE(engine.find("Ravo"), std::string::npos) << "the engine's log was not captured";
    EXPECT_EQ(engine.find("CRITICAL"), std::string::npos) << engine;
    EXPECT_EQ(engine.find("WARNING"), std::string::npos) << engine;
    // A clean end: its start is out of the launch record again.
    EXPECT_EQ(platform::readFile(folder / "ravo-home" / "data" / "launches.json"), "[]");
}

// IBus ending the engine (here the daemon exits) is a clean end, not a crash to count.
TEST_F(RavoOverIBus, AnEngineItsDaemonEndedLeavesNoStartInTheLaunchRecord) {
    const auto record = folder / "ravo-home" / "data" / "launches.json";
    ASSERT_TRUE(std::filesystem::exists(record));
    EXPECT_EQ(nlohmann::json::parse(platform::readFile(record)).size(), 1u);
    const auto engines = ibus->engines(RAVO_PROGRAM);
    ASSERT_EQ(engines.size(), 1u);
    const auto running = [pid = engines.front()] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
        return line.substr(line.rfind(')') + 2, 1) != "Z";
    };
    client.reset();
    ibus.reset();
    ASSERT_TRUE(await([&] { return !running(); })) << "the engine outlived its daemon";
    EXPECT_EQ(platform::readFile(record), "[]");
}

// With a display the program draws its own candidate window at the caret
// instead of handing the page to IBus.
class RavoOverIBusOnX11 : public RavoOverIBus {
protected:
    explicit RavoOverIBusOnX11(int width = 1280) : xvfb(width, 800) {}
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
    // The one mapped window of the program, with its frame on the root window.
    struct Shown {
        Window window = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Shown> popup() {
        std::vector<Window> windows;
        const auto shown = popups(&windows);
        if (windows.size() != 1) return std::nullopt;
        XWindowAttributes a{};
        XGetWindowAttributes(display, windows.front(), &a);
        return Shown{windows.front(), a.x, a.y, a.width, a.height};
    }
    // The mean brightness (0 to 1) of a window's pixels, none when it shows
    // nothing yet (all of one colour: mapped but not drawn).
    std::optional<double> brightness(Window window) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return std::nullopt;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                  AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        double sum = 0;
        unsigned long first = XGetPixel(image, 0, a.height / 2);
        bool varied = false;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                varied |= p != first;
                sum += (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / (3.0 * 255);
            }
        XDestroyImage(image);
        if (!varied) return std::nullopt;
        return sum / (static_cast<double>(a.width) * a.height);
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

TEST_F(RavoOverIBusOnX11, TheDrawnWindowTypesetsWithTheFonts) {
    client->type("nihao");
    ASSERT_TRUE(soon([&] { return popup().has_value(); })) << client->describe();
    const auto engines = ibus->engines(RAVO_PROGRAM);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_NE(mappedFontFiles(engines.front()), "");
}

TEST_F(RavoOverIBusOnX11, AClickOnACandidateCommitsIt) {
    ibus_input_context_set_cursor_location(client->context(), 200, 100, 2, 20);
    client->type("ni");
    // Both keys are in (the window shows their page), and the window is mapped where
    // expected with its page drawn: only then is there a row to click.
    ASSERT_TRUE(await([&] { return client->preedit == "ni"; })) << client->describe();
    std::optional<Shown> shown;
    ASSERT_TRUE(soon([&] {
        shown = popup();
        return shown && shown->x == 195 && shown->y == 124 && brightness(shown->window).has_value();
    })) << popups().size() << " windows";
    // A press and a release on the first row (rows start 5 points in).
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.window = shown->window;
        event.xbutton.button = Button1;
        event.xbutton.x = 20;
        event.xbutton.y = 12;
        event.xbutton.same_screen = True;
        XSendEvent(display, shown->window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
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

// Qt's and the XIM bridge's clients name no program: the focused window's
// class says which it is (here a terminal, which types English).
TEST_F(RavoOverIBusOnX11, AClientThatNamesNoProgramIsKnownByItsFocusedWindow) {
    ASSERT_TRUE(showsMode(*client, "中"));
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>("xterm"), const_cast<char*>("XTerm")};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    XSync(display, False);
    for (const char* name : {"xim", "QIBusInputContext"}) {
        ibus_input_context_focus_out(client->context());
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        TestContext terminal(ibus->bus(), name);
        ASSERT_TRUE(terminal.start()) << name;
        EXPECT_TRUE(showsMode(terminal, "A")) << name << ": " << terminal.describe();
        // Back in the field of a program without a rule, the mode stays as it was.
        ibus_input_context_focus_out(terminal.context());
        XSetInputFocus(display, PointerRoot, RevertToParent, CurrentTime);
        XSync(display, False);
        ibus_input_context_focus_in(client->context());
        ASSERT_TRUE(showsMode(*client, "A")) << client->describe();
        client->tap(IBUS_KEY_Shift_L);
        ASSERT_TRUE(showsMode(*client, "中"));
    }
    XDestroyWindow(display, window);
}

// The desktop's appearance, from its settings portal on the session bus,
// colours the window, and a change repaints it.
class RavoOverIBusOnX11WithPortal : public RavoOverIBusOnX11 {
protected:
    std::unique_ptr<platform::testing::AppearancePortal> portal;
    void SetUp() override {
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        // The portal says dark before the engine starts.
        start({"DISPLAY=" + xvfb.display()}, [&] {
            portal = std::make_unique<platform::testing::AppearancePortal>(
                ibus->sessionBusAddress(), std::map<std::string, unsigned>{{"color-scheme", 1}});
        });
    }
    void TearDown() override {
        client.reset();
        portal.reset();
        RavoOverIBusOnX11::TearDown();
    }
};

TEST_F(RavoOverIBusOnX11WithPortal, TheCandidateWindowTakesTheDesktopsAppearance) {    ibus_input_context_set_cursor_location(client->context(), 200, 100, 2, 20);
    client->type("ni");
    std::optional<double> light;
    ASSERT_TRUE(soon([&] {
        const auto shown = popup();
        light = shown ? brightness(shown->window) : std::nullopt;
        return light && *light < 0.5;
    })) << "brightness " << light.value_or(-1);
    portal->change("color-scheme", 2);
    ASSERT_TRUE(soon([&] {
        const auto shown = popup();
        light = shown ? brightness(shown->window) : std::nullopt;
        return light && *light > 0.5;
    })) << "brightness " << light.value_or(-1);
}

// Two monitors side by side, the second with a 100-pixel panel along its
// bottom: the window keeps to the monitor of the caret and out of the panel.
class RavoOverIBusOnTwoMonitors : public RavoOverIBusOnX11 {
protected:
    RavoOverIBusOnTwoMonitors() : RavoOverIBusOnX11(2560) {}
    void SetUp() override {
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        const Window root = DefaultRootWindow(display);
        for (const auto& [name, x, primary] : {std::tuple{"LEFT", 0, true}, std::tuple{"RIGHT", 1280, false}}) {
            XRRMonitorInfo monitor{};
            monitor.name = XInternAtom(display, name, False);
            monitor.primary = primary;
            monitor.automatic = False;
            monitor.x = x;
            monitor.y = 0;
            monitor.width = 1280;
            monitor.height = 800;
            monitor.mwidth = 340;
            monitor.mheight = 210;
            monitor.noutput = 0;
            XRRSetMonitor(display, root, &monitor);
        }
        setWorkAreas({0, 0, 1280, 800, 1280, 0, 1280, 700});
        start({"DISPLAY=" + xvfb.display()});
    }
    void setWorkAreas(const std::vector<long>& areas) {
        const Window root = DefaultRootWindow(display);
        const long desktop = 0;
        XChangeProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XChangeProperty(display, root, XInternAtom(display, "_GTK_WORKAREAS_D0", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(areas.data()),
                        static_cast<int>(areas.size()));
        XSync(display, False);
    }
    // Types "ni" at a caret and gives the window's frame once it shows there.
    std::optional<Shown> shownAt(int x, int y, const std::function<bool(const Shown&)>& placed) {
        client->tap(IBUS_KEY_Escape);
        if (!soon([&] { return popups().empty(); })) return std::nullopt;
        ibus_input_context_set_cursor_location(client->context(), x, y, 2, 20);
        client->type("ni");
        std::optional<Shown> shown;
        soon([&] {
            shown = popup();
            return shown && placed(*shown);
        });
        return shown;
    }
};

TEST_F(RavoOverIBusOnTwoMonitors, TheWindowStaysOnTheCaretsMonitorAndOffItsPanel) {
    // On the left monitor there is room below the caret (the page is about 140 pixels high).
    auto shown = shownAt(300, 550, [](const Shown& s) { return s.x == 295; });
    ASSERT_TRUE(shown) << popups().size() << " windows";
    EXPECT_EQ(shown->y, 550 + 20 + 4);
    // It reaches where the right monitor's panel is: there it goes above the caret.
    ASSERT_GT(shown->y + shown->height, 700) << "the page is too low for this test";
    shown = shownAt(1500, 550, [](const Shown& s) { return s.x == 1495; });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->y + shown->height, 550 - 4);
    // At the left monitor's right edge it stays on that monitor.
    shown = shownAt(1270, 300, [](const Shown& s) { return s.y == 324; });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->x + shown->width, 1280);
    // The panel goes away: below the caret again, as soon as the engine has seen it.
    setWorkAreas({0, 0, 1280, 800, 1280, 0, 1280, 800});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        shown = shownAt(1500, 550, [](const Shown& s) { return s.x == 1495; });
    } while (shown && shown->y != 574 && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->y, 550 + 20 + 4);
}

}  // namespace
