// Readers of files from outside: only regular files within a byte limit, copied
// and never mapped; temporaries a killed writer left; damaged files set aside;
// work a damaged file can crash, done by a helper process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/helper_process.h"
#include "platform/testing/temporary_folder.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// A process id that no process has any more.
pid_t endedProcess() {
    // The child exits at once and is then waited for. Without the wait it would stay a zombie, and
    // its id would still count as a process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutsideFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    testing::TemporaryFolder dir;
    atomicWrite(dir / "words.txt", "12345");
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4.
    EXPECT_EQ(readRegularFile(dir / "words.txt", 5), "12345");
    EXPECT_THROW(readRegularFile(dir / "words.txt", 4), FileTooLargeError);
    // A file past the limit is refused by its size, before a byte is read.
    { std::ofstream(dir / "huge.txt"); }
    // Grows the empty file to 1 TiB without writing the data. Reading it before checking the size
    // would run for a very long time.
    fs::resize_file(dir / "huge.txt", std::uintmax_t{1} << 40);
    EXPECT_THROW(readRegularFile(dir / "huge.txt", 1 << 20), FileTooLargeError);
    // A pipe with no writer, a link to a device and a folder fail at once.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "words.txt", dir / "link.txt");
    // Each would do harm if simply opened and read: the pipe would block, /dev/zero never ends,
    // and "." is the folder itself. The prefix reader reports this with an empty result where the
    // full reader throws.
    for (const char* name : {"pipe", "zero", "."}) {
        EXPECT_THROW(readRegularFile(dir / name, 1 << 20), FileError) << name;
        EXPECT_FALSE(readRegularFilePrefix(dir / name, 16)) << name;
    }
    EXPECT_EQ(readRegularFile(dir / "link.txt", 16), "12345") << "a link to a regular file is followed";
    EXPECT_THROW(readRegularFile(dir / "missing", 16), FileError);
    EXPECT_EQ(readRegularFileIfPresent(dir / "missing", 16), std::nullopt);

    // Unlike the full reader, this one cuts at the limit and says so. A file exactly as long as
    // the limit, as with 5 below, is not marked as cut.
    const auto prefix = readRegularFilePrefix(dir / "words.txt", 3);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->bytes, "123");
    EXPECT_TRUE(prefix->truncated);
    EXPECT_FALSE(readRegularFilePrefix(dir / "words.txt", 5)->truncated);
}

TEST(OutsideFiles, WhatWasReadStaysWholeWhenTheFileShrinks) {
    testing::TemporaryFolder dir;
    atomicWrite(dir / "table.txt", std::string(1 << 16, 'x'));
    const std::string bytes = readRegularFile(dir / "table.txt", 1 << 20);
    ::truncate((dir / "table.txt").c_str(), 0);
    EXPECT_EQ(bytes.size(), 1u << 16);
    EXPECT_EQ(bytes.back(), 'x') << "a mapped file cut short would raise SIGBUS here";
}

TEST(AtomicWrite, TemporariesAKilledWriterLeftGoWithTheNextWrite) {
    testing::TemporaryFolder dir;
    const fs::path file = dir / "settings.json";
    // Three kinds of writer: one that has ended, the parent, which is still running, and this
    // process itself.
    const std::string dead = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    // Temporaries come in two forms, "name.tmp-pid-number" and a hidden one with a leading dot and
    // ".tmp" at the end. Those of the ended process must go in both forms, and so must this
    // process's own "-99". The last three only look similar: one has no process id, one belongs to
    // another file, and one has a further ending.
    for (const std::string& name : std::vector<std::string>{
             "settings.json.tmp-" + dead + "-17", "." + std::string("settings.json.tmp-") + dead + "-3.tmp",
          "settings.json.tmp-" + own + "-99", "settings.json.tmp-" + alive + "-5", "settings.json.tmp-" + alive + "-6",
          std::string("settings.json.tmp-notes"), "other.json.tmp-" + dead + "-1", "settings.json.tmp-" + dead + "-1.bak"})
        atomicWrite(dir / name, "left over");
    // A live writer's temporary goes only once it is a day old.
    fs::last_write_time(dir / ("settings.json.tmp-" + alive + "-6"),
                        fs::file_time_type::clock::now() - std::chrono::hours(25));
    // The write that does the clearing. Only names made for settings.json are its concern, so
    // other.json's leftover stays although its writer has ended.
    atomicWrite(file, "{}");
    // Sorted as namesIn sorts: where the pids fall depends on their digits.
    std::vector<std::string> kept{"other.json.tmp-" + dead + "-1", "settings.json",
                                  "settings.json.tmp-" + alive + "-5", "settings.json.tmp-" + dead + "-1.bak",
                                  "settings.json.tmp-notes"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(dir.path()), kept);
    EXPECT_EQ(readFile(file), "{}");
}

