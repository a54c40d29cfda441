// The desktop input method over IBus: an engine process that ibus-daemon
// starts from the component description. The factory makes one engine per
// input context; each engine gets its own controller from the server and a
// client text over the context, and forwards IBus's calls to them. The
// program's main loop runs inside GLib's, so its posted work and timers and
// IBus's D-Bus traffic share the one main thread.

#include <glib-unix.h>
#include <ibus.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/desktop/desktop_settings.h"
#include "platform/ibus/client_application.h"
#include "platform/ibus/ibus_client_text.h"
#include "platform/ibus/ibus_keys.h"
#include "platform/ibus/menu_properties.h"
#include "platform/input_method/desktop_input_method.h"
#include "platform/log.h"
#include "platform/x11/x11_window_server.h"

GType ravo_engine_get_type();

namespace platform::ibus {
namespace {

constexpr const char* componentName = "com.vessmark.inputmethod.Ravo";
constexpr const char* engineName = "ravo";

double uptimeNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class IBusDesktop;
IBusDesktop* current = nullptr;  // the process's one connection; the engines find it here

IBusEngine* createEngine(IBusFactory* factory, const gchar* name, gpointer) {
    if (g_strcmp0(name, engineName) != 0) return nullptr;
    static unsigned made = 0;
    const std::string path = "/org/freedesktop/IBus/Engine/Ravo/" + std::to_string(++made);
    return IBUS_ENGINE(g_object_new(ravo_engine_get_type(), "engine-name", name, "object-path", path.c_str(),
                                    "connection", ibus_service_get_connection(IBUS_SERVICE(factory)), "has-focus-id",
                                    TRUE, nullptr));
}

// The program's loop as a GLib source: ready when work is due, waking GLib
// when work is posted from any thread.
struct LoopSource {
    GSource source;
    MainLoop* loop;
};

gboolean loopPrepare(GSource* source, gint* timeout) {
    auto* loop = reinterpret_cast<LoopSource*>(source)->loop;
    if (loop->hasDueWork()) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = -1;
    if (const auto next = loop->nextDeadline()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - loop->clock().now()).count();
        *timeout = static_cast<gint>(std::clamp<long long>(wait, 0, 60000));
    }
    return FALSE;
}

gboolean loopCheck(GSource* source) { return reinterpret_cast<LoopSource*>(source)->loop->hasDueWork(); }

gboolean loopDispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<LoopSource*>(source)->loop->runUntilIdle();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs loopFuncs = {loopPrepare, loopCheck, loopDispatch, nullptr, nullptr, nullptr};

// The display's events as a GLib source: ready when the connection is
// readable or when Xlib already holds events it read along with a reply
// (those the descriptor will never announce).
struct DisplaySource {
    GSource source;
    x11::X11WindowServer* windows;
    gpointer tag;
};

gboolean displayPrepare(GSource* source, gint* timeout) {
    auto* windows = reinterpret_cast<DisplaySource*>(source)->windows;
    windows->flush();
    *timeout = -1;
    return windows->hasQueuedEvents();
}

gboolean displayCheck(GSource* source) {
    auto* s = reinterpret_cast<DisplaySource*>(source);
    return (g_source_query_unix_fd(source, s->tag) & G_IO_IN) != 0 || s->windows->hasQueuedEvents();
}

gboolean displayDispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<DisplaySource*>(source)->windows->processEvents();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs displayFuncs = {displayPrepare, displayCheck, displayDispatch, nullptr, nullptr, nullptr};

class Events final : public EventState {
public:
    double uptime() const override { return uptimeNow(); }
    double secondsSinceLastEvent(EventType type) const override {
        // IBus resets an engine when the user clicks into the client's text.
        if (type == EventType::leftMouseDown && lastReset) return uptimeNow() - *lastReset;
        return std::numeric_limits<double>::max();
    }
    std::uint64_t modifierFlags() const override { return flags; }
    bool isSecureEventInputEnabled() const override { return secure; }
    // No window server names another process here: secure entry is always the focused client's own.
    std::optional<nlohmann::json> sessionDictionary() const override { return std::nullopt; }
    bool keyboardIsJIS() const override { return false; }

    std::optional<double> lastReset;
    std::uint64_t flags = 0;
    bool secure = false;
};

}  // namespace

