#include <gtest/gtest.h>

#include "platform/testing/mutation.h"
#include "tools/notices/notices.h"

namespace ravo::notices {
namespace {

constexpr std::string_view readelf = R"(
Dynamic section at offset 0x5c7b168 contains 41 entries:
  Tag        Type                         Name/Value
 0x0000000000000001 (NEEDED)             Shared library: [libX11.so.6]
 0x0000000000000001 (NEEDED)             Shared library: [librime.so.1]
 0x000000000000000e (SONAME)             Library soname: [libnot-needed.so]
 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]
 0x000000000000001d (RUNPATH)            Library runpath: [/opt/lib]
)";

constexpr std::string_view ldd = R"(	linux-vdso.so.1 (0x00007ffc37f6a000)
	libX11.so.6 => /lib/x86_64-linux-gnu/libX11.so.6 (0x00007f4d69cbe000)
	librime.so.1 => /lib/x86_64-linux-gnu/librime.so.1 (0x00007f4d69200000)
	libgone.so.2 => not found
	libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f4d60000000)
	/lib64/ld-linux-x86-64.so.2 (0x00007f4d6a0c0000)
)";

constexpr std::string_view dpkg = R"(libx11-6:amd64: /usr/lib/x86_64-linux-gnu/libX11.so.6
librime1:amd64: /usr/lib/x86_64-linux-gnu/librime.so.1
libc6:amd64, libc6-dbg:amd64: /lib/x86_64-linux-gnu/libc.so.6
diversion by libc6 from: /lib/x86_64-linux-gnu/libdiverted.so.1
dpkg-query: no path found matching pattern /lib/x86_64-linux-gnu/libX11.so.6
)";

TEST(Notices, TheProgramsLibrariesLeadToTheirPackages) {
    EXPECT_EQ(neededLibraries(readelf), (std::vector<std::string>{"libX11.so.6", "librime.so.1", "libc.so.6"}));
    const auto loaded = loadedLibraries(ldd);
    EXPECT_EQ(loaded.size(), 4u);  // the vDSO and a missing library have no path
    EXPECT_EQ(loaded.at("libX11.so.6"), "/lib/x86_64-linux-gnu/libX11.so.6");
    // A program that calls into the loader needs it by name; ldd lists it by its path.
    EXPECT_EQ(loaded.at("ld-linux-x86-64.so.2"), "/lib64/ld-linux-x86-64.so.2");
    EXPECT_FALSE(loaded.contains("libgone.so.2"));
    EXPECT_EQ(packagedPaths("/lib/x86_64-linux-gnu/libX11.so.6"),
              (std::vector<std::string>{"/lib/x86_64-linux-gnu/libX11.so.6", "/usr/lib/x86_64-linux-gnu/libX11.so.6"}));
    EXPECT_EQ(packagedPaths("/usr/lib/libfoo.so"), (std::vector<std::string>{"/usr/lib/libfoo.so", "/lib/libfoo.so"}));
    const auto owners = owningPackages(dpkg);
    EXPECT_EQ(owners, (std::map<std::string, std::string>{
                          {"/usr/lib/x86_64-linux-gnu/libX11.so.6", "libx11-6"},
                          {"/usr/lib/x86_64-linux-gnu/librime.so.1", "librime1"},
                          {"/lib/x86_64-linux-gnu/libc.so.6", "libc6"}}));
}

TEST(Notices, EachNoticeStandsUnderItsName) {
    const auto text = noticesText({{"llama.cpp", "MIT License\n\nCopyright (c) 2023-2024 The ggml authors"},
                                   {"libsqlite3-0", "The author disclaims copyright to this source code.\n"}});
    EXPECT_TRUE(text.starts_with("Ravo uses the software named below."));
    const auto llama = text.find("\nllama.cpp\n"), sqlite = text.find("\nlibsqlite3-0\n");
    ASSERT_NE(llama, std::string::npos);
    ASSERT_NE(sqlite, std::string::npos);
    EXPECT_LT(llama, sqlite);  // in the order given
    EXPECT_NE(text.find("The ggml authors\n"), std::string::npos);  // each text ends its line
    EXPECT_TRUE(text.ends_with("this source code.\n"));
}

TEST(Notices, DamagedToolOutputIsReadWithoutHarm) {
    platform::testing::fuzz({std::string(readelf), std::string(ldd), std::string(dpkg)}, 300, 7,
                            [](const std::string& bytes, int) {
                                for (const auto& library : neededLibraries(bytes)) EXPECT_FALSE(library.empty());
                                for (const auto& [name, path] : loadedLibraries(bytes)) EXPECT_EQ(path.front(), '/');
                                for (const auto& [path, package] : owningPackages(bytes)) EXPECT_FALSE(package.empty());
                            });
}

}  // namespace
}  // namespace ravo::notices
