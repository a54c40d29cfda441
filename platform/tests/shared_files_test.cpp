// Files two processes of the program share: settings that each process
// changes by key without writing back what the other changed, and a monitor
// that tells a loop when such a file changes.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/file_monitor.h"
#include "platform/files.h"
#include "platform/testing/recycled_stamp.h"
#include "platform/testing/temporary_folder.h"
#include "platform/user_defaults.h"

namespace platform {
namespace {

TEST(SharedDefaults, EachWriterChangesOnlyItsOwnKey) {
    testing::TemporaryFolder folder{"ravo-shared"};
    UserDefaults engine("com.example", folder.path());
    UserDefaults window("com.example", folder.path());  // another process, read before the engine wrote
    engine.set("ModesByApp", nlohmann::json{{"kitty", "english"}});
    window.set("Preferences", "{\"candidatesPerPage\":9}");
    // The window's write kept the engine's key.
    UserDefaults reread("com.example", folder.path());
    EXPECT_EQ(reread.value("ModesByApp"), (nlohmann::json{{"kitty", "english"}}));
    EXPECT_EQ(reread.string("Preferences"), "{\"candidatesPerPage\":9}");
    // The engine sees the window's value once it looks again, and only then.
    EXPECT_EQ(engine.string("Preferences"), std::nullopt);
    EXPECT_TRUE(engine.reloadIfChanged());
    EXPECT_EQ(engine.string("Preferences"), "{\"candidatesPerPage\":9}");
    EXPECT_FALSE(engine.reloadIfChanged());
    // Its own writes never count as another's.
    engine.set("flag", true);
    EXPECT_FALSE(engine.reloadIfChanged());
    // A removal by one is not undone by the other's next write.
    window.remove("ModesByApp");
    engine.set("other", 1);
    EXPECT_EQ(UserDefaults("com.example", folder.path()).value("ModesByApp"), std::nullopt);
    // A damaged file: the writer keeps what it holds and adds its change.
    std::ofstream(engine.file()) << "{damaged";
    engine.set("after", 2);
    UserDefaults repaired("com.example", folder.path());
    EXPECT_EQ(repaired.integer("after"), 2);
    EXPECT_EQ(repaired.boolean("flag"), true);
}

// Two writers taking turns faster than the file system's clock ticks, each
// replacement reusing the inode the last one freed: the file's inode, size and
// time are the same every time, yet each writer takes up the other's change,
// on reading again and on writing its own.
TEST(SharedDefaults, AReplacementWithTheLastOnesInodeSizeAndTimeIsStillAChange) {
    testing::TemporaryFolder folder{"ravo-shared"};
    atomicWrite(folder / "com.example.json", "{\"a\":0,\"b\":0}\n");  // as the writers write it
    UserDefaults one("com.example", folder.path());
    UserDefaults two("com.example", folder.path());  // another process
    testing::RecycledStamp recycle(one.file());
    for (int i = 1; i <= 9; ++i) {
        one.set("a", i);
        recycle();
        ASSERT_TRUE(recycle.looksKept());
        two.set("b", i);  // without a look first
        recycle();
        EXPECT_EQ(two.integer("a"), i);
        EXPECT_TRUE(one.reloadIfChanged()) << i;
        EXPECT_EQ(one.integer("b"), i);
        EXPECT_FALSE(one.reloadIfChanged());
    }
    UserDefaults reread("com.example", folder.path());
    EXPECT_EQ(reread.integer("a"), 9);
    EXPECT_EQ(reread.integer("b"), 9);
}

// Processes writing at the same time, each its own keys: every key of every
// process is in the file at the end, which is always whole JSON.
TEST(SharedDefaults, ConcurrentProcessesLoseNoKey) {
    testing::TemporaryFolder folder{"ravo-shared"};
    constexpr int processes = 4, writes = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            UserDefaults own("com.example", folder.path());
            for (int i = 0; i < writes; ++i) own.set("p" + std::to_string(p) + "-" + std::to_string(i), i);
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    UserDefaults all("com.example", folder.path());
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ(all.integer("p" + std::to_string(p) + "-" + std::to_string(i)), i) << p << " " << i;
}

class Monitored : public ::testing::Test {
protected:
    // Runs the loop until the monitor has called, or gives up after a long while.
    bool changedSoon() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (calls == seen && std::chrono::steady_clock::now() < giveUp) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const bool changed = calls != seen;
        seen = calls;
        return changed;
    }
    // Lets late reports of earlier changes arrive, and counts them as seen.
    void settle() {
        for (int i = 0; i < 100; ++i) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seen = calls;
    }
    testing::TemporaryFolder folder{"ravo-monitor"};
    MainLoop loop;
    int calls = 0, seen = 0;
};

TEST_F(Monitored, ReplacementsWritesAndRemovalsAreTold) {
    const auto settings = folder / "config" / "settings.json";
    const auto store = folder / "data" / "store.sqlite-wal";
    FileMonitor monitor(loop, {settings, store}, [this] { ++calls; });
    EXPECT_TRUE(monitor.isWatching());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data"));  // the folders are made
    atomicWrite(settings, "{}");  // created by a rename
    EXPECT_TRUE(changedSoon());
    atomicWrite(settings, "{\"a\":1}");  // replaced by a rename
    EXPECT_TRUE(changedSoon());
    std::ofstream(store, std::ios::app) << "page";  // written in place
    EXPECT_TRUE(changedSoon());
    std::filesystem::remove(settings);
    EXPECT_TRUE(changedSoon());
    // A file beside them is none of the monitor's business.
    settle();
    atomicWrite(folder / "config" / "other.json", "{}");
    settle();
    EXPECT_EQ(calls, seen);
    atomicWrite(settings, "{}");
    EXPECT_TRUE(changedSoon());
}

TEST_F(Monitored, NothingIsToldOnceTheMonitorIsGone) {
    const auto settings = folder / "settings.json";
    {
        FileMonitor monitor(loop, {settings}, [this] { ++calls; });
        atomicWrite(settings, "{}");
        // Gone before the loop ran what it posted.
    }
    for (int i = 0; i < 50; ++i) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    atomicWrite(settings, "{\"a\":1}");
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform
