/*
 * Checks that unpacking a zip archive writes the wanted entries below the destination, refuses
 * entries that would land elsewhere or make links, and stops at a size limit. The tests write an
 * archive into a temporary folder, extract it and then look at the files on disk. The fixture
 * fixes both paths, and its extractionFails helper writes, extracts and reports the outcome. What
 * an extraction wrote stays on disk, so tests that compare several archives clear the work folder
 * in between.
 */
#include "downloads/zip_archive.h"

#include <gtest/gtest.h>

#include "downloads/download.h"
#include "downloads/testing/loopback_server.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using testing::ZipEntry;

class ZipArchiveTest : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-zip"};
    fs::path archive() const { return folder / "a.zip"; }
    // Two levels down, and not created by the fixture. An entry that climbs one level out lands in
    // work, still inside the temporary folder, where a test can look for it.
    fs::path destination() const { return folder / "work/extracted"; }

    // True means a DownloadError, whose kind is checked as well; false means that the extraction
    // finished. Exceptions of other types pass through to the test.
    bool extractionFails(const std::vector<ZipEntry>& entries, std::uint64_t cap = ZipArchive::defaultMaximumSize) {
        testing::writeZip(archive(), entries);
        try {
            ZipArchive::extract(archive(), destination(), cap);
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), DownloadError::Case::extractionFailed);
            return true;
        }
        return false;
    }
};

TEST_F(ZipArchiveTest, UnpacksFilesAndFoldersIntoADestinationItCreates) {
    // There is no entry for cn_dicts/deeper/, so that folder has to be made from the path of the
    // file in it.
    testing::writeZip(archive(), {{"cn_dicts/", "", ZipEntry::Kind::folder},
                                  {"cn_dicts/base.dict.yaml", "# base\n"},
                                  {"cn_dicts/deeper/ext.dict.yaml", std::string(100000, 'e')},
                                  {"./README.md", "read me"}});
    ZipArchive::extract(archive(), destination());
    EXPECT_EQ(platform::readFile(destination() / "cn_dicts/base.dict.yaml"), "# base\n");
    EXPECT_EQ(platform::readFile(destination() / "cn_dicts/deeper/ext.dict.yaml"), std::string(100000, 'e'));
    EXPECT_EQ(platform::readFile(destination() / "README.md"), "read me");
}

// The deep case goes down two folders and up three, ending one level above the destination, so
// looking only for a leading ".." would miss it. In the last case the first entry makes dir a link
// and the second writes through it.
TEST_F(ZipArchiveTest, RefusesEntriesThatWouldLeaveTheDestinationOrLink) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        fs::path mustNotExist;
    } cases[] = {
        {"zip slip", {{"ok.txt", "fine"}, {"../escaped.txt", "gotcha"}}, folder / "work/escaped.txt"},
        {"deep zip slip", {{"a/b/../../../escaped.txt", "gotcha"}}, folder / "work/escaped.txt"},
        {"absolute path", {{(folder / "absolute.txt").string(), "gotcha"}}, folder / "absolute.txt"},
        {"symbolic link", {{"link", "", ZipEntry::Kind::symlink, "/etc/passwd"}}, destination() / "link"},
        {"link then write through it",
         {{"dir", "", ZipEntry::Kind::symlink, (folder / "outside").string()}, {"dir/file", "gotcha"}},
         folder / "outside/file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both slip cases look for the same path, so a leftover from one would spoil the next.
        fs::remove_all(folder / "work");
        EXPECT_TRUE(extractionFails(c.entries));
        // symlink_status looks at the link itself, so even a link to nothing would count as
        // existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.mustNotExist)));
    }
}

TEST_F(ZipArchiveTest, StopsAZipBombAtTheSizeCap) {
    const std::uint64_t cap = 1 << 20;
    // 64 MiB of zeros packs into a few dozen kilobytes.
    EXPECT_TRUE(extractionFails({{"bomb.bin", std::string(1 << 16, '\0'), ZipEntry::Kind::file, "", 1024}}, cap));
    // The packed file is smaller than the cap, so the limit has to count the bytes as they are
    // unpacked.
    EXPECT_LT(fs::file_size(archive()), 1u << 20);
    // The part written before the failure is expected to remain, since file_size throws for a
    // missing file.
    EXPECT_LE(fs::file_size(destination() / "bomb.bin"), cap);
    // The cap counts across entries too.
    fs::remove_all(folder / "work");
    // Each entry fits alone, but 600000 + 600000 = 1200000 is above 1048576; twice 500000 is below
    // it.
    EXPECT_TRUE(extractionFails({{"a", std::string(600000, 'a')}, {"b", std::string(600000, 'b')}}, cap));
    fs::remove_all(folder / "work");
    EXPECT_FALSE(extractionFails({{"a", std::string(500000, 'a')}, {"b", std::string(500000, 'b')}}, cap));
}

TEST_F(ZipArchiveTest, OnlyWantedEntriesAreWrittenAndCounted) {
    const std::uint64_t cap = 1 << 16;
    testing::writeZip(archive(), {{"cn_dicts/", "", ZipEntry::Kind::folder},
                                  {"cn_dicts/base.dict.yaml", "# base\n"},
                                  {"cn_dicts/huge.dict.yaml", std::string(1 << 16, 'h'), ZipEntry::Kind::file, "", 64},
                                  {"README.md", "read me"}});
    // The huge entry unpacks to 65536 * 64 bytes, or 4 MiB, against a cap of 64 KiB, so this can
    // only succeed if skipped entries are not counted.
    ZipArchive::extract(archive(), destination(), cap,
                        [](const fs::path& entry) { return entry == fs::path("cn_dicts/base.dict.yaml"); });
    EXPECT_EQ(platform::readFile(destination() / "cn_dicts/base.dict.yaml"), "# base\n");
    EXPECT_FALSE(fs::exists(destination() / "cn_dicts/huge.dict.yaml"));
    EXPECT_FALSE(fs::exists(destination() / "README.md"));
    // Unwanted entries that would leave the destination still fail the archive.
    testing::writeZip(archive(), {{"../escaped.txt", "gotcha"}});
    EXPECT_THROW(ZipArchive::extract(archive(), destination(), cap, [](const fs::path&) { return false; }), DownloadError);
}

TEST_F(ZipArchiveTest, AFileThatIsNoZipFailsAsExtraction) {
    platform::atomicWrite(archive(), "this is not an archive");
    EXPECT_THROW(ZipArchive::extract(archive(), destination()), DownloadError);
    // The destination exists although nothing was unpacked, so its presence is no sign of success.
    EXPECT_TRUE(fs::is_directory(destination()));
    EXPECT_THROW(ZipArchive::extract(folder / "missing.zip", destination()), DownloadError);
}

}  // namespace
}  // namespace ravo
