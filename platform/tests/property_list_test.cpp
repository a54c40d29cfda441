#include "platform/property_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <vector>

#include "platform/testing/mutation.h"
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


// `levels` arrays, each followed by `hiding`, then their closing tags.
std::string layered(std::string_view hiding, int levels) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    xml.reserve(xml.size() + (hiding.size() + 15) * static_cast<std::size_t>(levels) + 8);
    for (int i = 0; i < levels; ++i) (xml += "<array>") += hiding;
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>";
}

// A closing tag inside a comment or an instruction closes nothing: libplist
// builds all 200,000 levels, and frees them recursively.
TEST(PropertyList, ClosingTagsInsideCommentsAndInstructionsHideNoLevels) {
    for (std::string_view hiding : {"<!--</array>-->", "<?x </array>?>"}) {
        const std::string deep = layered(hiding, 200'000);
        EXPECT_LT(deep.size(), std::size_t{6'100'000});
        EXPECT_EQ(PropertyList::extent(deep)->depth, 200'000u) << hiding;
        try {
            PropertyList::parse(deep);
            ADD_FAILURE() << hiding << " was parsed";
        } catch (const PropertyListTooLargeError&) {
            ADD_FAILURE() << hiding << " was taken for too large";
        } catch (const PropertyListError& error) {
            EXPECT_STREQ(error.what(), "The property list nests too deeply.");
        }
    }
}

// The depth measured of small lists, as libplist nests them (checked against
// it); none where a comment, instruction, section, DOCTYPE or tag never ends.
TEST(PropertyList, MarkupThatIsNoElementIsSkippedWhole) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    struct Case {
        std::string body;
        std::optional<std::uint64_t> depth;
    };
    const std::vector<Case> cases{
        {"<array><!--</array>--><array></array></array>", 2},
        {"<array><!--></array>--></array>", 1},  // the end is looked for after "<!--"
        {"<array><!-- a -- b </dict> --><dict/></array>", 2},
        {"<array><?x </array>?><array></array></array>", 2},
        {"<array><?x a=\"?>\"</array>?><array></array></array>", 2},  // quoted "?>" ends nothing
        {"<array><?><array></array></array>", 2},
        {"<array><string><![CDATA[</array>]]></string><array></array></array>", 2},
        {"<dict><key><![CDATA[</dict>]]></key><array></array></dict>", 2},
        {"<array><string>a<!--</array>-->b</string><array></array></array>", 2},
        {"<array x=\"</array>\"><array></array></array>", 2},  // a quoted attribute
        {"<array><true x=\"</array>\"/><array></array></array>", 2},
        {"<array><array></array x=\"</array>\"></array>", 2},
        {"<array><array x=\"/\"></array></array>", 2},
        {"<array><array/><dict x=\"1\" /></array>", 2},
        {"<array><!DOCTYPE x [ <!ENTITY a \"</array>\"> ]><array></array></array>", 2},
        {"<array><!DOCTYPE x [ <!ENTITY a \"]>\"> ]><array></array></array>", 2},
        {"<array><!DOCTYPE x \"</array>\"><array></array></array>", 2},
        {"<array><!DOCTYPE x [ > ]><array></array></array>", 2},
        {"<array\n><array\t></array\n></array>", 2},
        {"<array><arrayx></array>", 2},  // counted as a level, refused by libplist
        {"<array><!--</array>", std::nullopt},
        {"<array><!---></array>", std::nullopt},
        {"<array><?x </array>", std::nullopt},
        {"<array><![CDATA[</array>", std::nullopt},
        {"<array><!DOCTYPE x [ </array>", std::nullopt},
        {"<array><!ELEMENT x></array>", std::nullopt},
        {"<array x=\"</array>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string xml = head + c.body + "</plist>";
        const auto extent = PropertyList::extent(xml);
        ASSERT_EQ(extent.has_value(), c.depth.has_value());
        if (!c.depth) {
            EXPECT_THROW(PropertyList::parse(xml), PropertyListError);
            continue;
        }
        EXPECT_EQ(extent->depth, *c.depth);
        EXPECT_THROW(PropertyList::parse(xml, {.depth = *c.depth - 1}), PropertyListError);
    }
}

// The tree libplist builds of bytes that PropertyList::parse took, walked
// without recursion.
PropertyList::Extent treeExtent(std::string_view bytes) {
    PropertyList::Extent extent;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr) return extent;
    std::vector<std::pair<plist_t, std::uint64_t>> stack{{root, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        ++extent.values;
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            extent.depth = std::max(extent.depth, depth);
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                stack.emplace_back(plist_array_get_item(node, i), depth + 1);
        } else if (type == PLIST_DICT) {
            extent.depth = std::max(extent.depth, depth);
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                // No key asked for: libplist asserts a key holds no NUL as it copies it.
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, nullptr, &value);
                if (value == nullptr) break;
                ++extent.values;  // the key
                stack.emplace_back(value, depth + 1);
            }
            std::free(iterator);
        } else if (type == PLIST_STRING || type == PLIST_KEY) {
            std::uint64_t length = 0;
            plist_get_string_ptr(node, &length);
            extent.textBytes += length;
        } else if (type == PLIST_DATA) {
            std::uint64_t length = 0;
            plist_get_data_ptr(node, &length);
            extent.textBytes += length;
        }
    }
    plist_free(root);
    return extent;
}

