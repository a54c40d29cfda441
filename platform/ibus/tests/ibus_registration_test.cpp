// The component description "--register" writes: what IBus reads back from
// it (its own parser), a path that a shell would split kept whole, and the
// folder it goes to when IBus's own cannot be written.

#include <gtest/gtest.h>

#include <ibus.h>

#include <cstdlib>
#include <fstream>

#include "platform/input_method/desktop_input_method.h"
#include "platform/testing/temporary_folder.h"

namespace platform {
namespace {

Bundle ravoBundle() {
    Bundle bundle;
    bundle.info = {{"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"}, {"CFBundleShortVersionString", "1.2"}};
    return bundle;
}

struct ComponentPath {
    explicit ComponentPath(const std::string& value) { ::setenv("IBUS_COMPONENT_PATH", value.c_str(), 1); }
    ~ComponentPath() { ::unsetenv("IBUS_COMPONENT_PATH"); }
};

TEST(IBusRegistration, IBusReadsTheComponentAndItsExecLineBack) {
    testing::TemporaryFolder folder("ravo-register");
    const ComponentPath path((folder / "component").string() + ":/usr/share/ibus/component");
    // A path with a space, a quote and an ampersand must reach the exec line whole.
    const auto executable = folder / "Ravo's build & more" / "ravo";
    const auto registration = registerWithDesktop(ravoBundle(), executable, folder / "fallback");
    ASSERT_TRUE(registration.ok) << registration.report;
    EXPECT_EQ(registration.file, folder / "component" / "ravo.xml");
    IBusComponent* component = ibus_component_new_from_file(registration.file.c_str());
    ASSERT_NE(component, nullptr);
    EXPECT_STREQ(ibus_component_get_name(component), "com.vessmark.inputmethod.Ravo");
    EXPECT_STREQ(ibus_component_get_version(component), "1.2");
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(ibus_component_get_exec(component), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), executable.string());
    EXPECT_STREQ(argv[1], "--ibus");
    g_strfreev(argv);
    GList* engines = ibus_component_get_engines(component);
    ASSERT_EQ(g_list_length(engines), 1u);
    EXPECT_STREQ(ibus_engine_desc_get_name(IBUS_ENGINE_DESC(engines->data)), "ravo");
    g_list_free(engines);
    g_object_unref(component);
}

TEST(IBusRegistration, AnUnwritableComponentFolderSaysWhereTheFileMustGo) {
    testing::TemporaryFolder folder("ravo-register");
    // A folder below a plain file can never be made.
    std::ofstream(folder / "file") << "x";
    const ComponentPath path((folder / "file" / "component").string());
    const auto registration = registerWithDesktop(ravoBundle(), "/opt/ravo/ravo", folder / "fallback");
    EXPECT_FALSE(registration.ok);
    EXPECT_EQ(registration.file, folder / "fallback" / "ravo.xml");
    EXPECT_TRUE(std::filesystem::exists(registration.file));
    EXPECT_NE(registration.report.find("sudo install -m 644"), std::string::npos) << registration.report;
    EXPECT_NE(registration.report.find((folder / "file" / "component" / "ravo.xml").string()), std::string::npos)
        << registration.report;
}

}  // namespace
}  // namespace platform
