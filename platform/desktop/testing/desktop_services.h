#pragma once
// The desktop's settings services for tests, on a private D-Bus session: a
// session bus of its own (dbus-daemon, nothing activatable), and stand-ins
// that speak the desktop portal's Settings interface and the accessibility
// bus's Status properties on it, with values the test sets and changes.

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform::testing {

// Runs the default main context until `done` holds or the deadline passes.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    // The steady clock keeps the deadline right when the system's wall clock is set during a test.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // `done` is asked before the clock, so a condition that already holds succeeds even with a
        // deadline of zero.
        if (std::chrono::steady_clock::now() >= end) return false;
        // The iteration does not block: a blocking one could sleep past the deadline when no event
        // comes. When nothing was dispatched, the 2 ms pause keeps the loop from using a whole
        // core.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A session bus of its own in `folder`; gone with the object.
class PrivateSessionBus {
public:
    // Returns once the daemon has printed its address, so clients can connect as soon as the
    // object exists.
    explicit PrivateSessionBus(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        const auto config = folder / "session.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << folder.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        // The pipe carries the daemon's standard output, on which --print-address=1 writes the
        // address.
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // The child gets a process group of its own, so a Ctrl-C in the terminal does not reach
        // the daemon directly. If exec fails, _exit ends the child without running the exit
        // handlers it copied from the test process.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::setpgid(0, 0);
            const std::string arg = "--config-file=" + config.string();
            ::execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Reads up to the newline, a byte at a time. The parent has closed its own write end by
        // now; otherwise a daemon that dies early would leave this read waiting for ever instead
        // of seeing end of file.
        for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) address_ += c;
        ::close(out[0]);
        if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
    }
    // Waiting after SIGTERM reaps the child and means that the daemon has ended when the
    // destructor returns.
    ~PrivateSessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    // Stays -1 when there is no child. The destructor's `> 0` test matters, because kill with -1
    // would signal every process the user may signal.
    pid_t pid_ = -1;
    std::string address_;
};

// One well-known name on a bus at `address`, with one object whose
// interface is answered by the subclass.
class BusService {
public:
    // The object is registered before the name is requested, so a client that finds the name finds
    // the object behind it too.
    BusService(const std::string& address, const char* name, const char* path, const char* introspection)
        : path_(path) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_) throw std::runtime_error("no connection to the private bus");
        info_ = g_dbus_node_info_new_for_xml(introspection, nullptr);
        if (!info_) throw std::runtime_error("bad introspection data");
        // Captureless lambdas convert to the C callbacks GLib expects, and the user data `self`
        // leads back to the object. The empty third slot means that no property can be written.
        static const GDBusInterfaceVTable table{
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                static_cast<BusService*>(self)->call(method, parameters, invocation);
            },
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                gpointer self) -> GVariant* { return static_cast<BusService*>(self)->property(property); },
            nullptr, {}};
        // Handing out `this` before the subclass is constructed works because the callbacks wait
        // for the main context, which the blocking call below does not dispatch. Just the first
        // interface of the XML is registered.
        object_ = g_dbus_connection_register_object(connection_, path, info_->interfaces[0], &table, this, nullptr,
                                                    nullptr);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply) throw std::runtime_error("the name could not be owned");
        g_variant_unref(reply);
    }
    // Unregistering comes first, so that no callback can be given a `self` that is going away; the
    // connection it needs is closed after that.
    virtual ~BusService() {
        g_dbus_connection_unregister_object(connection_, object_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(info_);
    }
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

protected:
    // Answers with an error, so that a caller of an unhandled method hears at once instead of
    // waiting for its timeout.
    virtual void call(const char* method, GVariant*, GDBusMethodInvocation* invocation) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
    virtual GVariant* property(const char*) { return nullptr; }
    // A null destination broadcasts the signal. The flush blocks until the message is written out,
    // and a floating `parameters` is consumed by the emit call.
    void emit(const char* interface, const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface, signal, parameters, nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    std::string path_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0;
};

// The desktop portal's Settings, holding "org.freedesktop.appearance" values.
class AppearancePortal final : public BusService {
public:
    explicit AppearancePortal(const std::string& address, std::map<std::string, unsigned> values = {})
        : BusService(address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "<node><interface name='org.freedesktop.portal.Settings'>"
                     "<method name='ReadAll'><arg type='as' direction='in'/><arg type='a{sa{sv}}' direction='out'/></method>"
                     "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                     "<property name='version' type='u' access='read'/></interface></node>"),
          values_(std::move(values)) {}
    // Counts the ReadAll calls, so a test can check how often its client asked.
    int reads = 0;

    // Stores the value before signalling, so a ReadAll prompted by the signal already returns it.
    // A key not held before is added.
    void change(const std::string& key, unsigned value) {
        values_[key] = value;
        emit("org.freedesktop.portal.Settings", "SettingChanged",
             g_variant_new("(ssv)", "org.freedesktop.appearance", key.c_str(), g_variant_new_uint32(value)));
    }

protected:
    void call(const char* method, GVariant*, GDBusMethodInvocation* invocation) override {
        if (std::string_view(method) != "ReadAll") return BusService::call(method, nullptr, invocation);
        // The caller's list of namespaces is ignored. With color-scheme 1 and contrast 1 held, the
        // reply is one group, "org.freedesktop.appearance", holding both keys as uint32 variants.
        ++reads;
        GVariantBuilder keys;
        g_variant_builder_init(&keys, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [key, value] : values_) g_variant_builder_add(&keys, "{sv}", key.c_str(), g_variant_new_uint32(value));
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
        // Adding `&keys` ends the inner builder and clears it, so it needs no cleanup of its own.
        g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &keys);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    }
    // The name can be ignored because the interface declares a single property, "version".
    GVariant* property(const char*) override { return g_variant_new_uint32(2); }

private:
    std::map<std::string, unsigned> values_;
};

// The accessibility bus's Status, saying whether a screen reader runs.
class AccessibilityStatus final : public BusService {
public:
    AccessibilityStatus(const std::string& address, bool screenReader)
        : BusService(address, "org.a11y.Bus", "/org/a11y/bus",
                     "<node><interface name='org.a11y.Status'>"
                     "<property name='IsEnabled' type='b' access='read'/>"
                     "<property name='ScreenReaderEnabled' type='b' access='read'/></interface></node>"),
          screenReader_(screenReader) {}

    void change(bool screenReader) {
        screenReader_ = screenReader;
        GVariantBuilder values;
        g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&values, "{sv}", "ScreenReaderEnabled", g_variant_new_boolean(screenReader));
        // The null stands for an empty list of invalidated properties: the new value travels in
        // the signal itself, so listeners need not read it again.
        emit("org.freedesktop.DBus.Properties", "PropertiesChanged",
             g_variant_new("(sa{sv}as)", "org.a11y.Status", &values, nullptr));
    }

protected:
    GVariant* property(const char* name) override {
        // "IsEnabled" is true whatever the reader's state; the other declared property gives
        // `screenReader_`.
        return g_variant_new_boolean(std::string_view(name) == "IsEnabled" || screenReader_);
    }

private:
    bool screenReader_;
};

}  // namespace platform::testing
