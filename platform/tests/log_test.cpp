/*
 * Checks how a log message is built from its format and how entries are kept in memory. An
 * argument shows only where the format marks it public; otherwise "<private>" takes its place.
 * Loggers write to one store shared by the whole process, so the second test clears it first and
 * sets its capacity and stderr level again at the end.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Log, PublicArgumentsAreShownAndOthersRedacted) {
    struct Case {
        std::string format;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {"Chinese ready in %{public}s%{public}s", {"0.2 s", " (cold)"}, "Chinese ready in 0.2 s (cold)"},
        {"Word %s learned", {"secret"}, "Word <private> learned"},
        {"%{private}s and %{public}d", {"a", "3"}, "<private> and 3"},
        {"count %d", {"5"}, "count <private>"},
        {"100%% done", {}, "100% done"},
        {"missing %{public}s", {}, "missing "},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatLogMessage(c.format, c.args), c.expected) << c.format;
}

TEST(Log, KeepsRecentEntriesPerSubsystemInMemory) {
    auto& store = LogStore::shared();
    store.clear();
    // The level limits only what goes to stderr: the error and even the debug entry below must
    // still be stored.
    store.setStderrLevel(LogLevel::fault);
    Logger a("com.example.a", "input");
    Logger b("com.example.b", "app");
    a.error("Sync failed: %{public}s", "timeout");
    b.info("other %{public}d", 4);
    a.debug("Learning not saved: %{public}s", std::string("disk full"));
    auto entries = store.entries("com.example.a");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "Sync failed: timeout");
    EXPECT_EQ(entries[0].category, "input");
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[1].message, "Learning not saved: disk full");

    // With room for one entry, the newest pushes out the older ones.
    store.setCapacity(1);
    a.notice("last");
    entries = store.entries("com.example.a");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "last");
    store.setCapacity(2000);
    store.setStderrLevel(LogLevel::notice);
}
