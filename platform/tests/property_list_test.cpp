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

}  // namespace
}  // namespace platform
