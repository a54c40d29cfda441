/*
 * Gathers the desktop's appearance and accessibility preferences from GSettings, the settings
 * portal and the accessibility bus, and folds them into one Desktop. GSettings are read at once
 * during construction, while the D-Bus answers arrive later through callbacks, which need a
 * running GLib main loop. Each source fills its own optional fields in the shared Sources. After
 * an update, changed() recomputes the Desktop through apply() and reports only a real difference.
 */
#include "platform/desktop/desktop_settings.h"

#include <gio/gio.h>

#include <string_view>
#include <tuple>
#include <vector>

namespace platform {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* accessibilityName = "org.a11y.Bus";
constexpr const char* accessibilityPath = "/org/a11y/bus";
constexpr const char* accessibilityStatus = "org.a11y.Status";
// A portal that is started on demand may take a moment; one that never answers is given up on.
constexpr int callTimeout = 10000;

// The portal's older Read wraps the value in one more variant.
GVariant* unwrapped(GVariant* value) {
    // Consumes the caller's reference and returns one to the innermost value. The inner reference
    // is taken before the outer one is dropped, since the outer may be all that keeps it alive.
    // Null passes straight through.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

// Borrows the value. A signed 1 reads as 1, while a signed -1, another type or null gives none,
// which lets apply() fall back to the GNOME setting.
std::optional<unsigned> unsignedOf(GVariant* value) {
    if (!value) return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) && g_variant_get_int32(value) >= 0)
        return static_cast<unsigned>(g_variant_get_int32(value));
    return std::nullopt;
}

struct Key {
    const char* schema;
    const char* key;
};
constexpr Key colorSchemeKey{"org.gnome.desktop.interface", "color-scheme"};
constexpr Key animationsKey{"org.gnome.desktop.interface", "enable-animations"};
constexpr Key highContrastKey{"org.gnome.desktop.a11y.interface", "high-contrast"};
constexpr Key screenReaderKey{"org.gnome.desktop.a11y.applications", "screen-reader-enabled"};

}  // namespace

// A portal value wins whenever it is present, even if it states no preference: portalColorScheme 0
// beside a GNOME "prefer-dark" gives light. The GNOME value counts only while the portal's is
// unset.
void DesktopSettings::apply(const Sources& s, Desktop& desktop) {
    bool dark = false;
    if (s.portalColorScheme)
        dark = *s.portalColorScheme == 1;
    else if (s.gnomeColorScheme)
        dark = *s.gnomeColorScheme == "prefer-dark";
    desktop.appearance = dark ? Appearance::dark : Appearance::light;
    desktop.accessibility.increaseContrast =
        s.portalContrast ? *s.portalContrast == 1 : s.gnomeHighContrast.value_or(false);
    // The GNOME key has the opposite sense, so it is negated: animations off means reduced motion,
    // and a missing key counts as animations on.
    desktop.accessibility.reduceMotion =
        s.portalReducedMotion ? *s.portalReducedMotion == 1 : !s.gnomeAnimations.value_or(true);
    // Either desktop's way of saying a screen reader runs.
    desktop.accessibility.voiceOverEnabled =
        s.gnomeScreenReader.value_or(false) || s.accessibilityBusScreenReader.value_or(false);
}

// Has to be owned by a shared_ptr, because the async calls take weak references from it. Those are
// still empty inside the constructor, which is why connect() is a separate step.
struct DesktopSettings::State : std::enable_shared_from_this<State> {
    // Held by reference, so the Desktop has to outlive this state.
    Desktop& desktop;
    std::function<void()> onChange;
    Sources sources;
    // One owned object per schema, added by settingsFor().
    std::vector<GSettings*> settings;
    // Shared by the pending D-Bus calls, so a single cancel ends them all.
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    std::vector<guint> subscriptions;