TEST(AtomicWrite, AWriterKilledMidWriteLeavesNothingAfterTheNextWrite) {
    testing::TemporaryFolder dir;
    const fs::path file = dir / "Sync" / "A.ravodict";
    fs::create_directories(file.parent_path());
    // The flag is true in rounds 0, 2 and 4 and false in 1 and 3, so both forms of temporary are
    // left behind.
    for (int round = 0; round < 5; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // The temporary is open and half written when the process dies.
            const fs::path temporary = temporaryPath(file, round % 2 == 0);
            std::ofstream(temporary) << "half";
            ::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char c;
        // Waits for the child's byte, which it sends only after writing the temporary. Killing it
        // sooner could leave no file to clear.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // Each child leaves a file under a name of its own, so five rounds leave five. The target
    // itself has never been written.
    EXPECT_EQ(namesIn(file.parent_path()).size(), 5u);
    // One write clears both forms, though it uses only the hidden one itself.
    atomicWriteWith(file, "words\n", {.createFolders = false, .hiddenTemporary = true});
    EXPECT_EQ(namesIn(file.parent_path()), (std::vector<std::string>{"A.ravodict"}));
}

TEST(Files, ADamagedFileIsSetAsideUnderATimedName) {
    testing::TemporaryFolder dir;
    // A fixed time makes the name predictable. It is written in UTC and without colons, so
    // 04:26:40 becomes 042640.
    const auto when = std::chrono::system_clock::from_time_t(1'798'000'000);  // 2026-12-23T04:26:40Z
    atomicWrite(dir / "model.gguf", "first");
    EXPECT_EQ(setAside(dir / "model.gguf", when), dir / "model.gguf.damaged-2026-12-23T042640");
    atomicWrite(dir / "model.gguf", "second");
    // The same second gives the same name, so "-2" is added and the copy set aside first is kept.
    EXPECT_EQ(setAside(dir / "model.gguf", when), dir / "model.gguf.damaged-2026-12-23T042640-2");
    EXPECT_EQ(readFile(dir / "model.gguf.damaged-2026-12-23T042640"), "first");
    EXPECT_FALSE(fs::exists(dir / "model.gguf"));
    // The file has been moved away by now, so there is nothing left to set aside.
    EXPECT_THROW(setAside(dir / "model.gguf", when), FileError);
}

TEST(HelperProcess, ACrashEndsOnlyTheHelper) {
    using Outcome = HelperResult::Outcome;
    // The output limit is 1,024 bytes unless a call gives another. The long timeout keeps a slow
    // machine from turning a result into `unknown`.
    const auto run = [](const std::string& script, std::size_t limit = 1 << 10) {
        return runHelper("/bin/sh", {"-c", script}, std::chrono::seconds(60), limit);
    };
    // Only standard output is collected: what the helper writes to stderr must not end up among
    // the keys.
    const auto fine = run("printf keys; echo noise >&2");
    EXPECT_EQ(fine.outcome, Outcome::passed);
    EXPECT_EQ(fine.output, "keys");
    // $$ is the shell's own process id, so the helper itself dies of SIGABRT, which is signal 6.
    const auto aborted = run("kill -ABRT $$");
    EXPECT_EQ(aborted.outcome, Outcome::failed);
    EXPECT_EQ(aborted.reason.rfind("ended by signal 6", 0), 0u) << aborted.reason;
    // An ordinary exit with a status other than 0 is a failure too, and the status is passed on to
    // the caller.
    const auto refused = run("exit 11");
    EXPECT_EQ(refused.outcome, Outcome::failed);
    EXPECT_EQ(refused.status, 11);
    EXPECT_EQ(run("head -c 4096 /dev/zero").outcome, Outcome::failed) << "more output than the limit";
    // The helper's input is at its end from the start, so `read` returns at once with an empty
    // line instead of waiting for the timeout.
    EXPECT_EQ(run("read line; printf \"$line\"").output, "") << "no input to wait for";
    // Running out of time, like a helper that cannot be started below, is `unknown` and not
    // `failed`: neither says anything about the work it was given.
    EXPECT_EQ(runHelper("/bin/sh", {"-c", "sleep 30"}, std::chrono::milliseconds(50), 16).outcome, Outcome::unknown);
    EXPECT_EQ(runHelper("/nonexistent/helper", {}, std::chrono::seconds(1), 16).outcome, Outcome::unknown);
}

}  // namespace
}  // namespace platform