// RAVO_FUZZ_ITERATIONS times longer loops by hand, RAVO_FUZZ_SEED other inputs.
int fuzzScale() {
    const char* n = std::getenv("RAVO_FUZZ_ITERATIONS");
    return n ? std::max(1, std::atoi(n)) : 1;
}
std::uint32_t fuzzSeed(std::uint32_t fallback) {
    const char* n = std::getenv("RAVO_FUZZ_SEED");
    return n ? static_cast<std::uint32_t>(std::strtoul(n, nullptr, 10)) : fallback;
}

std::vector<std::string> fuzzSamples() {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><array><!-- </array> --><dict><key>a<![CDATA[</dict>]]></key><array><?x \"?>\" ?>"
        "<string>b<!--c--></string><array x=\"</array>\"/><dict/></array><key>d</key><data>AAAA</data></dict>"
        "<array><integer>1</integer><true/><real>2.5</real><date>2026-01-01T00:00:00Z</date></array></array></plist>";
    return {xml,
            "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY a \"]>\"> ]><plist><array><array><array></array>"
            "</array></array></plist>",
            testing::binaryPropertyList(xml), testing::nestedPropertyList(12), testing::doublingPropertyList(6)};
}

// Whatever libplist takes, it builds within what was measured and within the
// limits; what would not be is refused before it sees the bytes.
TEST(PropertyListFuzz, ParsedListsKeepTheMeasuredLimits) {
    const PropertyListLimits limits{.values = 60, .textBytes = 400, .depth = 5};
    int parsed = 0;
    testing::fuzz(fuzzSamples(), 4000 * fuzzScale(), fuzzSeed(0x9115), [&](const std::string& bytes, int round) {
        SCOPED_TRACE(round);
        const auto measured = PropertyList::extent(bytes);
        for (const PropertyListLimits& within : {PropertyListLimits{}, limits}) {
            try {
                PropertyList::parse(bytes, within);
                ++parsed;
                ASSERT_TRUE(measured);
                const PropertyList::Extent built = treeExtent(bytes);
                EXPECT_LE(built.depth, measured->depth);
                EXPECT_LE(built.values, measured->values);
                EXPECT_LE(built.textBytes, measured->textBytes);
                EXPECT_LE(built.depth, within.depth);
                EXPECT_LE(built.values, within.values);
                EXPECT_LE(built.textBytes, within.textBytes);
            } catch (const PropertyListError&) {
            }
        }
    });
    EXPECT_GT(parsed, 100);
}

// Damaged markup repeated at every level of a deep list: libplist never gets to
// build more levels than the limit, whatever the markup hides.
TEST(PropertyListFuzz, DeepListsOfDamagedMarkupAreRefusedOrShallow) {
    const std::vector<std::string> hiding{"<!--</array>-->",        "<?x \"?>\" </array>?>",
                                          "<!DOCTYPE x [ \"]>\" </array> ]>", "<string><![CDATA[</array>]]></string>",
                                          "<true x=\"</array>\"/>",   "<!--a--><?b?>"};
    testing::fuzz(hiding, 100 * fuzzScale(), fuzzSeed(0xDEE9), [&](const std::string& piece, int round) {
        SCOPED_TRACE(::testing::Message() << round << ": " << piece);
        try {
            const std::string deep = layered(piece, 50'000);
            PropertyList::parse(deep);
            EXPECT_LE(treeExtent(deep).depth, PropertyListLimits{}.depth);
        } catch (const PropertyListError&) {
        }
    });
}

}  // namespace
}  // namespace platform