    State(Desktop& d, std::function<void()> change) : desktop(d), onChange(std::move(change)) {}
    // The signal handlers carry a raw pointer to this state, so they are disconnected here.
    // Cancelled calls still run their callbacks, which then find their weak pointer expired.
    ~State() {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        for (auto* s : settings) {
            g_signal_handlers_disconnect_by_data(s, this);
            g_object_unref(s);
        }
        if (bus) {
            for (const guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
            g_object_unref(bus);
        }
    }

    void changed() {
        const auto flags = [this] {
            const auto& a = desktop.accessibility;
            return std::make_tuple(desktop.appearance, a.increaseContrast, a.reduceMotion, a.voiceOverEnabled);
        };
        // Compares the resulting flags, not the sources. If the GNOME scheme changes while the
        // portal supplies one, apply() yields the same appearance and onChange stays silent.
        const auto before = flags();
        apply(sources, desktop);
        if (flags() != before && onChange) onChange();
    }

    // ---- GSettings ----

    // A key of an installed schema; none when the schema or the key is not
    // there (asking GSettings for a missing schema would abort).
    GSettings* settingsFor(const Key& key) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        // TRUE also searches the parent sources. The returned schema is a reference that is
        // released at the end.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, key.schema, TRUE);
        if (!schema) return nullptr;
        GSettings* found = nullptr;
        if (g_settings_schema_has_key(schema, key.key)) {
            // Keys of one schema share an object: color-scheme and enable-animations both live in
            // org.gnome.desktop.interface, so that schema gets one entry and one change handler.
            for (auto* s : settings) {
                gchar* id = nullptr;
                g_object_get(s, "schema-id", &id, nullptr);
                const bool same = id && std::string_view(id) == key.schema;
                g_free(id);
                if (same) found = s;
            }
            if (!found) {
                found = g_settings_new_full(schema, nullptr, nullptr);
                settings.push_back(found);
            }
        }
        g_settings_schema_unref(schema);
        // The pointer is borrowed; the settings list keeps the reference.
        return found;
    }

    // A missing schema or key leaves its field unset, so apply() uses its default. Opening the
    // objects here also fills the list that watchGSettings() walks.
    void readGSettings() {
        if (auto* s = settingsFor(colorSchemeKey)) {
            gchar* value = g_settings_get_string(s, colorSchemeKey.key);
            sources.gnomeColorScheme = value ? value : "";
            g_free(value);
        }
        if (auto* s = settingsFor(animationsKey)) sources.gnomeAnimations = g_settings_get_boolean(s, animationsKey.key);
        if (auto* s = settingsFor(highContrastKey))
            sources.gnomeHighContrast = g_settings_get_boolean(s, highContrastKey.key);
        if (auto* s = settingsFor(screenReaderKey))
            sources.gnomeScreenReader = g_settings_get_boolean(s, screenReaderKey.key);
    }

    // Runs once, after readGSettings(), because it connects only to objects already opened. The
    // signal has no key detail, so unrelated keys of these schemas fire it too; changed() filters
    // those out.
    void watchGSettings() {
        for (auto* s : settings)
            g_signal_connect(s, "changed", G_CALLBACK(+[](GSettings*, const gchar*, gpointer self) {
                                 auto* state = static_cast<State*>(self);
                                 state->readGSettings();
                                 state->changed();
                             }),
                             this);
    }

    // ---- D-Bus ----

    // The async callbacks hold the state weakly: it may be gone when they run.
    std::weak_ptr<State>* weak() { return new std::weak_ptr<State>(weak_from_this()); }
    // Frees the heap-allocated weak pointer made by weak(), so each callback has to call this
    // exactly once, on failure as well. The result is null when the state is gone.
    static std::shared_ptr<State> take(gpointer data) {
        auto* w = static_cast<std::weak_ptr<State>*>(data);
        auto state = w->lock();
        delete w;
        return state;
    }

    void connect() {
        g_bus_get(G_BUS_TYPE_SESSION, cancellable, +[](GObject*, GAsyncResult* result, gpointer data) {
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            const auto state = take(data);
            // The finished call hands over a reference to the connection. Without a state to own
            // it, it is released here; otherwise the destructor does that.
            if (!state || !bus) {
                if (bus) g_object_unref(bus);
                return;
            }
            state->bus = bus;
            state->watchPortal();
            state->watchAccessibilityBus();
        }, weak());
    }

    void setPortal(std::string_view key, GVariant* value) {
        // unwrapped() consumes a reference, so an extra one is taken and the caller's stays valid.
        value = unwrapped(value ? g_variant_ref(value) : nullptr);
        const auto number = unsignedOf(value);
        if (value) g_variant_unref(value);
        // A null or non-numeric value clears the field, which hands the decision back to GNOME's
        // setting.
        if (key == "color-scheme") sources.portalColorScheme = number;
        if (key == "contrast") sources.portalContrast = number;
        if (key == "reduced-motion") sources.portalReducedMotion = number;
    }