// One engine: its controller and the client text it hands the controller.
// IBus moves one engine between the input contexts as they gain focus (and
// to a stand-in "fake" context while none has it); each focused context gets
// a client text of its own.
class EngineInstance {
public:
    EngineInstance(IBusEngine* engine, std::shared_ptr<InputController> controller, IBusClientText::ScreenHeight height)
        : engine_(engine), controller_(std::move(controller)), height_(std::move(height)),
          client_(std::make_shared<IBusClientText>(engine, height_)) {}
    ~EngineInstance() {
        client_->detach();
        if (controller_) controller_->inputControllerWillClose();
    }

    IBusEngine* engine() const { return engine_; }
    const std::shared_ptr<IBusClientText>& client() const { return client_; }
    InputController* controller() const { return controller_.get(); }
    KeyTranslator keys;
    bool focused = false;

    bool processKey(unsigned keyval, unsigned keycode, unsigned state);
    // The context at `path` (empty when IBus does not say) of the client named so gained focus.
    void focusIn(const std::string& path, std::string_view clientName);
    void focusOut();
    void reset();
    void activateProperty(const std::string& name, unsigned state);
    void refreshProperties(bool force);

private:
    IBusEngine* engine_;
    std::shared_ptr<InputController> controller_;
    IBusClientText::ScreenHeight height_;
    std::shared_ptr<IBusClientText> client_;
    std::string path_;
    std::optional<Menu> shownMenu_;
    PassedKeyText passed_;
    bool typesPassedKeys_ = false;
};

namespace {

class IBusDesktop final : public DesktopInputMethod {
public:
    explicit IBusDesktop(MainLoop& loop) : loop_(loop) {
        ibus_init();
        bus_ = ibus_bus_new();
        if (!ibus_bus_is_connected(bus_)) {
            g_object_unref(bus_);
            throw DesktopInputMethodError("ibus-daemon is not reachable (no IBus bus for this session)");
        }
        g_signal_connect(bus_, "disconnected", G_CALLBACK(+[](IBusBus*, gpointer self) {
                             static_cast<IBusDesktop*>(self)->quit();
                         }),
                         this);
        // Taken from the start: a SIGTERM while the program is still starting
        // (ibus-daemon ending it then) ends it as cleanly as one while it runs.
        const auto stop = +[](gpointer self) -> gboolean {
            static_cast<IBusDesktop*>(self)->quit();
            return G_SOURCE_CONTINUE;
        };
        termSource_ = g_unix_signal_add(SIGTERM, stop, this);
        interruptSource_ = g_unix_signal_add(SIGINT, stop, this);
        // The program's windows, when a display is reachable.
        windows_ = x11::X11WindowServer::open(desktop_);
        if (windows_) {
            desktop_.windowServer = windows_.get();
            auto* display = reinterpret_cast<DisplaySource*>(g_source_new(&displayFuncs, sizeof(DisplaySource)));
            display->windows = windows_.get();
            display->tag = g_source_add_unix_fd(&display->source, windows_->connectionNumber(), G_IO_IN);
            displaySource_ = &display->source;
            g_source_attach(displaySource_, nullptr);
        }
        // The desktop's appearance and accessibility, followed as they change.
        settings_ = std::make_unique<DesktopSettings>(desktop_, [this] {
            if (windows_) windows_->repaintAll();
        });
        auto* source = reinterpret_cast<LoopSource*>(g_source_new(&loopFuncs, sizeof(LoopSource)));
        source->loop = &loop_;
        source_ = &source->source;
        g_source_attach(source_, nullptr);
        loop_.setWakeHandler([context = g_main_context_ref(g_main_context_default())] { g_main_context_wakeup(context); });
        current = this;
    }

    ~IBusDesktop() override {
        current = nullptr;
        if (termSource_) g_source_remove(termSource_);
        if (interruptSource_) g_source_remove(interruptSource_);
        instances_.clear();
        settings_.reset();
        if (factory_) g_object_unref(factory_);
        if (displaySource_) {
            g_source_destroy(displaySource_);
            g_source_unref(displaySource_);
        }
        g_source_destroy(source_);
        g_source_unref(source_);
        if (mainLoop_) g_main_loop_unref(mainLoop_);
        g_object_unref(bus_);
    }

    const EventState& events() const override { return events_; }
    Desktop& desktop() override { return desktop_; }
    bool drawsOwnWindows() const override { return windows_ != nullptr; }

