#include "platform/lazy_library.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

bool mapped(const std::string& piece) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(piece) != std::string::npos;
}

// Nothing this test program links pulls libcurl in: it is mapped from the
// first symbol asked for, and its functions work.
TEST(LazyLibrary, MapsTheLibraryAtTheFirstSymbolAskedFor) {
    LazyLibrary curl(RAVO_TEST_CURL_SONAME);
    ASSERT_FALSE(mapped("libcurl")) << "the test program links libcurl";
    const auto version = curl.function<decltype(curl_version)>("curl_version");
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(mapped("libcurl"));
    EXPECT_EQ(std::string(version()).rfind("libcurl/", 0), 0u) << version();
    EXPECT_EQ(curl.function<decltype(curl_version)>("curl_version"), version);
    EXPECT_EQ(curl.symbol("curl_no_such_function"), nullptr);
}

TEST(LazyLibrary, AMissingLibraryGivesNoSymbols) {
    LazyLibrary missing("libravo-no-such-library.so.1");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.symbol("curl_version"), nullptr);
    EXPECT_EQ(missing.symbol("curl_version"), nullptr);
}

}  // namespace
}  // namespace platform
