/*
 * Checks two kinds of stored state: the input mode remembered for an application in a defaults
 * file, and the input sources entered in a registry file. Both run against files in a temporary
 * folder, and some cases rewrite a file directly, as an outside change would, before calling the
 * code again. The registration cases share a fixture whose bundle declares a source that cannot be
 * selected ahead of one that can.
 */
#include <gtest/gtest.h>

#include "frontend/defaults_mode_memory.h"
#include "frontend/input_menu.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

TEST(DefaultsModeMemory, ReadsTheStoredMapOnlyWhenEveryValueIsText) {
    platform::testing::TemporaryFolder folder;
    {
        platform::UserDefaults defaults("ravo", folder.path());
        defaults.set("ModesByApp", {{"a", "japanese"}, {"b", "klingon"}});
        DefaultsModeMemory memory(defaults);
        EXPECT_EQ(memory.mode("a"), InputMode::japanese);
        // An unknown mode name voids its own entry alone; "a" beside it still reads.
        EXPECT_EQ(memory.mode("b"), std::nullopt);
        EXPECT_EQ(memory.mode("c"), std::nullopt);
    }
    platform::UserDefaults defaults("ravo", folder.path());
    // A value that is not text voids the whole map, so even the valid entry for "a" is not found.
    defaults.set("ModesByApp", {{"a", "japanese"}, {"b", 3}});
    DefaultsModeMemory memory(defaults);
    EXPECT_EQ(memory.mode("a"), std::nullopt);
    memory.remember(InputMode::english, "c");
    // The rejected map is replaced, not merged: "a" and "b" are gone after the write.
    EXPECT_EQ(defaults.value("ModesByApp"), (nlohmann::json{{"c", "english"}}));
    // The same mode again writes nothing: a changed file shows a write.
    platform::atomicWrite(defaults.file(), "{}");
    memory.remember(InputMode::english, "c");
    EXPECT_EQ(platform::readFile(defaults.file()), "{}");
    memory.remember(InputMode::chinese, "c");
    // A second object over the same folder shows that the changed mode was stored outside
    // `defaults`.
    platform::UserDefaults reread("ravo", folder.path());
    EXPECT_EQ(reread.value("ModesByApp"), (nlohmann::json{{"c", "chinese"}}));
}

class Registration : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder;
    platform::InputSourceRegistry registry{folder / "input-sources.json"};
    platform::Bundle bundle;
    void SetUp() override {
        bundle.path = "/opt/ravo/bin/ravo";
        bundle.info = {{"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"},
                       {"InputSources",
                        {{{"identifier", "com.vessmark.inputmethod.Ravo.menu"}, {"selectCapable", false}},
                         {{"identifier", "com.vessmark.inputmethod.Ravo"}, {"selectCapable", true}}}}};
    }
    // Needs a registry that can be listed, since the result is dereferenced unchecked. Without a
    // selected source the answer is nullopt.
    std::optional<std::string> selected() const {
        const auto all = registry.list();
        for (const auto& s : *all)
            if (s.isSelected) return s.identifier;
        return std::nullopt;
    }
};

TEST_F(Registration, AFirstInstallationEnablesAllAndSelectsTheFirstSelectCapable) {
    EXPECT_TRUE(registerInputSources(registry, bundle));
    const auto own = ownInputSources(registry, bundle);
    ASSERT_EQ(own.size(), 2u);
    for (const auto& s : own) EXPECT_TRUE(s.isEnabled);
    // The menu source is declared first but has selectCapable false, so the selection falls to the
    // second.
    EXPECT_EQ(selected(), "com.vessmark.inputmethod.Ravo");
}

TEST_F(Registration, RegisteringAgainEnablesButSelectsNothing) {
    ASSERT_TRUE(registerInputSources(registry, bundle));
    // The user picked another source meanwhile.
    auto all = nlohmann::json::parse(platform::readFile(registry.file()));
    all.push_back({{"identifier", "other"}, {"bundleIdentifier", "org.other"}, {"enabled", true}});
    platform::atomicWrite(registry.file(), all.dump());
    ASSERT_EQ(registry.select("other"), platform::InputSourceRegistry::ok);
    EXPECT_TRUE(registerInputSources(registry, bundle));
    // The bundle's own sources were enabled again, yet the selection stays with the other bundle's
    // source.
    EXPECT_EQ(selected(), "other");
}

TEST_F(Registration, FailuresAnswerFalse) {
    // A bundle without an identifier cannot be registered.
    bundle.info.erase("CFBundleIdentifier");
    EXPECT_FALSE(registerInputSources(registry, bundle));
    EXPECT_TRUE(ownInputSources(registry, bundle).empty());
    // An unreadable registry file.
    SetUp();
    platform::atomicWrite(registry.file(), "not json");
    EXPECT_FALSE(registerInputSources(registry, bundle));
    // A bundle that declares no sources enables none.
    platform::atomicWrite(registry.file(), "[]");
    // The registry is a valid empty array again, so the false answer comes from the empty source
    // list and not from the file.
    bundle.info["InputSources"] = nlohmann::json::array();
    EXPECT_FALSE(registerInputSources(registry, bundle));
}

}  // namespace
}  // namespace ravo