    void showCandidates(const CandidatePage& page) override {
        auto* instance = focusedInstance();
        if (!instance) return;
        const auto size = static_cast<guint>(std::max<std::size_t>(page.texts.size(), 1));
        IBusLookupTable* table = ibus_lookup_table_new(size, 0, page.highlighted.has_value(), FALSE);
        for (std::size_t i = 0; i < page.texts.size(); ++i) {
            ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(page.texts[i].c_str()));
            if (i < page.labels.size())
                ibus_lookup_table_set_label(table, static_cast<guint>(i), ibus_text_new_from_string(page.labels[i].c_str()));
        }
        if (page.highlighted) ibus_lookup_table_set_cursor_pos(table, static_cast<guint>(*page.highlighted));
        ibus_engine_update_lookup_table(instance->engine(), table, TRUE);
    }
    void hideCandidates() override {
        if (auto* instance = focusedInstance()) ibus_engine_hide_lookup_table(instance->engine());
    }
    void showStatus(const std::string& text) override {
        if (auto* instance = focusedInstance())
            ibus_engine_update_auxiliary_text(instance->engine(), ibus_text_new_from_string(text.c_str()), TRUE);
    }
    void hideStatus() override {
        if (auto* instance = focusedInstance()) ibus_engine_hide_auxiliary_text(instance->engine());
    }

    void serve(InputMethodServer& server) override {
        server_ = &server;
        factory_ = ibus_factory_new(ibus_bus_get_connection(bus_));
        ibus_factory_add_engine(factory_, engineName, ravo_engine_get_type());
        // Engines made here ask IBus for the client's name with each focus ("has-focus-id").
        g_signal_connect(factory_, "create-engine", G_CALLBACK(createEngine), nullptr);
        // ibus-daemon started this process for the component: claim its name.
        if (ibus_bus_request_name(bus_, componentName, 0) == 0)
            Logger(componentName, "ibus").error("The IBus component name could not be claimed");
    }
    int run() override {
        mainLoop_ = g_main_loop_new(nullptr, FALSE);
        // Asked to end before the loop began (a signal, the daemon gone): it ends at once.
        if (!quitRequested_) g_main_loop_run(mainLoop_);
        return 0;
    }
    void quit() override {
        quitRequested_ = true;
        if (mainLoop_) g_main_loop_quit(mainLoop_);
    }

    // From the engines.
    std::shared_ptr<InputController> makeController() { return server_ ? server_->makeController() : nullptr; }
    // IBus places carets on the root window, origin top left.
    IBusClientText::ScreenHeight screenHeight() {
        return [this] {
            if (windows_) return windows_->rootHeight();
            return desktop_.mainScreen() ? desktop_.mainScreen()->frame.height() : 0.0;
        };
    }
    void adopt(IBusEngine* engine, std::unique_ptr<EngineInstance> instance) { instances_[engine] = std::move(instance); }
    void drop(IBusEngine* engine) {
        if (focused_ == engine) focused_ = nullptr;
        instances_.erase(engine);
    }
    EngineInstance* instance(IBusEngine* engine) {
        const auto it = instances_.find(engine);
        return it == instances_.end() ? nullptr : it->second.get();
    }
    EngineInstance* focusedInstance() { return focused_ ? instance(focused_) : nullptr; }
    void setFocused(EngineInstance* instance) {
        focused_ = instance ? instance->engine() : nullptr;
        refreshEvents();
    }
    void refreshEvents() {
        const auto* instance = focusedInstance();
        events_.secure = instance && instance->client()->isSecure();
        if (instance) events_.flags = instance->keys.flags();
    }
    // The application of a client, from its name or else the focused window.
    std::optional<std::string> applicationOf(std::string_view clientName) {
        auto program = programOfClient(clientName);
        if (!program && windows_) {
            if (const auto focused = windows_->focusedProgram()) program = programName(*focused);
        }
        if (!program) return std::nullopt;
        const auto known = applications_.find(*program);
        if (known != applications_.end()) return known->second;
        // The installed applications' entries, read the first time a program needs one.
        if (!entries_) entries_ = DesktopEntries::read(DesktopEntries::applicationFolders());
        const auto id = entries_->idFor(*program).value_or(*program);
        applications_.emplace(*program, id);
        return id;
    }

    // Before a key: where the pointer is, for a client that gives no caret.
    void notePointer() {
        if (windows_) windows_->refreshPointer();
    }
    Events& mutableEvents() { return events_; }

private:
    MainLoop& loop_;
    IBusBus* bus_ = nullptr;
    IBusFactory* factory_ = nullptr;
    GSource* source_ = nullptr;
    GMainLoop* mainLoop_ = nullptr;
    bool quitRequested_ = false;
    guint termSource_ = 0;
    guint interruptSource_ = 0;
    GSource* displaySource_ = nullptr;
    Desktop desktop_;
    std::unique_ptr<x11::X11WindowServer> windows_;
    std::unique_ptr<DesktopSettings> settings_;
    std::optional<DesktopEntries> entries_;
    std::map<std::string, std::string, std::less<>> applications_;  // program to identifier
    Events events_;
    InputMethodServer* server_ = nullptr;
    std::map<IBusEngine*, std::unique_ptr<EngineInstance>> instances_;
    IBusEngine* focused_ = nullptr;
};

}  // namespace

