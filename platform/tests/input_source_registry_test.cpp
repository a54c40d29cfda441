// The input-source list as a damaged file leaves it: "--register" reads it and
// rewrites it, and must neither crash nor let it grow. A list it cannot read
// fails the registration and is left for a look.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/input_method/input_source_registry.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// The bundle that the tests below register. It declares two sources: one that can be selected and
// a ".menu" one that cannot. The identifiers are spelled out again in the tests, so change them
// together.
const nlohmann::json bundleInfo = {
    {"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"},
    {"InputSources",
     {{{"identifier", "com.vessmark.inputmethod.Ravo.menu"}, {"selectCapable", false}},
      {{"identifier", "com.vessmark.inputmethod.Ravo"}, {"selectCapable", true}}}}};

// nested(3) gives "[[[]]]": well-formed JSON at any depth above zero, so a refusal is down to the
// depth and not to a syntax error.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(InputSourceRegistry, DamagedListsNeitherCrashNorGrow) {
    struct Case {
        const char* name;
        std::string bytes;
        bool damaged;  // refused and left as it is; else read and registered
    };
    // Two cases cut off the closing brace with substr and add a field "x" before closing it again,
    // so the junk sits inside an otherwise good source. They differ only in depth, 4 against 200
    // levels, and the deeper one is still under 1 KB, so size is not what gets it refused.
    const std::string other = R"({"identifier":"org.other","bundleIdentifier":"org.other","enabled":true})";
    const Case cases[] = {
        // A field of another type reads as missing; the source itself stays.
        {"wrong types", R"([{"identifier":"org.other","enabled":"yes","selected":7,"bundlePath":[1]}])", false},
        {"wrong types on our own source",
         R"([{"identifier":"com.vessmark.inputmethod.Ravo","enabled":{"a":1},"selectCapable":"no"}])", false},
        {"junk inside a source", "[" + other.substr(0, other.size() - 1) + ",\"x\":" + nested(4) + "}]", false},
        {"deep junk inside a source", "[" + other.substr(0, other.size() - 1) + ",\"x\":" + nested(200) + "}]", true},
        {"20,000 levels", nested(20'000), true},
        {"100,000 levels", "[" + other + "," + nested(100'000) + "]", true},
        {"not JSON", "{\"identifier\":", true},
        {"an object, not a list", "{}", true},
        {"a source without identifier", R"([{"enabled":true}])", true},
    };
    for (const Case& c : cases) {
        testing::TemporaryFolder folder;
        const fs::path file = folder / "input-sources.json";
        atomicWrite(file, c.bytes);
        InputSourceRegistry registry(file);
        // The file is compared last, after all three calls, so it also shows that neither listing
        // nor enabling rewrote what registration refused.
        if (c.damaged) {
            EXPECT_EQ(registry.registerBundle("/opt/ravo/bin/ravo", bundleInfo), InputSourceRegistry::ioErr) << c.name;
            EXPECT_EQ(registry.list(), std::nullopt) << c.name;
            EXPECT_EQ(registry.enable("com.vessmark.inputmethod.Ravo"), InputSourceRegistry::ioErr) << c.name;
            EXPECT_EQ(readFile(file), c.bytes) << c.name;
            continue;
        }
        ASSERT_EQ(registry.registerBundle("/opt/ravo/bin/ravo", bundleInfo), InputSourceRegistry::ok) << c.name;
        // The inputs that are read are around a hundred bytes long, so 1024 leaves room for them
        // and our two sources, but not for junk that multiplies on rewriting.
        EXPECT_LT(fs::file_size(file), 1024u) << c.name;
        // This copy is taken before anything is enabled. The loop looks only for identifiers in
        // it, so it need not be read again.
        const auto sources = registry.list();
        ASSERT_TRUE(sources) << c.name;
        for (const char* id : {"com.vessmark.inputmethod.Ravo", "com.vessmark.inputmethod.Ravo.menu"}) {
            EXPECT_EQ(registry.enable(id), InputSourceRegistry::ok) << c.name;
            EXPECT_TRUE(std::any_of(sources->begin(), sources->end(), [&](const auto& s) { return s.identifier == id; }))
                << c.name;
        }
        // Selecting comes after enabling. In the second case the old entry said
        // "selectCapable":"no", and the source must still be selectable once the bundle is
        // registered over it.
        EXPECT_EQ(registry.select("com.vessmark.inputmethod.Ravo"), InputSourceRegistry::ok) << c.name;
    }
}

TEST(InputSourceRegistry, APipeOrAHugeFileInItsPlaceIsRefusedUnread) {
    testing::TemporaryFolder folder;
    const fs::path file = folder / "input-sources.json";
    // Opening a pipe that has no writer blocks a plain reader, so a registry that simply opened
    // the file would hang here instead of failing.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    InputSourceRegistry registry(file);
    EXPECT_EQ(registry.list(), std::nullopt);
    EXPECT_EQ(registry.registerBundle("/opt/ravo/bin/ravo", bundleInfo), InputSourceRegistry::ioErr);
    // The pipe has to go first: opening it for writing would wait for a reader.
    fs::remove(file);
    { std::ofstream(file) << "["; }
    // The size is 4 GiB, and the shift is done in uintmax_t because it would overflow an int. The
    // file still begins with "[", so its first byte alone does not give it away.
    fs::resize_file(file, std::uintmax_t{1} << 32);
    EXPECT_EQ(registry.registerBundle("/opt/ravo/bin/ravo", bundleInfo), InputSourceRegistry::ioErr);
    EXPECT_EQ(fs::file_size(file), std::uintmax_t{1} << 32);
}

TEST(ReaderFuzz, InputSourceListsRegisterOrAreRefused) {
    testing::TemporaryFolder folder;
    const fs::path file = folder / "input-sources.json";
    // One registry serves all rounds while the file is replaced beneath it, so its answers must
    // follow the bytes now on disk and not an earlier read.
    InputSourceRegistry registry(file);
    ASSERT_EQ(registry.registerBundle("/opt/ravo/bin/ravo", bundleInfo), InputSourceRegistry::ok);
    ASSERT_EQ(registry.enable("com.vessmark.inputmethod.Ravo"), InputSourceRegistry::ok);
    ASSERT_EQ(registry.select("com.vessmark.inputmethod.Ravo"), InputSourceRegistry::ok);
    // The first sample is a list the registry wrote itself, with a source enabled and selected.
    // The second holds "x", which gives select("x") below something to find.
    const std::vector<std::string> samples = {readFile(file), R"([{"identifier":"x","enabled":true,"selected":false}])"};
    testing::fuzz(samples, 300, 20261221, [&](const std::string& bytes, int round) {
        atomicWrite(file, bytes);
        (void)registry.list();
        (void)registry.enable("com.vessmark.inputmethod.Ravo");
        (void)registry.select("x");
        const int status = registry.registerBundle("/opt/ravo/bin/ravo", bundleInfo);
        ASSERT_TRUE(status == InputSourceRegistry::ok || status == InputSourceRegistry::ioErr) << round;
        // A list is readable after registration exactly when registration succeeded: success must
        // leave a good file, and a refusal must leave the bad one unread.
        ASSERT_EQ(registry.list().has_value(), status == InputSourceRegistry::ok) << round;
        // The bound grows with the input: 1,000 bytes may become at most 6,095. The fixed part
        // leaves room for our two sources even when the input is empty.
        ASSERT_LT(fs::file_size(file), 2 * bytes.size() + 4096) << round;
    });
}

}  // namespace
}  // namespace platform