    void watchPortal() {
        // Subscribes before asking for the current values, so a change made in between is not
        // missed.
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, portalName, portalSettings, "SettingChanged", portalPath, appearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer self) {
                // g_variant_get needs a matching format, so a signal of another shape is dropped
                // first.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
                const gchar* space = nullptr;
                const gchar* key = nullptr;
                GVariant* value = nullptr;
                // The two strings point into parameters and are not freed; value is a new
                // reference, released below.
                g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
                auto* state = static_cast<State*>(self);
                if (std::string_view(space) == appearanceNamespace) state->setPortal(key, value);
                g_variant_unref(value);
                state->changed();
            },
            this, nullptr));
        const gchar* namespaces[] = {appearanceNamespace, nullptr};
        g_dbus_connection_call(bus, portalName, portalPath, portalSettings, "ReadAll",
                               g_variant_new("(^as)", namespaces), G_VARIANT_TYPE("(a{sa{sv}})"),
                               G_DBUS_CALL_FLAGS_NONE, callTimeout, cancellable,
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                                   // Taken before the reply is checked, so the weak pointer is
                                   // freed when the call fails too.
                                   const auto state = take(data);
                                   if (!reply) return;
                                   if (state) state->readPortal(reply);
                                   g_variant_unref(reply);
                               },
                               weak());
    }

    void readPortal(GVariant* reply) {
        GVariant* all = g_variant_get_child_value(reply, 0);
        GVariant* appearance = g_variant_lookup_value(all, appearanceNamespace, G_VARIANT_TYPE("a{sv}"));
        if (appearance) {
            // A key absent from the reply is passed on as null and so clears its field. The single
            // changed() at the end makes the whole snapshot cause at most one notification.
            for (const char* key : {"color-scheme", "contrast", "reduced-motion"}) {
                GVariant* value = g_variant_lookup_value(appearance, key, nullptr);
                setPortal(key, value);
                if (value) g_variant_unref(value);
            }
            g_variant_unref(appearance);
        }
        g_variant_unref(all);
        changed();
    }

    void watchAccessibilityBus() {
        // The same order as for the portal: subscribe, then fetch the current value.
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, accessibilityName, "org.freedesktop.DBus.Properties", "PropertiesChanged", accessibilityPath,
            accessibilityStatus, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer self) {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
                // Child 1 holds the changed properties with their new values. A signal without
                // ScreenReaderEnabled leaves the stored value alone.
                GVariant* changedValues = g_variant_get_child_value(parameters, 1);
                auto* state = static_cast<State*>(self);
                gboolean on = FALSE;
                if (g_variant_lookup(changedValues, "ScreenReaderEnabled", "b", &on)) {
                    state->sources.accessibilityBusScreenReader = on != FALSE;
                    state->changed();
                }
                g_variant_unref(changedValues);
            },
            this, nullptr));
        g_dbus_connection_call(bus, accessibilityName, accessibilityPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", accessibilityStatus, "ScreenReaderEnabled"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, callTimeout, cancellable,
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                                   const auto state = take(data);
                                   if (!reply) return;
                                   // The child is a new reference, which unwrapped() takes over,
                                   // so only its result needs releasing.
                                   GVariant* value = unwrapped(g_variant_get_child_value(reply, 0));
                                   if (state && value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
                                       state->sources.accessibilityBusScreenReader = g_variant_get_boolean(value) != FALSE;
                                       state->changed();
                                   }
                                   if (value) g_variant_unref(value);
                                   g_variant_unref(reply);
                               },
                               weak());
    }
};

DesktopSettings::DesktopSettings(Desktop& desktop, std::function<void()> onChange)
    : state_(std::make_shared<State>(desktop, std::move(onChange))) {
    // The order matters: reading opens the objects that watching connects to. apply() is called
    // directly, so the initial values reach the Desktop without an onChange.
    state_->readGSettings();
    state_->watchGSettings();
    apply(state_->sources, desktop);
    state_->connect();
}

DesktopSettings::~DesktopSettings() = default;

const DesktopSettings::Sources& DesktopSettings::sources() const { return state_->sources; }

}  // namespace platform