bool EngineInstance::processKey(unsigned keyval, unsigned keycode, unsigned state) {
    const auto event = keys.translate(keyval, keycode, state, uptimeNow());
    if (current) {
        current->mutableEvents().flags = keys.flags();
        if (!client_->knowsCaret()) current->notePointer();
    }
    if (!event || !controller_) return false;
    const bool handled = controller_->handleEvent(&*event, client_);
    refreshProperties(false);
    if (handled || !typesPassedKeys_ || !focused || event->type != EventType::keyDown) return handled;
    // For a client whose module hands keys back late, what the key types is
    // sent in order with the commits: its text, or BackSpace's deletion. A
    // password field still gets its keys untouched.
    if (client_->isSecure()) return false;
    if (const auto text = passed_.textOf(keyval, *event)) {
        client_->insertText(*text, Range::none());
        return true;
    }
    const bool plain = (state & (IBUS_SHIFT_MASK | IBUS_CONTROL_MASK | IBUS_MOD1_MASK | IBUS_SUPER_MASK | IBUS_MOD4_MASK)) == 0;
    return keyval == IBUS_KEY_BackSpace && plain && !passed_.composing() && client_->deleteCharacterBeforeCaret();
}

void EngineInstance::focusIn(const std::string& path, std::string_view clientName) {
    if (focused && path == path_) return;
    if (focused) focusOut();
    if (path != path_) {
        // Another context: what was known of the last one's text is not this one's.
        client_->detach();
        client_ = std::make_shared<IBusClientText>(engine_, height_);
        path_ = path;
    }
    // The stand-in context belongs to no application.
    if (current && clientName != "fake") client_->setApplication(current->applicationOf(clientName));
    // GTK's IBus modules (GTK 4's always, GTK 3's under load) return the keys
    // the engine leaves alone after the commits of later keys.
    typesPassedKeys_ = clientName.starts_with("gtk4-im:") || clientName.starts_with("gtk3-im:");
    passed_.reset();
    focused = true;
    client_->setFocused(true);
    keys.reset();
    if (current) current->setFocused(this);
    // Asks the client to report its text from now on.
    ibus_engine_get_surrounding_text(engine_, nullptr, nullptr, nullptr);
    if (controller_) controller_->activateServer(client_);
    refreshProperties(true);
}

void EngineInstance::focusOut() {
    if (!focused) return;
    focused = false;
    client_->setFocused(false);
    if (controller_) {
        controller_->deactivateServer(client_);
        controller_->hidePalettes();
    }
    if (current && current->focusedInstance() == this) current->setFocused(nullptr);
}

void EngineInstance::reset() {
    if (current) current->mutableEvents().lastReset = uptimeNow();
    if (controller_) controller_->commitComposition(client_);
}

// The input menu as IBus properties: a menu for a submenu, a radio item for
// a choice, a toggle for an on/off setting, a plain item for an action, each
// named by its tag. The menu's first choice group (the modes) goes into one
// menu keyed "InputMode" whose symbol panels show as the indicator.
static IBusProperty* propertyOf(const MenuItem& item, int& separators);

static IBusPropList* propertiesOf(const std::vector<const MenuItem*>& items, int& separators) {
    IBusPropList* list = ibus_prop_list_new();
    for (const auto* item : items) ibus_prop_list_append(list, propertyOf(*item, separators));
    return list;
}

static IBusPropList* propertiesOf(const Menu& menu, int& separators) {
    std::vector<const MenuItem*> items;
    for (const auto& item : menu.items) items.push_back(&item);
    return propertiesOf(items, separators);
}

