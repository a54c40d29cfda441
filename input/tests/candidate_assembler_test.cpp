/*
 * Feeds hand-made engine lists to the candidate assembler and checks the order of what comes out.
 * The assembler starts from the engine's candidates and works in learned words, computed values,
 * symbols, Chinese forms, Latin spellings and foreign words, each at its own place and without
 * repeats. What it adds depends on the mode, the reading, the page size and the segments in the
 * input. Learned words come from a store in memory that the fixture shares with the assembler, so
 * words added to it during a test take effect at the next assemble call.
 */
#include <gtest/gtest.h>

#include "core/text_analysis/loanword_table.h"
#include "input/candidate_assembler.h"
#include "input/testing/memory_learned_store.h"

namespace ravo {
namespace {

using testing::MemoryLearnedStore;

// Numbers the sources in list order, as an engine would, so that selecting a candidate can still
// be traced to its engine index after reordering.
std::vector<Candidate> engineList(std::initializer_list<const char*> texts) {
    std::vector<Candidate> out;
    int i = 0;
    for (auto t : texts) out.emplace_back(t, Candidate::Source::engine(i++));
    return out;
}

std::vector<std::string> texts(const std::vector<Candidate>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.text);
    return out;
}

class AssemblerTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryLearnedStore> store = std::make_shared<MemoryLearnedStore>();
    CandidateAssembler assembler{ComputedCandidates("gregorian", "UTC"), std::nullopt, store};

    // Builds a composition with one unconverted segment and a page of five. Tests then change
    // single fields, so a field left out here matters to every test that uses it.
    CandidateAssembler::Input input(InputMode mode, std::string reading, std::vector<Candidate> candidates) {
        CandidateAssembler::Input in;
        in.mode = mode;
        in.includesRavoCandidates = true;
        in.state = CompositionState({{reading, CompositionSegment::Role::input}}, 0, std::move(candidates),
                                    std::nullopt, CompositionState::Phase::composing, reading, "");
        in.pageSize = 5;
        return in;
    }
};

// The context and the stored word would both change this list if the flag were true: 友名 stands in
// the text and 又名 fits the reading. With it false the engine's order comes back untouched.
TEST_F(AssemblerTest, EnginesThatDoNotTakeTheSessionsCandidatesAreLeftAlone) {
    auto in = input(InputMode::chinese, "youming", engineList({"有名", "友名"}));
    in.includesRavoCandidates = false;
    in.context = "友名";
    store->add(InputMode::chinese, "youming", "又名", LearnedWord::Kind::user);
    EXPECT_EQ(texts(assembler.assemble(in)), (std::vector<std::string>{"有名", "友名"}));
}

// A candidate found in the context moves to the front. If the engine's first is in the context
// too, as in "有名友名", the order stays. A single character such as 名 is too weak a match to move,
// and a match in eleventh place, like 乙乙, is not lifted either.
TEST_F(AssemblerTest, ContextRanking) {
    struct Case {
        std::string context;
        std::vector<Candidate> list;
        std::vector<std::string> expected;
    } cases[] = {
        {"是友名吗", engineList({"有名", "友名", "又名"}), {"友名", "有名", "又名"}},
        {"有名友名", engineList({"有名", "友名", "又名"}), {"有名", "友名", "又名"}},
        {"名", engineList({"有", "名"}), {"有", "名"}},
        {"乙乙", engineList({"甲甲", "丙丙", "丁丁", "戊戊", "己己", "庚庚", "辛辛", "壬壬", "癸癸", "子子", "乙乙"}),
         {"甲甲", "丙丙", "丁丁", "戊戊", "己己", "庚庚", "辛辛", "壬壬", "癸癸", "子子", "乙乙"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(rankByContext(c.list, c.context, "")), c.expected) << c.context;
}

// The word used five times goes before the engine's first, while the one used once comes after it.
// 你 is both learned and offered twice by the engine, yet it appears once, so the list has five
// entries.
TEST_F(AssemblerTest, LearnedAndComputedPlacesAndDeduplication) {
    store->add(InputMode::chinese, "ni", "妮", LearnedWord::Kind::learned, 5);  // established
    store->add(InputMode::chinese, "ni", "你", LearnedWord::Kind::learned, 1);  // same as an engine word
    store->add(InputMode::chinese, "ni", "倪", LearnedWord::Kind::learned, 1);
    auto in = input(InputMode::chinese, "ni", engineList({"你", "泥", "尼", "你"}));
    EXPECT_EQ(texts(assembler.assemble(in)), (std::vector<std::string>{"妮", "你", "倪", "泥", "尼"}));

    // Once part of the composition is converted nothing is added, and even the engine's own repeat
    // stays. An empty reading likewise adds nothing.
    in.state.segments = {{"你", CompositionSegment::Role::converted}, {"hao", CompositionSegment::Role::input}};
    EXPECT_EQ(texts(assembler.assemble(in)), (std::vector<std::string>{"你", "泥", "尼", "你"}));
    in = input(InputMode::chinese, "", engineList({"你"}));
    EXPECT_EQ(texts(assembler.assemble(in)), std::vector<std::string>{"你"});

    in = input(InputMode::japanese, "きょう", engineList({"今日", "京"}));
    // The day is fixed because きょう yields date candidates. They go in after the engine's first
    // word, which pushes 京 from second place to the end.
    in.now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 5};
    const auto out = texts(assembler.assemble(in));
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], "今日");
    EXPECT_EQ(out[1], "2026年1月5日");
    EXPECT_EQ(out.back(), "京");
}

