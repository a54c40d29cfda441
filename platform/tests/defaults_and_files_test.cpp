/*
 * Exercises file replacement, file mappings, the settings store and the notification center
 * against real files in a fresh folder per test. The file tests write through atomicWrite or
 * replaceFile, then check both the contents on disk and what an already open mapping still shows.
 * The settings test carries values from one object to another only through the file they share.
 * The notification test counts deliveries, and its observers last as long as their tokens.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/testing/mapping_flags.h"
#include "platform/testing/temporary_folder.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
// Member order matters: path is initialized from folder, so folder must be declared first. Its
// destructor removes everything the test wrote.
struct TempFolder {
    platform::testing::TemporaryFolder folder{"ravo-platform"};
    fs::path path = folder.path();
};
}  // namespace

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    TempFolder dir;
    // Neither "a" nor "b" exists yet, so the first write also has to create the parent folders.
    const fs::path file = dir.path / "a" / "b" / "x.txt";
    atomicWrite(file, "first version");
    atomicWrite(file, "second");
    EXPECT_EQ(readFile(file), "second");
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Files, AtomicWriteFailureThrowsAndKeepsTheOldFile) {
    TempFolder dir;
    const fs::path file = dir.path / "x.txt";
    atomicWrite(file, "kept");
    // Without write permission on the folder no new name can be created in it, while the file
    // inside stays readable.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root ignores permissions
        EXPECT_THROW(atomicWrite(file, "lost"), FileError);
    }
    // The folder needs write permission again before its destructor can delete what it holds.
    fs::permissions(dir.path, fs::perms::owner_all);
    EXPECT_EQ(readFile(file), "kept");
    EXPECT_THROW(atomicWrite(dir.path / "x.txt" / "below-a-file", "y"), FileError);
}

TEST(Files, MappedFileReadsWholeFile) {
    TempFolder dir;
    // The explicit length keeps the NUL inside the data; as a plain C string it would end after
    // four bytes.
    atomicWrite(dir.path / "m.bin", std::string("RVL1\0\1\2", 7));
    auto file = MappedFile::open(dir.path / "m.bin");
    EXPECT_TRUE(file.isMapped());
    ASSERT_EQ(file.size(), 7u);
    EXPECT_EQ(file.bytes(), std::string_view("RVL1\0\1\2", 7));
    MappedFile moved = std::move(file);
    EXPECT_EQ(moved.bytes().substr(0, 4), "RVL1");
    EXPECT_EQ(file.size(), 0u);

    atomicWrite(dir.path / "empty", "");
    // mmap refuses a length of zero, so an empty file is a case of its own and must open with size
    // 0, not throw.
    EXPECT_EQ(MappedFile::open(dir.path / "empty").size(), 0u);
    EXPECT_THROW(MappedFile::open(dir.path / "missing"), FileError);
    EXPECT_THROW(MappedFile::open(dir.path), FileError);
}

// A file read by lookups that jump across it is advised for random reads, so
// the kernel reads the pages a lookup touches and not the pages around them.
TEST(Files, AMappingForRandomLookupsIsAdvisedSo) {
    TempFolder dir;
    atomicWrite(dir.path / "m.bin", std::string(3 * 4096, 'x'));
    const struct {
        MappedFile::Access access;
        bool random;
    } cases[] = {{MappedFile::Access::random, true}, {MappedFile::Access::sequential, false}};
    for (const auto& c : cases) {
        // The mapping lives for one pass of the loop, so the flags read below belong to this
        // access mode and not to the previous one.
        const auto file = MappedFile::open(dir.path / "m.bin", c.access);
        ASSERT_TRUE(file.isMapped());
        const std::string flags = platform::testing::mappingFlags(dir.path / "m.bin");
        ASSERT_FALSE(flags.empty()) << "no mapping of the file";
        // mappingFlags keeps a space before the first flag and adds one after the last, so " rr "
        // matches at either end too.
        EXPECT_EQ(flags.find(" rr ") != std::string::npos, c.random) << flags;
        EXPECT_EQ(file.bytes(), std::string(3 * 4096, 'x'));
    }
}

TEST(Files, ReplacingAMappedFileKeepsTheMappingWhole) {
    platform::testing::TemporaryFolder dir;
    const auto table = dir / "table.bin";
    atomicWrite(table, std::string(64 * 1024, 'a'));
    auto mapped = MappedFile::open(table);
    ASSERT_TRUE(mapped.isMapped());
    // A shorter file put in place by rename: the mapping keeps the old inode.
    atomicWrite(dir / "table.bin.new", "b");
    replaceFile(dir / "table.bin.new", table);
    EXPECT_FALSE(std::filesystem::exists(dir / "table.bin.new"));
    EXPECT_EQ(mapped.size(), 64u * 1024);
    EXPECT_EQ(mapped.bytes().back(), 'a') << "reading past the new size would be SIGBUS after truncation";
    EXPECT_EQ(readFile(table), "b");
    // Overwriting through atomicWrite must spare the old mapping just as replaceFile did.
    atomicWrite(table, "c");
    EXPECT_EQ(mapped.bytes()[64 * 1024 - 1], 'a');
    EXPECT_THROW(replaceFile(dir / "missing", table), FileError);
    EXPECT_EQ(readFile(table), "c") << "a failed replacement leaves the destination";
}

TEST(Files, LocationsUnderOneRoot) {
    auto l = Locations::under("/tmp/r", "/res");
    EXPECT_EQ(l.applicationSupport, fs::path("/tmp/r/data"));
    EXPECT_EQ(l.configuration, fs::path("/tmp/r/config"));
    EXPECT_EQ(l.resources, fs::path("/res"));
}

TEST(UserDefaults, ValuesSurviveReopeningAndDamagedFilesStartEmpty) {
    TempFolder dir;
    {
        // The inner scope destroys the first object, so the values checked later can only have
        // come from the file.
        UserDefaults d("com.example", dir.path);
        d.set("Preferences", nlohmann::json{{"candidatesPerPage", 7}});
        d.set("flag", true);
        d.set("name", "x");
        d.remove("name");
    }
    UserDefaults d("com.example", dir.path);
    EXPECT_EQ((*d.value("Preferences"))["candidatesPerPage"], 7);
    EXPECT_EQ(d.boolean("flag"), true);
    EXPECT_EQ(d.string("flag"), std::nullopt);  // typed getters do not convert
    EXPECT_EQ(d.string("name"), std::nullopt);

    // The temporary stream closes at the end of this statement, so the damaged text is on disk
    // before reload reads it.
    std::ofstream(d.file()) << "{not json";
    d.reload();
    EXPECT_EQ(d.value("flag"), std::nullopt);
}

TEST(NotificationCenter, DeliversByNameAndSenderUntilTheTokenGoes) {
    NotificationCenter center;
    int a = 0, any = 0, other = 0;
    int senderA = 0, senderB = 0;
    auto tokenA = center.addObserver("RavoPreferencesDidChange", &senderA, [&](const Notification& n) {
        EXPECT_EQ(n.sender, &senderA);
        ++a;
    });
    auto tokenAny = center.addObserver("RavoPreferencesDidChange", nullptr, [&](const Notification&) { ++any; });
    auto tokenOther = center.addObserver("RavoLearnedStoreDidChange", nullptr, [&](const Notification&) { ++other; });
    center.post("RavoPreferencesDidChange", &senderA);
    // A null sender matches both posts while tokenA matches only senderA, hence 1 and 2 below.
    center.post("RavoPreferencesDidChange", &senderB);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(other, 0);
    tokenAny.reset();
    center.post("RavoPreferencesDidChange", &senderA);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(a, 2);
}