static IBusProperty* propertyOf(const MenuItem& item, int& separators) {
    if (item.isSeparator) {
        const std::string key = std::string(menuPropertyPrefix) + "separator." + std::to_string(separators++);
        return ibus_property_new(key.c_str(), PROP_TYPE_SEPARATOR, nullptr, nullptr, nullptr, TRUE, TRUE,
                                 PROP_STATE_UNCHECKED, nullptr);
    }
    const std::string key = menuPropertyKey(item.tag);
    IBusText* label = ibus_text_new_from_string(item.title.c_str());
    IBusText* tooltip = ibus_text_new_from_string(item.title.c_str());
    if (item.submenu)
        return ibus_property_new(key.c_str(), PROP_TYPE_MENU, label, nullptr, tooltip, TRUE, TRUE,
                                 PROP_STATE_UNCHECKED, propertiesOf(*item.submenu, separators));
    IBusPropType type = PROP_TYPE_NORMAL;
    if (item.kind == MenuItem::Kind::choice) type = PROP_TYPE_RADIO;
    if (item.kind == MenuItem::Kind::toggle) type = PROP_TYPE_TOGGLE;
    return ibus_property_new(key.c_str(), type, label, nullptr, tooltip, TRUE, TRUE,
                             item.checked ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED, nullptr);
}

static IBusPropList* menuProperties(const Menu& menu) {
    int separators = 0;
    const MenuItem* first = nullptr;
    for (const auto& item : menu.items)
        if (!item.isSeparator && !item.submenu && item.kind == MenuItem::Kind::choice) {
            first = &item;
            break;
        }
    if (!first) return propertiesOf(menu, separators);
    // The first group's items in one menu, where the group's first item stood.
    std::vector<const MenuItem*> group, rest;
    const MenuItem* checked = nullptr;
    bool placed = false;
    for (const auto& item : menu.items) {
        if (!item.isSeparator && !item.submenu && item.kind == MenuItem::Kind::choice && item.group == first->group) {
            group.push_back(&item);
            if (item.checked && !checked) checked = &item;
            if (!placed) rest.push_back(nullptr);
            placed = true;
        } else {
            rest.push_back(&item);
        }
    }
    IBusPropList* list = ibus_prop_list_new();
    for (const auto* item : rest) {
        if (item) {
            ibus_prop_list_append(list, propertyOf(*item, separators));
            continue;
        }
        const std::string title = checked ? checked->title : first->title;
        IBusProperty* mode = ibus_property_new(std::string(modePropertyKey).c_str(), PROP_TYPE_MENU, ibus_text_new_from_string(title.c_str()),
                                               nullptr, ibus_text_new_from_string(title.c_str()), TRUE, TRUE,
                                               PROP_STATE_UNCHECKED, propertiesOf(group, separators));
        if (!menu.symbol.empty()) ibus_property_set_symbol(mode, ibus_text_new_from_string(menu.symbol.c_str()));
        ibus_prop_list_append(list, mode);
    }
    return list;
}

void EngineInstance::refreshProperties(bool force) {
    if (!controller_ || !focused) return;
    const auto menu = controller_->menu();
    if (!menu || (!force && shownMenu_ == *menu)) return;
    shownMenu_ = *menu;
    ibus_engine_register_properties(engine_, menuProperties(*menu));
}

void EngineInstance::activateProperty(const std::string& name, unsigned state) {
    if (!controller_ || !name.starts_with(menuPropertyPrefix)) return;
    const auto menu = controller_->menu();
    if (!menu) return;
    char* end = nullptr;
    const auto tagText = name.substr(menuPropertyPrefix.size());
    const long tag = std::strtol(tagText.c_str(), &end, 10);
    if (tagText.empty() || *end != '\0') return;
    const MenuItem* item = menu->find(static_cast<int>(tag));
    if (!item || item->submenu) return;
    // Panels report a radio group's change by the item now checked, a toggle by its new state.
    const bool wanted = state == PROP_STATE_CHECKED;
    const bool acts = item->kind == MenuItem::Kind::action || (item->kind == MenuItem::Kind::choice && wanted) ||
                      (item->kind == MenuItem::Kind::toggle && wanted != item->checked);
    if (acts) controller_->performMenuAction(MenuSender{*item});
    refreshProperties(true);
}

}  // namespace platform::ibus

// The engine type: an IBusEngine whose calls go to its EngineInstance.
struct RavoEngine {
    IBusEngine parent;
};
struct RavoEngineClass {
    IBusEngineClass parent;
};
G_DEFINE_TYPE(RavoEngine, ravo_engine, IBUS_TYPE_ENGINE)

