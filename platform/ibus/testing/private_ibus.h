/*
 * Starts a daemon for a test and plays the application's side of the conversation with it.
 * Constructing PrivateIBus brings up the session bus, then the daemon, then this process's own
 * connection, whose bus() a TestContext needs. TestContext sends keys and focus through its input
 * context, while signal handlers copy what comes back into public fields. Those handlers run only
 * while the default main context is iterated, so a test sends something and then calls await()
 * with a condition on the fields.
 */
#pragma once
// A private IBus for tests: its own D-Bus session, its own ibus-daemon (no
// panel, no configuration service, no XIM) reading components from a
// temporary folder, every XDG folder and the address file in that folder, so
// it never touches a user's session; and a client input context on it whose
// signals are recorded and awaited with deadlines.

#include <fcntl.h>
#include <glib.h>
#include <ibus.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/desktop/testing/desktop_services.h"

namespace platform::ibus::testing {

// Runs the default main context until `done` holds or the deadline passes.
inline bool await(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    // The condition is tested before the deadline on each round, so one that already holds returns
    // at once, and one met in the last iteration still counts.
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool expired = false;
    // The iteration below blocks until some source is ready. This timer is such a source, so a
    // silent daemon can't hold the loop past the deadline.
    const guint timer = g_timeout_add(static_cast<guint>(deadline.count()), +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done()) {
        if (expired || std::chrono::steady_clock::now() >= end) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    // A timer that fired has already removed itself, and GLib complains when asked to remove a
    // source that is gone.
    if (!expired) g_source_remove(timer);
    return true;
}

// Owns the daemon process, the session bus and the client connection. The constructor also sets
// IBUS_ADDRESS in the test's own environment, so the effect reaches the whole process.
class PrivateIBus {
public:
    // `environment` goes to ibus-daemon and so to the engines it starts; so
    // does standard error, unless `log` names a file for it.
    PrivateIBus(const std::filesystem::path& folder, const std::vector<std::string>& environment,
                std::optional<std::filesystem::path> log = std::nullopt)
        : folder_(folder), log_(std::move(log)) {
        // Made before anything starts, since the processes below are pointed at these folders
        // through their environment.
        for (const char* sub : {"component", "config", "cache", "data", "runtime", "home"})
            std::filesystem::create_directories(folder / sub);
        // The XDG rules ask for a runtime folder that its owner alone can enter.
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
        // The session bus, without the system's activatable services (nothing outside the test starts).
        session_ = std::make_unique<platform::testing::PrivateSessionBus>(folder / "runtime");
        const std::string& address = session_->address();
        std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + address,
                                     "IBUS_COMPONENT_PATH=" + (folder / "component").string(),
                                     "IBUS_ADDRESS_FILE=" + (folder / "ibus-address").string(),
                                     "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                     "XDG_CACHE_HOME=" + (folder / "cache").string(),
                                     "XDG_DATA_HOME=" + (folder / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
                                     "HOME=" + (folder / "home").string(),
                                     "GSETTINGS_BACKEND=memory",
                                     "NO_AT_BRIDGE=1"};
        // The caller's entries come last and spawn() applies them in order, so they can replace
        // the defaults above, HOME for example.
        env.insert(env.end(), environment.begin(), environment.end());
        // The daemon is told to start no panel, configuration service or emoji extension, and to
        // use no component cache, so it reads the test's component folder afresh.
        std::vector<std::string> daemon{"ibus-daemon", "--panel", "disable", "--config", "disable",
                                        "--emoji-extension", "disable", "--cache", "none"};
        // A verbose daemon leaves its engines' standard error open (else it goes to /dev/null).
        if (log_) daemon.push_back("--verbose");
        ibus_ = spawn(daemon, env, log_);
        // The daemon writes its address once it listens.
        const auto file = folder / "ibus-address";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 10 ms for up to 20 seconds. The file may not exist yet; opening it then
        // yields no lines and the loop tries again.
        while (address_.empty() && std::chrono::steady_clock::now() < end) {
            std::ifstream in(file);
            // The prefix is 13 characters long, so substr(13) leaves just the address. Other lines
            // are skipped.
            for (std::string line; std::getline(in, line);)
                if (line.starts_with("IBUS_ADDRESS=")) address_ = line.substr(13);
            if (address_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (address_.empty()) throw std::runtime_error("ibus-daemon did not start");
        ::setenv("IBUS_ADDRESS", address_.c_str(), 1);
        // IBUS_ADDRESS has to be set before the bus object is made: the library looks there for
        // the daemon, and would otherwise search for the one of the user's session.
        ibus_init();
        bus_ = ibus_bus_new();
        if (!ibus_bus_is_connected(bus_)) throw std::runtime_error("the private ibus-daemon is not reachable");
    }
    // Takes things down in the reverse order: the client connection, the daemon with its group,
    // and last the session bus that they were using.
    ~PrivateIBus() {
        if (bus_) {
            // FALSE asks the daemon to exit and not to restart itself.
            ibus_bus_exit(bus_, FALSE);
            g_object_unref(bus_);
        }
        stop(ibus_);
        session_.reset();
    }
    // A copy would stop the same processes and release the same bus a second time.
    PrivateIBus(const PrivateIBus&) = delete;
    PrivateIBus& operator=(const PrivateIBus&) = delete;

    IBusBus* bus() const { return bus_; }
    std::filesystem::path componentFolder() const { return folder_ / "component"; }
    // The session bus the daemon and its engines use.
    const std::string& sessionBusAddress() const { return session_->address(); }
    // The processes the daemon started whose program is `executable`.
    std::vector<pid_t> engines(const std::filesystem::path& executable) const {
        // Read from /proc on each call, so the result is a snapshot. Processes may come and go
        // during the walk, which is why errors skip an entry and don't throw.
        std::vector<pid_t> out;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Folders named by digits alone are processes; the others in /proc hold system
            // information.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(it->path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The program name stands in parentheses and may itself hold spaces or a parenthesis,
            // so fields are counted from the last one. "412 (a) b) S 400" leaves " S 400": state
            // S, parent 400.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            std::error_code ignored;
            // Only the daemon's direct children count, and not those that have exited but are
            // still unreaped. equivalent() compares the files themselves, so a path through a
            // symbolic link matches; an unreadable exe link counts as no match.
            if (parent == ibus_ && state != 'Z' &&
                std::filesystem::equivalent(std::filesystem::read_symlink(it->path() / "exe", ignored), executable, ignored))
                out.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return out;
    }

private:
    // Returns the child's id to the parent at once, without waiting to learn whether the program
    // could be run; a child that can't run it exits with 127. The child leads its own process
    // group, which stop() relies on.
    pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::optional<std::filesystem::path>& errors) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (errors) {
                // The descriptor closes itself on exec, but the copy dup2 makes on standard error
                // doesn't inherit that, so the log stays open in the daemon. If the file can't be
                // opened, standard error stays as inherited.
                const int fd = ::open(errors->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0) ::dup2(fd, STDERR_FILENO);
            }
            ::setpgid(0, 0);
            // putenv keeps the pointer and makes no copy. The strings live in the child's own
            // memory until exec, so they last long enough.
            for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
            ::unsetenv("DISPLAY");
            // The unset above removes a display inherited from the test, and also one the caller
            // asked for; this puts the caller's back.
            for (const auto& e : environment)
                if (e.starts_with("DISPLAY=")) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            // execvp finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return child;
    }
    // Asks the group to end with SIGTERM, waits up to five seconds for the daemon, then kills the
    // whole group.
    static void stop(pid_t pid) {
        // Guards the negated id below: 0 would signal the test's own group, and -1, the value when
        // nothing was started, would turn into process 1.
        if (pid <= 0) return;
        // The group: the daemon and the engines it started.
        ::kill(-pid, SIGTERM);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Zero means the daemon is still running. Its id means it has been reaped, and -1 that
        // there is nothing to wait for; both end the loop.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> log_;
    std::unique_ptr<platform::testing::PrivateSessionBus> session_;
    pid_t ibus_ = -1;
    std::string address_;
    IBusBus* bus_ = nullptr;
};

// One client input context, as an application's text field: what the engine
// sent it, kept for the test to read.
class TestContext {
public:
    // Comparable as a whole, so a test can check preeditAttributes against an expected list in one
    // step.
    struct Attribute {
        unsigned type, value, start, end;
        bool operator==(const Attribute&) const = default;
    };
    // Menus and their items are kept in one flat list; parent is what remains of the nesting.
    struct Property {
        std::string key, label;
        bool checked = false;
        unsigned type = PROP_TYPE_NORMAL;
        std::string symbol;
        std::string parent;  // the key of the menu it is in; empty at the top
    };

    std::vector<std::string> commits;
    std::string preedit;
    unsigned preeditCursor = 0;
    // An update may carry text and still be invisible, so preedit alone doesn't tell what the user
    // sees. A hide signal clears the text as well.
    bool preeditVisible = false;
    std::vector<Attribute> preeditAttributes;
    // Kept after the table is hidden; read it together with candidatesVisible, as shows() does.
    std::vector<std::string> candidates;  // the last lookup table shown
    std::vector<std::string> labels;
    // Empty when the table says its cursor isn't visible, which differs from the first candidate
    // being highlighted.
    std::optional<unsigned> highlighted;
    bool candidatesVisible = false;
    // Pairs of offset and character count, in the order received. The offset is relative to the
    // cursor, so it is negative for text before it.
    std::vector<std::pair<int, unsigned>> deletions;
    std::vector<Property> properties;
    std::string auxiliary;
    // Raised by the handlers in connect() after they store their data. Comparing it with an
    // earlier value tells that something new arrived, even if the fields look the same.
    int events = 0;  // every signal seen

    // `name` is the client's name as an application's input-method module gives it.
    explicit TestContext(IBusBus* bus, const char* name = "ravo-test",
                         unsigned capabilities = IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT |
                                                 IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_AUXILIARY_TEXT | IBUS_CAP_PROPERTY) {
        context_ = ibus_bus_create_input_context(bus, name);
        if (!context_) throw std::runtime_error("no input context");
        ibus_input_context_set_capabilities(context_, capabilities);
        // Handlers go on before the caller can call start(), so what the engine sends on focus is
        // recorded too.
        connect();
    }
    ~TestContext() {
        if (context_) {
            // Destroying the proxy ends the context on the daemon's side; the unref then gives up
            // this object's own reference.
            ibus_proxy_destroy(IBUS_PROXY(context_));
            g_object_unref(context_);
        }
    }
    IBusInputContext* context() const { return context_; }

    // Focuses the context on the engine; true once the engine asked for the client's text.
    bool start(const char* engine = "ravo") {
        ibus_input_context_focus_in(context_);
        // Focus brings the engine the last field had, as in an application;
        // setting it again would swap in a fresh engine under the first keys.
        IBusEngineDesc* has = ibus_input_context_get_engine(context_);
        // Sets the engine when the context has none or has one of another name.
        if (!has || std::string_view(ibus_engine_desc_get_name(has)) != engine)
            ibus_input_context_set_engine(context_, engine);
        // Waits up to the default 30 seconds. False means the request never came, so a test should
        // check it before typing.
        return await([&] { return ibus_input_context_needs_surrounding_text(context_); });
    }
    // A press and a release; the press's answer.
    bool tap(unsigned keyval, unsigned state = 0) {
        // A made-up key code: the low byte of the key value, so 'a' gives 0x61. Press and release
        // carry the same code, which lets KeyTranslator pair them.
        const unsigned code = keyval & 0xff;
        // The call waits for the engine's answer, but signals sent along with it are recorded only
        // once the main context runs. Use await() before reading the fields.
        const bool handled = ibus_input_context_process_key_event(context_, keyval, code, state);
        ibus_input_context_process_key_event(context_, keyval, code, state | IBUS_RELEASE_MASK);
        return handled;
    }
    // Each character as a key; how many the engine took.
    int type(const std::string& ascii) {
        int handled = 0;
        // An ASCII character's key value is its own code. Capitals are sent without the Shift bit,
        // as the key value already carries the case.
        for (char c : ascii) handled += tap(static_cast<unsigned char>(c)) ? 1 : 0;
        return handled;
    }
    void surrounding(const std::string& text, unsigned cursor, unsigned anchor) {
        ibus_input_context_set_surrounding_text(context_, ibus_text_new_from_string(text.c_str()), cursor, anchor);
    }
    void activate(const std::string& property, IBusPropState state = PROP_STATE_CHECKED) {
        ibus_input_context_property_activate(context_, property.c_str(), state);
    }
    // A menu may carry the same label as an item, so items are searched first and a menu is
    // returned only if no item matches. The result is a copy and survives a later refill of the
    // list.
    std::optional<Property> property(const std::string& label) const {
        for (const auto& p : properties)
            if (p.label == label && p.type != PROP_TYPE_MENU) return p;
        for (const auto& p : properties)
            if (p.label == label) return p;
        return std::nullopt;
    }
    std::optional<Property> propertyKeyed(const std::string& key) const {
        for (const auto& p : properties)
            if (p.key == key) return p;
        return std::nullopt;
    }
    // What the field shows, for failure messages.
    std::string describe() const {
        std::ostringstream out;
        out << "preedit \"" << preedit << "\" caret " << preeditCursor << (preeditVisible ? "" : " (hidden)") << "; attributes";
        // Each attribute prints as type:value@start-end. Further down, a property prints as
        // key:label, with * when checked and its symbol in brackets.
        for (const auto& a : preeditAttributes) out << " " << a.type << ":" << a.value << "@" << a.start << "-" << a.end;
        out << "; candidates" << (candidatesVisible ? "" : " (hidden)");
        for (const auto& c : candidates) out << " " << c;
        if (highlighted) out << " highlighted " << *highlighted;
        out << "; commits";
        for (const auto& c : commits) out << " \"" << c << "\"";
        out << "; deletions " << deletions.size() << "; properties";
        for (const auto& p : properties) out << " " << p.key << ":" << p.label << (p.checked ? "*" : "") << (p.symbol.empty() ? "" : "[" + p.symbol + "]");
        return out.str();
    }
    bool shows(const std::string& candidate) const {
        // Leftover candidates of a hidden table don't count.
        return candidatesVisible && std::find(candidates.begin(), candidates.end(), candidate) != candidates.end();
    }

private:
    // A missing text becomes an empty string; building a std::string from a null pointer would be
    // undefined.
    static std::string textOf(IBusText* text) { return text && ibus_text_get_text(text) ? ibus_text_get_text(text) : ""; }
    void addProperties(IBusPropList* list, const std::string& parent = "") {
        // The list has no length to ask for here: the getter returns null past the last entry,
        // which ends the loop.
        for (guint i = 0;; ++i) {
            IBusProperty* p = ibus_prop_list_get(list, i);
            if (!p) break;
            properties.push_back({ibus_property_get_key(p), textOf(ibus_property_get_label(p)),
                                  ibus_property_get_state(p) == PROP_STATE_CHECKED,
                                  static_cast<unsigned>(ibus_property_get_prop_type(p)),
                                  textOf(ibus_property_get_symbol(p)), parent});
            // A menu is added before its items, and its key goes down as their parent, to whatever
            // depth menus are nested.
            if (IBusPropList* sub = ibus_property_get_sub_props(p)) addProperties(sub, ibus_property_get_key(p));
        }
    }
    // Each handler gets this object as its user data, so a TestContext must stay at one address
    // while connected. Handler parameters have to match the signal's own, because GLib calls them
    // through an untyped pointer.
    void connect() {
        g_signal_connect(context_, "commit-text", G_CALLBACK(+[](IBusInputContext*, IBusText* text, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             t->commits.push_back(textOf(text));
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "update-preedit-text",
                         G_CALLBACK(+[](IBusInputContext*, IBusText* text, guint cursor, gboolean visible, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             t->preedit = textOf(text);
                             t->preeditCursor = cursor;
                             t->preeditVisible = visible;
                             // An update replaces the whole preedit, so attributes of the previous
                             // one must not linger when the new text has none.
                             t->preeditAttributes.clear();
                             if (IBusAttrList* list = ibus_text_get_attributes(text))
                                 for (guint i = 0;; ++i) {
                                     IBusAttribute* a = ibus_attr_list_get(list, i);
                                     if (!a) break;
                                     t->preeditAttributes.push_back({ibus_attribute_get_attr_type(a), ibus_attribute_get_value(a),
                                                                     ibus_attribute_get_start_index(a), ibus_attribute_get_end_index(a)});
                                 }
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "hide-preedit-text", G_CALLBACK(+[](IBusInputContext*, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             t->preeditVisible = false;
                             t->preedit.clear();
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "update-lookup-table",
                         G_CALLBACK(+[](IBusInputContext*, IBusLookupTable* table, gboolean visible, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             t->candidates.clear();
                             t->labels.clear();
                             // Copies every candidate in the table received. Labels run in step
                             // with them, with an empty string where a candidate has no label.
                             for (guint i = 0; i < ibus_lookup_table_get_number_of_candidates(table); ++i) {
                                 t->candidates.push_back(textOf(ibus_lookup_table_get_candidate(table, i)));
                                 t->labels.push_back(textOf(ibus_lookup_table_get_label(table, i)));
                             }
                             t->highlighted.reset();
                             if (ibus_lookup_table_is_cursor_visible(table))
                                 t->highlighted = ibus_lookup_table_get_cursor_pos(table);
                             t->candidatesVisible = visible;
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "hide-lookup-table", G_CALLBACK(+[](IBusInputContext*, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             t->candidatesVisible = false;
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "delete-surrounding-text",
                         G_CALLBACK(+[](IBusInputContext*, gint offset, guint n, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             t->deletions.emplace_back(offset, n);
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "register-properties",
                         G_CALLBACK(+[](IBusInputContext*, IBusPropList* list, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             // A registration is a full new list, so the old entries go first;
                             // adding to them would leave duplicates.
                             t->properties.clear();
                             t->addProperties(list);
                             ++t->events;
                         }), this);
        g_signal_connect(context_, "update-auxiliary-text",
                         G_CALLBACK(+[](IBusInputContext*, IBusText* text, gboolean visible, gpointer self) {
                             auto* t = static_cast<TestContext*>(self);
                             // Hidden auxiliary text is stored as empty, so unlike the preedit
                             // this field needs no visibility flag.
                             t->auxiliary = visible ? textOf(text) : "";
                             ++t->events;
                         }), this);
    }

    IBusInputContext* context_ = nullptr;
};

}  // namespace platform::ibus::testing
