// Damaged settings files, extreme durations, and a short fuzz of the settings reader.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/language_model/scripted_language_models.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"
#include "platform/user_defaults.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
std::string nested(std::size_t depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Runs `check` in a child process: true when it returned true there; false
// when it returned false, crashed, or was still at it after a minute or past
// a gigabyte of memory.
bool returnsTrueInAChild(const std::function<bool()>& check) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        bool passed = false;
        try {
            passed = check();
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
        }
        ::_exit(passed ? 0 : 1);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto residentKiB = [child] {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
        return 0L;
    };
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        const bool late = std::chrono::steady_clock::now() > giveUp;
        if (late || residentKiB() > 1024 * 1024) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            std::cerr << (late ? "still reading after a minute\n" : "past a gigabyte\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names beside `file` that start with its name and ".damaged-".
std::vector<fs::path> setAsideCopies(const fs::path& file) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-"))
            copies.push_back(entry.path());
    return copies;
}
}  // namespace

TEST(SettingsFile, ANestingFarDeeperThanAnyWrittenIsDamageAndIsNeverWrittenBack) {
    platform::testing::TemporaryFolder folder;
    const fs::path file = folder / "com.example.json";
    // 90,000 deep once overflowed the stack as the file was written back at start-up.
    const std::string deep = "{\"Preferences\": \"{}\", \"other\": " + nested(90'000) + "}";
    atomicWrite(file, deep);
    UserDefaults defaults("com.example", folder.path());
    EXPECT_EQ(defaults.value("other"), std::nullopt);
    EXPECT_EQ(defaults.value("Preferences"), std::nullopt);  // damaged as a whole, like any unreadable file
    defaults.set("flag", true);
    EXPECT_LT(fs::file_size(file), 64u);

    // Within the bound the value is kept and written back at its own size.
    const std::string deepButReadable = "{\"other\": " + nested(maximumJSONDepth - 2) + "}";
    atomicWrite(file, deepButReadable);
    defaults.reload();
    ASSERT_TRUE(defaults.value("other").has_value());
    defaults.set("flag", true);
    EXPECT_LE(fs::file_size(file), deepButReadable.size() + 16);
    defaults.reload();
    EXPECT_EQ(defaults.value("other"), nlohmann::json::parse(nested(maximumJSONDepth - 2)));
}

// What stands in the settings file's place is read without blocking and
// within a byte limit: anything but a regular file of sound size is damage,
// moved aside, and the program goes on with its defaults.
TEST(SettingsFile, APipeADeviceOrAHugeFileIsDamageSetAsideAtOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> asideIsIt;
    } cases[] = {
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         [](const fs::path& aside) { return fs::is_fifo(aside); }},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         [](const fs::path& aside) { return fs::read_symlink(aside) == "/dev/zero"; }},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); },
         [](const fs::path& aside) { return fs::is_directory(aside); }},
        {"a file past the limit",
         [](const fs::path& file) {
             atomicWrite(file, "{}");
             fs::resize_file(file, UserDefaults::maximumFileBytes + 1);
         },
         [](const fs::path& aside) { return fs::file_size(aside) == UserDefaults::maximumFileBytes + 1; }},
    };
    for (const auto& c : cases) {
        platform::testing::TemporaryFolder folder;
        const fs::path file = folder / "com.example.json";
        c.make(file);
        // In a child, so a reader that blocks or grows without end fails the test instead of ending it.
        const bool setAside = returnsTrueInAChild([&] {
            LogStore::shared().clear();
            UserDefaults defaults("com.example", folder.path());
            const auto copies = setAsideCopies(file);
            bool logged = false;
            for (const auto& entry : LogStore::shared().entries("com.vessmark.inputmethod.Ravo"))
                logged = logged || entry.message.find("damaged") != std::string::npos;
            defaults.set("flag", true);
            const bool sound = fs::is_regular_file(file) && UserDefaults("com.example", folder.path()).boolean("flag");
            if (copies.size() != 1 || !c.asideIsIt(copies[0]) || !logged || !sound) {
                std::cerr << c.name << ": " << copies.size() << " set aside, logged " << logged << ", sound " << sound
                          << "\n";
                return false;
            }
            return true;
        });
        EXPECT_TRUE(setAside) << c.name;
        if (!setAside) continue;  // what blocked the child would block this process
        // A look at the file again finds nothing more to set aside.
        UserDefaults again("com.example", folder.path());
        EXPECT_EQ(setAsideCopies(file).size(), 1u) << c.name;
        EXPECT_EQ(again.boolean("flag"), true) << c.name;
    }
}

