// What a hostile or changing file does to the dictionary import and the sync
// folder: shared references in a binary property list, a file cut short while
// it is read, files past the byte limit, and device files that are no regular
// files or hold more rows than a store.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "dictionaries/dictionary_importer.h"
#include "dictionaries/dictionary_preview.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/sync_folder.h"
#include "dictionaries/tests/fixtures.h"
#include "dictionaries/tests/sync_fixture.h"
#include "platform/files.h"
#include "platform/property_list.h"
#include "platform/testing/mutation.h"
#include "platform/testing/property_lists.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using DictionaryImporter::Error;
using testing::importErrorOf;
using testing::writeFile;

// A text replacement whose phrase is an array of two references to an array
// of two references ... down to one string: half a kilobyte that libplist
// expands to four million values.
std::string sharedReferenceReplacements() {
    using platform::testing::binaryArray;
    std::vector<std::string> objects;
    const auto key = [](std::string_view k) { return std::string(1, static_cast<char>(0x50 | k.size())) + std::string(k); };
    // 0: [dict 1], 1: {shortcut: "x", phrase: 4...}, 2 "shortcut", 3 "phrase", 4.. the doubling arrays.
    objects.push_back(binaryArray({1}));
    std::string dict(1, static_cast<char>(0xD2));
    for (const std::uint32_t r : {2u, 3u, 4u, 5u})
        for (int i = 3; i >= 0; --i) dict += static_cast<char>((r >> (8 * i)) & 0xFF);
    objects.push_back(dict);
    objects.push_back(key("shortcut"));
    objects.push_back(key("phrase"));
    objects.push_back(key("x"));
    constexpr std::uint32_t levels = 21;
    for (std::uint32_t i = 0; i < levels; ++i) objects.push_back(binaryArray({6 + i, 6 + i}));
    objects.push_back(key("yy"));
    return platform::testing::binaryPropertyListOf(objects);
}

