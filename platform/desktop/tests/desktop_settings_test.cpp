// The desktop's settings read where the desktop keeps them: GNOME's keys on a
// private GSettings (the memory backend over a schema folder of the test's
// own), the portal and the accessibility bus as services on a private D-Bus
// session. Every source is read at once and followed as it changes.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop/desktop_settings.h"
#include "platform/desktop/testing/desktop_services.h"
#include "platform/testing/temporary_folder.h"

namespace platform {
namespace {

using testing::AccessibilityStatus;
using testing::AppearancePortal;
using testing::PrivateSessionBus;
using testing::spinUntil;

// GNOME's four keys, as its schemas declare them.
constexpr const char* schemas = R"(<schemalist>
  <enum id="test.ColorScheme"><value nick="default" value="0"/><value nick="prefer-dark" value="1"/><value nick="prefer-light" value="2"/></enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="test.ColorScheme"><default>'default'</default></key>
    <key name="enable-animations" type="b"><default>true</default></key>
  </schema>
  <schema id="org.gnome.desktop.a11y.interface" path="/org/gnome/desktop/a11y/interface/">
    <key name="high-contrast" type="b"><default>false</default></key>
  </schema>
  <schema id="org.gnome.desktop.a11y.applications" path="/org/gnome/desktop/a11y/applications/">
    <key name="screen-reader-enabled" type="b"><default>false</default></key>
  </schema>
</schemalist>
)";

// Shares one schema folder and one bus among the tests, while each test builds its own services
// and DesktopSettings. What a test writes to GSettings outlives it in the memory backend, so
// TearDown has to undo it.
class DesktopSettingsTest : public ::testing::Test {
protected:
    static inline testing::TemporaryFolder* folder = nullptr;
    static inline PrivateSessionBus* bus = nullptr;