TEST(SettingsFile, TheDepthBoundCountsArraysAndObjectsAlike) {
    struct Case {
        std::string text;
        bool readable;
    } cases[] = {
        {nested(3), true},
        {nested(maximumJSONDepth), true},
        {nested(maximumJSONDepth + 1), false},
        {std::string(maximumJSONDepth + 1, '['), false},  // unclosed and too deep
        {"{\"a\":" + nested(maximumJSONDepth - 1) + "}", true},
        {"{\"a\":" + nested(maximumJSONDepth) + "}", false},
        {"\"" + std::string(1000, '[') + "\"", true},  // brackets inside a string are text
        {"{\"a\": [1, 2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!parseJSON(c.text).is_discarded(), c.readable) << c.text.substr(0, 40);
}

TEST(Durations, SecondsSaturateInsteadOfOverflowing) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        Duration expected;
    } cases[] = {
        {0.45, std::chrono::milliseconds(450)},
        {-2, -std::chrono::seconds(2)},
        {inf, Duration::max()},
        {-inf, Duration::min()},
        {1e300, Duration::max()},
        {-1e300, Duration::min()},
        {9.3e9, Duration::max()},  // just past what nanoseconds hold
        {std::numeric_limits<double>::quiet_NaN(), Duration::zero()},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds(c.seconds), c.expected) << c.seconds;
    EXPECT_GT(seconds(9.2e9), Duration::zero());
}

TEST(Durations, TimersAndAdvancesFarInTheFutureStayAtTheEndOfTime) {
    ManualClock clock;
    MainLoop loop(clock);
    bool fired = false;
    loop.postAfter(seconds(1e300), [&] { fired = true; });
    EXPECT_EQ(saturatingAdd(clock.now(), Duration::max()), TimePoint::max());
    EXPECT_EQ(saturatingAdd(TimePoint::min() + std::chrono::seconds(1), Duration::min()), TimePoint::min());
    loop.advance(std::chrono::hours(24));
    EXPECT_FALSE(fired);
    loop.advance(seconds(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(fired);
}

TEST(ReaderFuzz, SettingsFilesReadAsValuesOrAsDamage) {
    platform::testing::TemporaryFolder folder;
    const std::vector<std::string> samples = {
        "{\"Preferences\":\"{\\\"candidatesPerPage\\\":7,\\\"enabledModes\\\":[\\\"chinese\\\"]}\","
        "\"ModesByApp\":{\"com.example.a\":\"english\"},\"n\":1.5,\"flag\":true}",
        "{\"list\":[[1,2],{\"a\":null}],\"s\":\"\\u00e9\\n\"}",
    };
    UserDefaults defaults("com.example", folder.path());
    platform::testing::fuzz(samples, 300, 16, [&](const std::string& bytes, int round) {
        atomicWrite(defaults.file(), bytes);
        defaults.reload();
        defaults.string("Preferences");
        defaults.integer("n");
        defaults.number("n");
        defaults.set("flag", round % 2 == 0);
        EXPECT_EQ(defaults.boolean("flag"), round % 2 == 0);
        EXPECT_LE(fs::file_size(defaults.file()), 3 * bytes.size() + 32);  // numbers may be respelled longer
    });
}

// Every writer of a mapped file replaces it by rename: a file cut short under
// its mapping would kill the reader with SIGBUS on the next touch.
TEST(Files, ReplacingAMappedFileLeavesTheMappingWhole) {
    platform::testing::TemporaryFolder folder;
    const std::string old(64 * 1024, 'o');
    atomicWrite(folder / "model.lm", old);
    const MappedFile mapped = MappedFile::open(folder / "model.lm");
    ASSERT_TRUE(mapped.isMapped());
    atomicWrite(folder / "model.lm", "short");
    EXPECT_EQ(mapped.bytes(), old);
    EXPECT_EQ(readFile(folder / "model.lm"), "short");
}

// The scripted language models' rule file, as the probe and the tests read it.
TEST(ReaderFuzz, LanguageModelScriptsLoadOrAreRefused) {
    platform::testing::TemporaryFolder folder;
    const std::vector<std::string> samples = {
        R"({"supported": true, "models": {"system": {"available": true}, "privateCloudCompute": {"available": false,)"
        R"( "reason": "deviceNotEligible"}}, "entitlements": {"a": true}, "rules": [{"model": "system", "prefix": "T",)"
        R"( "content": {"texts": ["x", "y"]}, "delay": 0.5}, {"prompt": "E", "error": "GenerationError", "message": "m"}]})",
        R"({"models": {"system": {"available": true}}, "rules": [{"content": "plain", "delay": 1e300}]})",
    };
    const GenerationSchema schema{std::nullopt, {{"texts", "Results.", GenerationSchema::Type::textList, {}}}};
    platform::testing::fuzz(samples, 300, 17, [&](const std::string& bytes, int) {
        atomicWrite(folder / "script.json", bytes);
        try {
            ManualClock clock;
            MainLoop loop(clock);
            ScriptedLanguageModels models(loop, ScriptedLanguageModels::Script::load(folder / "script.json"));
            const CancellationToken never(std::make_shared<std::atomic<bool>>(false));
            for (const char* prompt : {"T1", "E", "other"}) {
                models.systemModel()->makeSession("Be brief.")->respond(prompt, schema, true, {}, never,
                                                                         [](LanguageModelOutcome<GeneratedContent>) {});
                models.makePrivateCloudModel()->makeSession("")->respond(prompt, {}, never,
                                                                          [](LanguageModelOutcome<std::string>) {});
            }
            loop.advance(seconds(2));
        } catch (const LanguageModelError&) {
        }
    });
}
