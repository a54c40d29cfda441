/*
 * Calls the functions the program adds beside librime's own API on a real deployed schema, and
 * checks what they write and return. The fixture deploys first and then opens a session, because
 * these calls are addressed by session id. A split record goes through get_composition_split and
 * then free_composition_split, and its data_size tells the callee how much of it may be written.
 * The last test needs the deployment but not the session: it builds and runs the compile unit of
 * the deployed dictionary.
 */
#include <gtest/gtest.h>

#include <rime/config.h>

#include <cstring>
#include <memory>

#include "rime/extensions/compile_queue.h"
#include "rime/rime_session.h"
#include "rime/tests/support/rime_test_data.h"

using namespace ravo;

namespace {

class RimeModuleTest : public test::RimeTest {
protected:
    void SetUp() override {
        deployOrFail();
        session = std::make_unique<RimeSession>(runtime, ChineseScript::simplified);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on a
        // session that did not open.
        ASSERT_TRUE(session->open());
    }

    // A split text may be null, from which std::string cannot be built; with the placeholder a
    // missing text fails the comparison instead of crashing.
    std::string text(const char* s) { return s ? s : "(null)"; }

    const RavoRimeApi& ravo = rimeAPI().ravo;
    const RimeApi& rime = rimeAPI().rime;
    std::unique_ptr<RimeSession> session;
};

// The fill makes the pointers non-null, so a null found afterwards was written by the call.
// data_size is set after the fill, which would overwrite it, and counts the bytes that follow the
// field itself, as librime's records do.
RimeCompositionSplit emptySplit() {
    RimeCompositionSplit split;
    std::memset(&split, 0x5A, sizeof split);  // garbage the call must clear
    split.data_size = sizeof(RimeCompositionSplit) - sizeof(int);
    return split;
}

}  // namespace

TEST_F(RimeModuleTest, CompositionSplitOfNothingTypedIsFalse) {
    RimeCompositionSplit split = emptySplit();
    EXPECT_FALSE(ravo.get_composition_split(session->id(), &split));
    // The call returns false with nothing typed, yet it has still cleared the record.
    EXPECT_EQ(split.current_candidate, nullptr);
    EXPECT_FALSE(ravo.get_composition_split(session->id(), nullptr));
    split.data_size = 0;
    EXPECT_FALSE(ravo.get_composition_split(session->id(), &split));
    RimeCompositionSplit other = emptySplit();
    EXPECT_FALSE(ravo.get_composition_split(session->id() + 12345, &other));
}

TEST_F(RimeModuleTest, CompositionSplitFollowsSelections) {
    session->setInput("nihaozhongguo");
    RimeCompositionSplit split = emptySplit();
    ASSERT_TRUE(ravo.get_composition_split(session->id(), &split));
    EXPECT_EQ(split.converted_prefix, nullptr);
    EXPECT_EQ(text(split.current_candidate), "你好中国");
    EXPECT_EQ(split.remaining_input, nullptr);
    EXPECT_TRUE(ravo.free_composition_split(&split));
    EXPECT_EQ(split.current_candidate, nullptr);
    EXPECT_TRUE(ravo.free_composition_split(&split));  // a second free frees nothing
    EXPECT_FALSE(ravo.free_composition_split(nullptr));

    // Choose 你好 alone: the rest becomes the current candidate.
    const auto candidates = session->candidates(20);
    auto nihao = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.text == "你好"; });
    ASSERT_NE(nihao, candidates.end());
    // librime selects by its own index, so the candidate's engineIndex is passed and not its place
    // in this vector.
    ASSERT_TRUE(rime.select_candidate(session->id(), static_cast<size_t>(*nihao->engineIndex())));
    ASSERT_TRUE(ravo.get_composition_split(session->id(), &split));
    EXPECT_EQ(text(split.converted_prefix), "你好");
    EXPECT_EQ(text(split.current_candidate), "中国");
    EXPECT_EQ(split.remaining_input, nullptr);
    ravo.free_composition_split(&split);
}