TEST(ImportReaders, SharedReferencesOfABinaryListCountEveryTimeTheyAreUsed) {
    const std::string shared = sharedReferenceReplacements();
    ASSERT_LT(shared.size(), 1024u);
    EXPECT_EQ(importErrorOf([&] { DictionaryImporter::readTextReplacements(shared); }), Error::tooLarge);
    // Dropped on the Dictionaries pane, the file goes through the preview.
    platform::testing::TemporaryFolder folder;
    const auto file = writeFile(folder / "Text Substitutions.plist", shared);
    EXPECT_EQ(importErrorOf([&] { DictionaryPreview::readAll({file}); }), Error::tooLarge);
    // A list nested past any list of replacements is no list of replacements.
    EXPECT_THROW(DictionaryImporter::readTextReplacements(platform::testing::nestedPropertyList(100'000)),
                 platform::PropertyListError);
    // So is one whose levels a comment after each opening tag seemed to close.
    std::string hidden = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200'000; ++i) hidden += "<array><!--</array>-->";
    for (int i = 0; i < 200'000; ++i) hidden += "</array>";
    hidden += "</plist>";
    const auto deep = writeFile(folder / "Deep.plist", hidden);
    EXPECT_THROW(DictionaryPreview::readAll({deep}), platform::PropertyListError);
}

TEST(ImportReaders, TheChosenFileIsCopiedNotMapped) {
    platform::testing::TemporaryFolder folder;
    const auto file = writeFile(folder / "words.txt", std::string(1 << 16, '#') + "\n你好\tnihao\n");
    const std::string bytes = DictionaryImporter::readContents(file);
    // The user's file cut short while it is read: a mapping would end the program with SIGBUS.
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    EXPECT_EQ(bytes.size(), (1u << 16) + 14);
    EXPECT_EQ(DictionaryImporter::readWordList(bytes).size(), 1u);
}

TEST(ImportReaders, FilesPastTheByteLimitOrNoRegularFilesAreRefused) {
    platform::testing::TemporaryFolder folder;
    // Skipped lines count towards no entry limit: the byte limit holds them.
    const auto comments = writeFile(folder / "words.txt", "你好\tnihao\n# and then nothing but comments\n");
    fs::resize_file(comments, DictionaryImporter::maximumFileBytes + 1);
    for (auto format : {std::optional<DictionaryFormat>(), std::optional(DictionaryFormat::wordList)})
        EXPECT_EQ(importErrorOf([&] { DictionaryImporter::read(comments, format); }), Error::tooLarge);
    EXPECT_EQ(importErrorOf([&] { DictionaryPreview::read(comments); }), Error::tooLarge);
    const auto cell = writeFile(folder / "big.scel", "");
    fs::resize_file(cell, DictionaryImporter::maximumFileBytes + 1);
    EXPECT_EQ(importErrorOf([&] { DictionaryPreview::read(cell); }), Error::tooLarge);
    // A pipe chosen as the file is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((folder / "pipe.scel").c_str(), 0600), 0);
    EXPECT_THROW(DictionaryPreview::read(folder / "pipe.scel"), platform::FileError);
    EXPECT_EQ(detectFormat(folder / "pipe.scel"), DictionaryFormat::sogouCell);
    ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(detectFormat(folder / "pipe.txt"), std::nullopt);
}

std::string deviceFile(std::size_t rows) {
    std::vector<LearnedWord> words;
    for (std::size_t i = 0; i < rows; ++i)
        words.push_back(LearnedWord::make(0, InputMode::english, "w" + std::to_string(i), "w" + std::to_string(i),
                                          LearnedWord::Kind::user, 1, false, Date{1}, Date{2}));
    return RavoDictionaryFile::encode(words, {});
}

using SyncFiles = testing::SyncTest;
using testing::Device;

TEST_F(SyncFiles, DeviceFilesThatAreNoRegularFilesOrPastTheLimitsAreUnreadable) {
    Device& a = device("a");
    platform::atomicWrite(shared() / "GOOD.ravodict", deviceFile(2));
    // A link to a device: /dev/zero would be read until memory ran out.
    fs::create_symlink("/dev/null", shared() / "NULL.ravodict");
    fs::create_directory(shared() / "FOLDER.ravodict");
    const auto huge = writeFile(shared() / "HUGE.ravodict", deviceFile(1));
    fs::resize_file(huge, SyncFolder::maximumFileBytes + 1);
    platform::atomicWrite(shared() / "ROWS.ravodict", deviceFile(SyncFolder::maximumRows + 1));
    // A pipe that another program writes once a reader opens it: read, it would stall the scan.
    ASSERT_EQ(::mkfifo((shared() / "PIPE.ravodict").c_str(), 0600), 0);
    // The reader may close the pipe before the writer is done.
    ::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> scanned{false};
    std::thread writer([&, word = deviceFile(1)] {
        while (!scanned) {
            const int fd = ::open((shared() / "PIPE.ravodict").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::yield();
                continue;
            }
            (void)::write(fd, word.data(), word.size());
            ::close(fd);
            return;
        }
    });
    // Every file counts as recent (the link's target is the device's, of any age).
    const auto snapshot = SyncFolder::scan(shared(), "SELF.ravodict", platform::TimePoint{});
    scanned = true;
    writer.join();
    ASSERT_EQ(snapshot.files.size(), 1u);
    EXPECT_EQ(snapshot.files[0].name, "GOOD.ravodict");
    ASSERT_TRUE(snapshot.files[0].contents) << "decoded on the scanning thread";
    EXPECT_EQ(snapshot.files[0].contents->words.size(), 2u);
    std::vector<std::string> unreadable = snapshot.unreadable;
    std::sort(unreadable.begin(), unreadable.end());
    EXPECT_EQ(unreadable, (std::vector<std::string>{"FOLDER.ravodict", "HUGE.ravodict", "NULL.ravodict",
                                                    "PIPE.ravodict", "ROWS.ravodict"}));
    // A whole run ends, merges the good file and reports the first unreadable one.
    run(a);
    EXPECT_TRUE(a.word("w1", "w1", InputMode::english));
    EXPECT_TRUE(a.sync->lastError());
}

TEST_F(SyncFiles, AFileAtTheRowLimitIsMerged) {
    Device& a = device("a");
    platform::atomicWrite(shared() / "FULL.ravodict", deviceFile(SyncFolder::maximumRows));
    const auto snapshot = SyncFolder::scan(shared(), "SELF.ravodict", std::chrono::system_clock::now() - std::chrono::hours(1));
    ASSERT_EQ(snapshot.files.size(), 1u);
    EXPECT_TRUE(snapshot.unreadable.empty());
    EXPECT_EQ(snapshot.files[0].contents->words.size(), SyncFolder::maximumRows);
}

TEST_F(SyncFiles, ReaderFuzzDeviceFilesScanAndMergeOrAreUnreadable) {
    Device& a = device("a");
    const std::string sample = RavoDictionaryFile::encode(
        std::vector{LearnedWord::make(0, InputMode::japanese, "かな", "仮名", LearnedWord::Kind::learned, 3, true,
                                      Date{100}, Date{200}),
                    LearnedWord::make(0, InputMode::chinese, "nihao", "你好", LearnedWord::Kind::user, 1, false,
                                      Date{1}, Date{2})},
        std::vector{WordDeletion{InputMode::english, "x", "x", LearnedWord::Kind::user, Date{5}}});
    SyncFolder folder(shared(), "A", a.store, {}, loop);
    platform::testing::fuzz({sample}, 200, 20261222, [&](const std::string& bytes, int round) {
        const std::string name = "D" + std::to_string(round % 7) + ".ravodict";
        platform::atomicWrite(shared() / name, bytes);
        const auto snapshot =
            SyncFolder::scan(shared(), "SELF.ravodict", std::chrono::system_clock::now() - std::chrono::hours(1));
        ASSERT_EQ(snapshot.files.size() + snapshot.unreadable.size(), std::min(round + 1, 7)) << round;
        folder.merge(snapshot, round % 2 == 0);
    });
}

}  // namespace
}  // namespace ravo