    // GSettings and GDBus keep their choices for the process: one schema folder and one bus for every test.
    static void SetUpTestSuite() {
        folder = new testing::TemporaryFolder("ravo-desktop-settings");
        const auto schemaFolder = folder->path() / "schemas";
        std::filesystem::create_directories(schemaFolder);
        std::ofstream(schemaFolder / "test.gschema.xml") << schemas;
        // GSettings loads compiled schemas, not the XML, so the tool has to run before the first
        // g_settings_new, which aborts the process on an unknown schema.
        const std::string compile = "glib-compile-schemas " + schemaFolder.string();
        ASSERT_EQ(std::system(compile.c_str()), 0);
        ::setenv("GSETTINGS_SCHEMA_DIR", schemaFolder.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder->path() / "no-data").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        // The address goes into the environment before any test asks for the session bus, as GDBus
        // shares that connection across the process.
        bus = new PrivateSessionBus(folder->path() / "bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The bus goes first, because its configuration and socket lie inside the folder.
        delete bus;
        delete folder;
    }
    void TearDown() override {
        // Back to GNOME's defaults for the next test in this process.
        for (const char* schema : {"org.gnome.desktop.interface", "org.gnome.desktop.a11y.interface",
                                   "org.gnome.desktop.a11y.applications"}) {
            GSettings* s = g_settings_new(schema);
            GSettingsSchema* info = nullptr;
            // The schema comes back with a reference of its own, released below. Listing its keys
            // resets whatever the schema declares, so a key added to the XML needs no change here.
            g_object_get(s, "settings-schema", &info, nullptr);
            gchar** keys = g_settings_schema_list_keys(info);
            for (gchar** k = keys; *k; ++k) g_settings_reset(s, *k);
            g_strfreev(keys);
            g_settings_schema_unref(info);
            g_object_unref(s);
        }
    }

    // Writes through a GSettings object of its own, so the settings under test learn of the change
    // from the backend, as they would from another program. g_settings_set_value consumes the
    // floating `value`.
    static void setGnome(const char* schema, const char* key, GVariant* value) {
        GSettings* s = g_settings_new(schema);
        g_settings_set_value(s, key, value);
        g_settings_sync();
        g_object_unref(s);
    }
    // Lets the services' answers and signals in.
    static void settle() {
        // Runs the loop for a fixed 200 ms. It serves checks that something did not happen, where
        // spinUntil would have no condition to wait for.
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_timeout_add(200, +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        }, loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    }
};

TEST_F(DesktopSettingsTest, TheFlagsFollowThePortalBeforeGNOMEKeyByKey) {
    struct Case {
        const char* what;
        DesktopSettings::Sources sources;
        Appearance appearance;
        bool contrast, reduced, reader;
    };
    using S = DesktopSettings::Sources;
    // The values follow the field order of Sources: three from the portal, four from GNOME, then
    // the accessibility bus. In "the portal wins", 2, 0 and 0 outweigh GNOME's dark scheme,
    // disabled animations and high contrast, so the result is light with both flags off.
    const std::vector<Case> cases{
        {"nothing known", S{}, Appearance::light, false, false, false},
        {"GNOME alone", S{{}, {}, {}, "prefer-dark", false, true, true, {}}, Appearance::dark, true, true, true},
        {"the portal wins", S{2u, 0u, 0u, "prefer-dark", false, true, {}, {}}, Appearance::light, false, false, false},
        {"the portal's no preference is light", S{0u, {}, {}, "prefer-dark", {}, {}, {}, {}}, Appearance::light, false,
         false, false},
        {"a key the portal lacks comes from GNOME", S{1u, 1u, {}, {}, false, {}, {}, {}}, Appearance::dark, true, true,
         false},
        {"the accessibility bus's reader", S{{}, {}, {}, {}, {}, {}, false, true}, Appearance::light, false, false, true},
    };
    for (const auto& c : cases) {
        Desktop desktop;
        // Starts from true, so the cases that expect false prove that apply clears the flag and
        // does not merely leave it alone.
        desktop.accessibility.voiceOverEnabled = true;
        DesktopSettings::apply(c.sources, desktop);
        EXPECT_EQ(desktop.appearance, c.appearance) << c.what;
        EXPECT_EQ(desktop.accessibility.increaseContrast, c.contrast) << c.what;
        EXPECT_EQ(desktop.accessibility.reduceMotion, c.reduced) << c.what;
        EXPECT_EQ(desktop.accessibility.voiceOverEnabled, c.reader) << c.what;
    }
}

TEST_F(DesktopSettingsTest, GNOMEsKeysWhereThereIsNoPortalAndTheirChanges) {
    // These are set before the DesktopSettings exists, so the checks right after its construction
    // test the first read and not a change signal.
    setGnome("org.gnome.desktop.interface", "color-scheme", g_variant_new_string("prefer-dark"));
    setGnome("org.gnome.desktop.interface", "enable-animations", g_variant_new_boolean(FALSE));
    setGnome("org.gnome.desktop.a11y.interface", "high-contrast", g_variant_new_boolean(TRUE));
    Desktop desktop;
    int changes = 0;
    DesktopSettings settings(desktop, [&] { ++changes; });
    // Read at once, before any service answers.
    EXPECT_EQ(desktop.appearance, Appearance::dark);
    EXPECT_TRUE(desktop.accessibility.increaseContrast);
    EXPECT_TRUE(desktop.accessibility.reduceMotion);
    EXPECT_FALSE(desktop.accessibility.voiceOverEnabled);
    settle();
    // No service owns the portal's name on this bus, so even after the wait the source stays empty
    // and GNOME's dark scheme stands.
    EXPECT_FALSE(settings.sources().portalColorScheme);
    EXPECT_EQ(desktop.appearance, Appearance::dark);

    setGnome("org.gnome.desktop.interface", "color-scheme", g_variant_new_string("default"));
    ASSERT_TRUE(spinUntil([&] { return desktop.appearance == Appearance::light; }));
    // Exactly one: the values read during construction did not run the callback, nor did the
    // absent services.
    EXPECT_EQ(changes, 1);
    setGnome("org.gnome.desktop.a11y.applications", "screen-reader-enabled", g_variant_new_boolean(TRUE));
    ASSERT_TRUE(spinUntil([&] { return desktop.accessibility.voiceOverEnabled; }));
    EXPECT_EQ(changes, 2);
}

TEST_F(DesktopSettingsTest, ThePortalsAppearanceAndItsChanges) {
    setGnome("org.gnome.desktop.interface", "enable-animations", g_variant_new_boolean(FALSE));
    // Leaves out "reduced-motion" on purpose, so that one key has to come from GNOME while the
    // other two come from the portal.
    AppearancePortal portal(bus->address(), {{"color-scheme", 1}, {"contrast", 1}});
    Desktop desktop;
    int changes = 0;
    DesktopSettings settings(desktop, [&] { ++changes; });
    ASSERT_TRUE(spinUntil([&] { return desktop.appearance == Appearance::dark; }));
    EXPECT_TRUE(desktop.accessibility.increaseContrast);
    // This portal has no reduced-motion: GNOME's animations key says it.
    EXPECT_TRUE(desktop.accessibility.reduceMotion);
    // A single ReadAll brought both keys.
    EXPECT_EQ(portal.reads, 1);

    portal.change("color-scheme", 2);
    ASSERT_TRUE(spinUntil([&] { return desktop.appearance == Appearance::light; }));
    // GNOME's animations are still off, which alone would mean reduced motion; the portal's 0 now
    // overrides that.
    portal.change("reduced-motion", 0);
    ASSERT_TRUE(spinUntil([&] { return !desktop.accessibility.reduceMotion; }));
    // GNOME's key no longer counts where the portal has spoken.
    setGnome("org.gnome.desktop.interface", "color-scheme", g_variant_new_string("prefer-dark"));
    settle();
    EXPECT_EQ(desktop.appearance, Appearance::light);
    // One for the portal's first answer, which brings dark and contrast together, one for light
    // and one for motion. GNOME's late "prefer-dark" adds none, since the portal's 2 still decides
    // and no flag moves.
    EXPECT_EQ(changes, 3);
}

TEST_F(DesktopSettingsTest, TheAccessibilityBusSaysWhetherAScreenReaderRuns) {
    // The reader is already on when the settings are built, so the first wait covers the initial
    // query and the two after it cover change signals, one in each direction.
    AccessibilityStatus status(bus->address(), true);
    Desktop desktop;
    DesktopSettings settings(desktop, [] {});
    ASSERT_TRUE(spinUntil([&] { return desktop.accessibility.voiceOverEnabled; }));
    status.change(false);
    ASSERT_TRUE(spinUntil([&] { return !desktop.accessibility.voiceOverEnabled; }));
    status.change(true);
    ASSERT_TRUE(spinUntil([&] { return desktop.accessibility.voiceOverEnabled; }));
}

TEST_F(DesktopSettingsTest, AnswersAfterTheSettingsAreGoneChangeNothing) {
    AppearancePortal portal(bus->address(), {{"color-scheme", 1}});
    Desktop desktop;
    {
        // Destroyed before the main context has run again. The portal answers from that same
        // context, so its reply can arrive only after the settings are gone.
        DesktopSettings settings(desktop, [] {});
    }
    settle();
    // The portal holds 1, dark, so a late answer that was still applied would show here.
    EXPECT_EQ(desktop.appearance, Appearance::light);
}

}  // namespace
}  // namespace platform