TEST_F(RimeModuleTest, CompositionSplitWritesOnlyWhatTheRecordHolds) {
    session->setInput("nihao");
    // A record that says it is far larger than it is: only the record is cleared and filled.
    auto split = std::make_unique<RimeCompositionSplit>();
    split->data_size = 4096;
    ASSERT_TRUE(ravo.get_composition_split(session->id(), split.get()));
    EXPECT_EQ(text(split->current_candidate), "你好");
    EXPECT_TRUE(ravo.free_composition_split(split.get()));

    // A record that only reaches the first text gets only that one.
    RimeCompositionSplit small = emptySplit();
    // The declared end falls just before current_candidate: converted_prefix still fits, and the
    // texts after it do not.
    small.data_size = offsetof(RimeCompositionSplit, current_candidate) - sizeof(int);
    // The filled-in pointer is only compared, never followed. If it is unchanged after the call,
    // nothing was written past the declared end.
    const char* untouched = small.current_candidate;
    ASSERT_TRUE(ravo.get_composition_split(session->id(), &small));
    EXPECT_EQ(small.converted_prefix, nullptr);
    EXPECT_EQ(small.current_candidate, untouched);
    EXPECT_TRUE(ravo.free_composition_split(&small));
}

TEST_F(RimeModuleTest, HighlightMovesTheSelectedIndex) {
    session->setInput("ni");
    ASSERT_GE(session->candidates(3).size(), 2u);
    EXPECT_TRUE(ravo.highlight_candidate(session->id(), 1));
    EXPECT_FALSE(ravo.highlight_candidate(session->id(), 1));  // already there
    RimeContext context{};
    RIME_STRUCT_INIT(RimeContext, context);
    ASSERT_TRUE(rime.get_context(session->id(), &context));
    EXPECT_EQ(context.menu.highlighted_candidate_index, 1);
    rime.free_context(&context);
    // Beyond the list: the last candidate.
    const auto count = session->candidates(100).size();
    // Moving to 0 first makes the next call a real move whatever the length: in a list of two,
    // index 1 would already be the last, and highlighting 1000 would return false.
    EXPECT_TRUE(ravo.highlight_candidate(session->id(), 0));
    EXPECT_TRUE(ravo.highlight_candidate(session->id(), 1000));
    ASSERT_TRUE(rime.get_context(session->id(), &context));
    EXPECT_EQ(context.menu.highlighted_candidate_index, static_cast<int>(count) - 1);
    rime.free_context(&context);
    EXPECT_FALSE(ravo.highlight_candidate(session->id() + 12345, 0));
    EXPECT_FALSE(ravo.set_input(session->id() + 12345, "ni"));
    EXPECT_FALSE(ravo.set_input(session->id(), nullptr));
}

TEST_F(RimeModuleTest, DictionaryCompileUnitsOfTheDeployedSchema) {
    CompileUnit unit;
    // An empty config names no dictionary, and a null config is accepted as well; both give
    // noDictionary.
    EXPECT_EQ(createDictionaryCompileUnit("plain", new rime::Config, false, unit), CompileUnitResult::noDictionary);
    EXPECT_EQ(createDictionaryCompileUnit("none", nullptr, false, unit), CompileUnitResult::noDictionary);

    auto* schemas = rime::Config::Require("schema");
    ASSERT_NE(schemas, nullptr);
    ASSERT_EQ(createDictionaryCompileUnit("ravo", schemas->Create("ravo"), false, unit), CompileUnitResult::created);
    EXPECT_EQ(unit.name, "ravo");
    EXPECT_TRUE(unit.dependencies.empty());
    ASSERT_FALSE(unit.outputs.empty());
    // The pinyin keyboard's dictionary, the one without tone marks.
    EXPECT_EQ(unit.outputs.back(), "ravo_toneless");
    EXPECT_TRUE(std::any_of(unit.outputs.begin(), unit.outputs.end(),
                            [](const auto& o) { return o.ends_with("ravo_toneless.table.bin"); }));
    EXPECT_TRUE(std::any_of(unit.outputs.begin(), unit.outputs.end(),
                            [](const auto& o) { return o.ends_with("ravo_toneless.prism.bin"); }));
    // The cost grows with the source dictionary: a file of 1000 bytes would cost 32000.
    EXPECT_EQ(unit.cost, 32 * std::filesystem::file_size(test::sharedData() / "ravo_toneless.dict.yaml"));
    EXPECT_TRUE(unit.run());  // up to date: nothing to rebuild, and it succeeds
}
