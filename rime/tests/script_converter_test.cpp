/*
 * Checks conversion between Chinese scripts with the OpenCC configurations of the shared data.
 * Converters are opened on demand and kept by script for the cases that follow. Other tests pin
 * the order of the configurations in a chain and the rule that a chain opens completely or not at
 * all.
 */
#include <gtest/gtest.h>

#include "rime/script_converter.h"
#include "rime/tests/support/rime_test_data.h"

using namespace ravo;

namespace {

const std::filesystem::path& openCC() {
    static const auto folder = test::sharedData() / "opencc";
    return folder;
}

// Opening a chain is slow: one per script for the whole test process.
const ScriptConverter& converter(ChineseScript script) {
    static std::map<ChineseScript, std::unique_ptr<ScriptConverter>> made;
    // The map makes an empty slot on first use, and only an empty slot opens a chain, so later
    // cases of the same script reuse it.
    auto& slot = made[script];
    if (!slot) slot = ScriptConverter::toScript(script, openCC());
    EXPECT_NE(slot, nullptr) << rawValue(script);
    return *slot;
}

}  // namespace

TEST(ScriptConverterTest, BringsEveryFormIntoTheScript) {
    struct Case {
        ChineseScript script;
        const char* input;
        const char* expected;
    } cases[] = {
        {ChineseScript::simplified, "发展", "发展"},
        {ChineseScript::simplified, "發展", "发展"},
        {ChineseScript::simplified, "発展", "发展"},  // Japanese form
        {ChineseScript::traditional, "发展", "發展"},
        {ChineseScript::traditionalTaiwan, "发展", "發展"},
        {ChineseScript::traditionalHongKong, "发展", "發展"},
        {ChineseScript::traditional, "発展", "發展"},
        {ChineseScript::japanese, "发展", "発展"},
        {ChineseScript::traditionalTaiwan, "软件", "軟體"},  // Taiwan phrases
        {ChineseScript::traditional, "", ""},
        {ChineseScript::traditional, "abc 123", "abc 123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converter(c.script).convert(c.input), c.expected) << rawValue(c.script) << " " << c.input;
}

TEST(ScriptConverterTest, ChainsFollowTheScriptSwitches) {
    EXPECT_EQ(ScriptConverter::chain(ChineseScript::simplified),
              (std::vector<std::string_view>{"jp2t.json", "t2s.json"}));
    // Text is brought to simplified first and only then to the target: 発展 becomes 發展, then 发展, so
    // s2twp.json can start from one form.
    EXPECT_EQ(ScriptConverter::chain(ChineseScript::traditionalTaiwan),
              (std::vector<std::string_view>{"jp2t.json", "t2s.json", "s2twp.json"}));
    EXPECT_EQ(ScriptConverter::chain(ChineseScript::japanese),
              (std::vector<std::string_view>{"jp2t.json", "t2s.json", "s2jp.json"}));
}

TEST(ScriptConverterTest, FailsAsAWholeWhenAConfigurationCannotBeOpened) {
    // The first configuration opens, yet the result is null: a chain lacking a step could return
    // text in the wrong script.
    EXPECT_EQ(ScriptConverter::make({openCC() / "t2s.json", openCC() / "missing.json"}), nullptr);
    EXPECT_EQ(ScriptConverter::make({openCC() / "missing.json"}), nullptr);
    EXPECT_EQ(ScriptConverter::toScript(ChineseScript::traditional, openCC() / "nowhere"), nullptr);

    // An empty list is no failure: it gives a converter that returns its input unchanged.
    const auto identity = ScriptConverter::make({});
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->convert("發展"), "發展");
}