namespace {
using platform::ibus::EngineInstance;
using platform::ibus::current;

EngineInstance* instanceOf(IBusEngine* engine) { return current ? current->instance(engine) : nullptr; }

void ravoConstructed(GObject* object) {
    G_OBJECT_CLASS(ravo_engine_parent_class)->constructed(object);
    if (!current) return;
    auto* engine = IBUS_ENGINE(object);
    current->adopt(engine, std::make_unique<EngineInstance>(engine, current->makeController(), current->screenHeight()));
}

void ravoDestroy(IBusObject* object) {
    if (current) current->drop(IBUS_ENGINE(object));
    IBUS_OBJECT_CLASS(ravo_engine_parent_class)->destroy(object);
}

gboolean ravoProcessKey(IBusEngine* engine, guint keyval, guint keycode, guint state) {
    auto* instance = instanceOf(engine);
    return instance && instance->processKey(keyval, keycode, state);
}

void ravoFocusIn(IBusEngine* engine) {
    if (auto* instance = instanceOf(engine)) instance->focusIn("", "");
}

// With "has-focus-id" IBus names the context and its client.
void ravoFocusInId(IBusEngine* engine, const gchar* path, const gchar* client) {
    if (auto* instance = instanceOf(engine)) instance->focusIn(path ? path : "", client ? client : "");
}

void ravoFocusOutId(IBusEngine* engine, const gchar*) {
    if (auto* instance = instanceOf(engine)) instance->focusOut();
}

void ravoFocusOut(IBusEngine* engine) {
    if (auto* instance = instanceOf(engine)) instance->focusOut();
}

void ravoReset(IBusEngine* engine) {
    if (auto* instance = instanceOf(engine)) instance->reset();
}

void ravoEnable(IBusEngine* engine) { ibus_engine_get_surrounding_text(engine, nullptr, nullptr, nullptr); }

void ravoDisable(IBusEngine* engine) {
    if (auto* instance = instanceOf(engine)) instance->focusOut();
}

void ravoSetCursorLocation(IBusEngine* engine, gint x, gint y, gint w, gint h) {
    if (auto* instance = instanceOf(engine)) instance->client()->setCursorLocation(x, y, w, h);
}

void ravoSetSurroundingText(IBusEngine* engine, IBusText* text, guint cursor, guint anchor) {
    IBUS_ENGINE_CLASS(ravo_engine_parent_class)->set_surrounding_text(engine, text, cursor, anchor);
    if (auto* instance = instanceOf(engine))
        instance->client()->setSurrounding(ibus_text_get_text(text) ? ibus_text_get_text(text) : "", cursor, anchor);
}

void ravoSetContentType(IBusEngine* engine, guint purpose, guint hints) {
    if (auto* instance = instanceOf(engine)) {
        instance->client()->setContentType(purpose, hints);
        if (current) current->refreshEvents();
    }
}

void ravoPropertyActivate(IBusEngine* engine, const gchar* name, guint state) {
    if (auto* instance = instanceOf(engine)) instance->activateProperty(name ? name : "", state);
}

void ravoCandidateClicked(IBusEngine*, guint index, guint, guint) {
    if (current && current->onSelectCandidate) current->onSelectCandidate(static_cast<int>(index));
}

void ravoPageUp(IBusEngine*) {
    if (current && current->onTurnPage) current->onTurnPage(-1);
}

void ravoPageDown(IBusEngine*) {
    if (current && current->onTurnPage) current->onTurnPage(1);
}

}  // namespace

static void ravo_engine_init(RavoEngine*) {}

static void ravo_engine_class_init(RavoEngineClass* klass) {
    G_OBJECT_CLASS(klass)->constructed = ravoConstructed;
    IBUS_OBJECT_CLASS(klass)->destroy = ravoDestroy;
    auto* engine = IBUS_ENGINE_CLASS(klass);
    engine->process_key_event = ravoProcessKey;
    engine->focus_in = ravoFocusIn;
    engine->focus_in_id = ravoFocusInId;
    engine->focus_out_id = ravoFocusOutId;
    engine->focus_out = ravoFocusOut;
    engine->reset = ravoReset;
    engine->enable = ravoEnable;
    engine->disable = ravoDisable;
    engine->set_cursor_location = ravoSetCursorLocation;
    engine->set_surrounding_text = ravoSetSurroundingText;
    engine->set_content_type = ravoSetContentType;
    engine->property_activate = ravoPropertyActivate;
    engine->candidate_clicked = ravoCandidateClicked;
    engine->page_up = ravoPageUp;
    engine->page_down = ravoPageDown;
}

namespace platform {

std::unique_ptr<DesktopInputMethod> DesktopInputMethod::open(MainLoop& loop) {
    return std::make_unique<ibus::IBusDesktop>(loop);
}

}  // namespace platform
