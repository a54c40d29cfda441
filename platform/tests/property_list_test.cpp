#include "platform/property_list.h"

#include <gtest/gtest.h>

#include "platform/testing/property_lists.h"

namespace platform {
namespace {

const std::string xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
    "<dict><key>shortcut</key><string>omw</string><key>count</key><integer>3</integer></dict>"
    "<string>&lt;寿司&gt;</string></array></plist>\n";

TEST(PropertyList, WalksXMLAndBinaryListsAlike) {
    const std::string binary = testing::binaryPropertyList(xml);
    for (const std::string& data : {xml, binary}) {
        const PropertyList list = PropertyList::parse(data);
        const PropertyList::Node top = list.root();
        ASSERT_TRUE(top.isArray());
        ASSERT_EQ(top.arraySize(), 2u);
        EXPECT_TRUE(top.at(0).isDictionary());
        EXPECT_EQ(top.at(0).value("shortcut")->string(), "omw");
        EXPECT_EQ(top.at(0).value("count")->string(), std::nullopt);  // not a string
        EXPECT_EQ(top.at(0).value("missing"), std::nullopt);
        EXPECT_EQ(top.at(1).string(), "<寿司>");
        EXPECT_EQ(top.at(1).value("x"), std::nullopt);  // not a dictionary
        EXPECT_EQ(top.at(1).arraySize(), 0u);
    }
}

TEST(PropertyList, RefusesWhatIsNoList) {
    for (std::string_view bad : {"", "plain text", "<plist><array><string>\xFF</string></array></plist>", "bplist00"})
        EXPECT_THROW(PropertyList::parse(bad), PropertyListError) << bad;
}

// libplist copies a binary list's object into every place that refers to it:
// half a kilobyte of 22 levels parses to eight million values. The limits count the
// copies, so such a list is refused before libplist sees it.
TEST(PropertyList, SharedObjectsCountOnceForEveryPlaceTheyAreUsed) {
    const std::string shared = testing::doublingPropertyList(22, "abc");
    ASSERT_LT(shared.size(), 512u);
    const auto extent = PropertyList::extent(shared);
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->values, (std::uint64_t{1} << 23) - 1);
    EXPECT_EQ(extent->textBytes, 3u << 22);
    EXPECT_EQ(extent->depth, 22u);
    EXPECT_EQ(PropertyList::valueCountBound(shared), extent->values);
    EXPECT_THROW(PropertyList::parse(shared, {.values = 1'000'000}), PropertyListTooLargeError);
    EXPECT_THROW(PropertyList::parse(shared, {.textBytes = 1 << 20}), PropertyListTooLargeError);
    // Sixty levels would be a billion billion values: counted, not walked.
    const std::string huge = testing::doublingPropertyList(60);
    EXPECT_GT(PropertyList::extent(huge)->values, std::uint64_t{1} << 60);
    EXPECT_THROW(PropertyList::parse(huge, {.values = 1'000'000}), PropertyListTooLargeError);
    // libplist writes a text used twice once; it counts twice.
    const std::string twice = testing::binaryPropertyList(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>abc</string><string>abc</string></array></plist>");
    EXPECT_EQ(PropertyList::extent(twice)->values, 3u);
    EXPECT_EQ(PropertyList::extent(twice)->textBytes, 6u);
    EXPECT_EQ(PropertyList::parse(twice).root().at(1).string(), "abc");
}

TEST(PropertyList, DeepNestingAndCyclesAreRefusedUnparsed) {
    // libplist recurses once a level: 100,000 levels overflow its stack.
    for (const std::string& deep : {testing::nestedPropertyList(100'000), [] {
             std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
             for (int i = 0; i < 100'000; ++i) xml += "<array>";
             for (int i = 0; i < 100'000; ++i) xml += "</array>";
             return xml + "</plist>";
         }()})
        EXPECT_THROW(PropertyList::parse(deep), PropertyListError);
    EXPECT_EQ(PropertyList::extent(testing::nestedPropertyList(64))->depth, 64u);
    EXPECT_NO_THROW(PropertyList::parse(testing::nestedPropertyList(64)));
    // An array that holds itself, and a reference past the objects.
    EXPECT_FALSE(PropertyList::extent(testing::binaryPropertyListOf({testing::binaryArray({0})})));
    EXPECT_FALSE(PropertyList::extent(testing::binaryPropertyListOf({testing::binaryArray({1})})));
    EXPECT_THROW(PropertyList::parse(testing::binaryPropertyListOf({testing::binaryArray({0})})), PropertyListError);
}

}  // namespace
}  // namespace platform