TEST_F(AssemblerTest, JapaneseSymbolsAndChineseForms) {
    auto in = input(InputMode::japanese, "まる", engineList({"丸", "円"}));
    // Symbols for the reading follow the engine's words rather than interrupting them.
    EXPECT_EQ(texts(assembler.assemble(in)), (std::vector<std::string>{"丸", "円", "○", "●", "◎"}));

    // Marked as a person's name, 田中 gets its Chinese form directly behind it, and the form takes
    // over the annotation. 中田 has no form because the converter returns nothing for it.
    std::vector<Candidate> named = engineList({"田中", "中田"});
    named[0].name = Candidate::Name::person;
    named[0].annotation = "たなか";
    in = input(InputMode::japanese, "たなか", named);
    in.offersChineseForms = true;
    in.chineseText = [](const std::string& t) -> std::optional<std::string> {
        return t == "田中" ? std::optional<std::string>("田中先生") : std::nullopt;
    };
    const auto out = assembler.assemble(in);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], Candidate("田中先生", Candidate::Source::chineseForm(), "たなか"));
    in.pageSize = 0;  // beyond the first page no form is added
    EXPECT_EQ(assembler.assemble(in).size(), 2u);
}

// The converter is applied to computed amounts as well: v1 gives 壹元整, which has to come out as
// 壹圓整. The engine list is empty, so the text can only have been computed.
TEST_F(AssemblerTest, ComputedCandidatesFollowTheChineseScript) {
    auto in = input(InputMode::chinese, "v1", engineList({}));
    in.chineseText = [](const std::string& t) -> std::optional<std::string> {
        return t == "壹元整" ? std::optional<std::string>("壹圓整") : std::nullopt;
    };
    const auto out = texts(assembler.assemble(in));
    EXPECT_NE(std::find(out.begin(), out.end(), "壹圓整"), out.end());
}

}  // namespace
}  // namespace ravo

namespace ravo {
namespace {

// The first list holds the pinyin syllables, the second the English words.
LatinInference latinWith(std::initializer_list<const char*> syllables, std::initializer_list<const char*> english) {
    WordSet s, e;
    for (auto x : syllables) s.insert(x);
    for (auto x : english) e.insert(x);
    return LatinInference(std::move(s), std::move(e));
}

// "nihao" splits into the known syllables ni and hao, so it is probably meant as pinyin and waits
// at index 4, the last of a page of five. "cat" does not split into these syllables and goes
// first.
TEST_F(AssemblerTest, LatinCandidatesGoFirstOrLast) {
    assembler.latin = latinWith({"ni", "hao", "ma"}, {"man"});
    auto in = input(InputMode::chinese, "nihao", engineList({"你好", "拟好", "你", "泥", "尼", "妮"}));
    auto out = assembler.assemble(in);
    EXPECT_EQ(out[4], Candidate("nihao", Candidate::Source::latin()));  // reads as pinyin: the last slot of the page
    in = input(InputMode::chinese, "cat", engineList({"猫"}));
    EXPECT_EQ(assembler.assemble(in).front(), Candidate("cat", Candidate::Source::latin()));
    in = input(InputMode::chinese, "nihao", engineList({"nihao"}));  // already there: not twice
    EXPECT_EQ(assembler.assemble(in).size(), 1u);
}

// The reading is kana with a stray letter, so the word has to be looked up by the typed letters
// "computer". The stored word comes before the two spellings of the table, then the engine's
// first, and the Latin spelling takes the last slot of the page.
TEST_F(AssemblerTest, ForeignWordsLeadLearnedOnesAreEstablished) {
    auto table = LoanwordTable(LoanwordTable::encode({{"computer", {"コンピューター", "コンピュータ"}, false}}));
    std::vector<LoanwordTable> tables;
    // Moved in with push_back because an initializer list would copy the table.
    tables.push_back(std::move(table));
    auto foreign = std::make_shared<ForeignWords>(std::move(tables), std::nullopt);
    assembler.latin = latinWith({}, {"computer"});
    store->add(InputMode::japanese, "computer", "コンピュータ―", LearnedWord::Kind::user);
    auto in = input(InputMode::japanese, "こんぷてr", engineList({"混", "今", "根", "紺", "献", "建"}));
    in.state.typed = "computer";
    in.foreignWords = foreign;
    const auto out = assembler.assemble(in);
    ASSERT_GE(out.size(), 6u);
    const auto spelling = Candidate::Source::foreignWord("computer");
    // The stored word ends in a different character from コンピューター, so the two are not merged. It
    // also carries the foreign word source, not that of an ordinary learned word.
    EXPECT_EQ(out[0], Candidate("コンピュータ―", spelling));
    EXPECT_EQ(out[1], Candidate("コンピューター", spelling));
    EXPECT_EQ(out[2], Candidate("コンピュータ", spelling));
    EXPECT_EQ(out[3].text, "混");
    EXPECT_EQ(out[4], Candidate("computer", Candidate::Source::latin()));
}

}  // namespace
}  // namespace ravo
