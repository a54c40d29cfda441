#include <gtest/gtest.h>

#include "learning/tests/store_fixture.h"

namespace ravo {
namespace {

class StoreLookupTest : public testing::StoreTest {
protected:
    std::vector<std::string> texts(const std::vector<LearnedWord>& words) {
        std::vector<std::string> out;
        for (const auto& w : words) out.push_back(w.text);
        return out;
    }
    using Texts = std::vector<std::string>;
};

TEST_F(StoreLookupTest, RanksPinnedThenUserThenByUseKeepingInsertionOrderOnTies) {
    LearnedStore& s = open();
    EXPECT_TRUE(s.lookup("shi", InputMode::chinese).empty());
    for (const char* text : {"是", "事", "市", "时"}) s.learn(word("shi", text), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"是", "事", "市", "时"}));
    s.learn(word("shi", "时"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("SHI", InputMode::chinese)), (Texts{"时", "是", "事", "市"}));
    s.addUserWord("shi", "世", InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)).front(), "世");
    s.setPinned(true, s.lookup("shi", InputMode::chinese).back().id);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)).front(), "市");
    // Recency: a word used long ago falls behind one used once today.
    advance(90 * 86400.0);
    s.learn(word("shi", "是"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"市", "世", "是", "时", "事"}));
}

// A lookup starts from the order the last one ranked the reading's words in.
TEST_F(StoreLookupTest, RanksAfreshWhenTheWordsOrTheirScoresChangeBetweenLookups) {
    LearnedStore& s = open();
    for (const char* text : {"是", "事", "市"}) s.learn(word("shi", text), InputMode::chinese, std::nullopt);
    const auto ranked = s.lookup("shi", InputMode::chinese);
    EXPECT_EQ(texts(ranked), (Texts{"是", "事", "市"}));
    s.setPinned(true, ranked.back().id);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"市", "是", "事"}));
    // Unpinned, the tie falls back to the order the words were added in.
    s.setPinned(false, ranked.back().id);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"是", "事", "市"}));
    // One word out and one in: as many words as before, the newest last.
    s.deleteWords({ranked.front().id});
    s.learn(word("shi", "时"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"事", "市", "时"}));
    s.learn(word("shi", "时"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"时", "事", "市"}));
    // Ninety days on, a word used again comes before one used as often back then.
    advance(90 * 86400.0);
    s.learn(word("shi", "市"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.lookup("shi", InputMode::chinese)), (Texts{"市", "时", "事"}));
}

TEST_F(StoreLookupTest, ApostrophesAlsoFindWordsStoredWithoutThemWhereTheCutsFit) {
    LearnedStore& s = open();
    s.learn(word("xian", "西安"), InputMode::chinese, std::nullopt);
    s.learn(word("xian", "先"), InputMode::chinese, std::nullopt);
    s.learn(word("xi'an", "西安门"), InputMode::chinese, std::nullopt);
    // The typed key's own words come first; of the others only the
    // two-character word fits the single cut xi|an.
    EXPECT_EQ(texts(s.lookup("xi'an", InputMode::chinese)), (Texts{"西安门", "西安"}));
    EXPECT_EQ(texts(s.lookup("xian", InputMode::chinese)), (Texts{"西安", "先"}));
    // fang'e: "fange" cuts into two syllables in two ways (fan|ge, fang|e): nothing fits.
    s.learn(word("fange", "方额"), InputMode::chinese, std::nullopt);
    EXPECT_TRUE(s.lookup("fang'e", InputMode::chinese).empty());
    // Without a syllabary only the key's own words.
    open(std::nullopt);
    EXPECT_EQ(texts(store->lookup("xi'an", InputMode::chinese)), (Texts{"西安门"}));
    // Japanese and English readings never take that path.
    store->learn(word("ab", "AB"), InputMode::english, std::nullopt);
    EXPECT_TRUE(store->lookup("a'b", InputMode::english).empty());
}

TEST_F(StoreLookupTest, ReadingsAndWordsOfATextCompareInSimplifiedForm) {
    LearnedStore& s = open();
    auto forms = std::make_shared<testing::FakeChineseForms>();
    s.setChineseForms(forms);
    s.learn(word("zhongguo", "中国"), InputMode::chinese, ChineseScript::simplified);
    s.learn(word("zhongguo", "中国"), InputMode::chinese, ChineseScript::simplified);
    s.learn(word("zhongguo", "中國"), InputMode::chinese, ChineseScript::traditional);  // the same word
    s.learn(word("zhonggou", "中國"), InputMode::chinese, ChineseScript::traditional);
    EXPECT_EQ(s.reading("中國", InputMode::chinese), "zhongguo");
    EXPECT_FALSE(s.reading("中國", InputMode::japanese));
    const auto shown = s.words("中國", InputMode::chinese);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(s.words("中國", InputMode::english).size(), 0u);
    EXPECT_TRUE(s.contains("zhong'guo", "中國", InputMode::chinese));
    EXPECT_FALSE(s.contains("zhong", "中國", InputMode::chinese));
}

TEST_F(StoreLookupTest, ShowsChineseWordsInTheRequestedScript) {
    LearnedStore& s = open();
    s.learn(word("xuexiao", "学校"), InputMode::chinese, ChineseScript::simplified);
    s.learn(word("menkou", "門口"), InputMode::chinese, std::nullopt);
    s.learn(word("がっこう", "学校"), InputMode::japanese, std::nullopt);
    const LearnedWord school = s.lookup("xuexiao", InputMode::chinese)[0];
    const LearnedWord door = s.lookup("menkou", InputMode::chinese)[0];
    const LearnedWord gakkou = s.lookup("がっこう", InputMode::japanese)[0];
    // No converter: shown as stored.
    EXPECT_EQ(s.text(school, ChineseScript::traditional), "学校");
    auto forms = std::make_shared<testing::FakeChineseForms>();
    s.setChineseForms(forms);
    EXPECT_EQ(s.text(school, ChineseScript::traditional), "學校");
    EXPECT_EQ(s.text(school, ChineseScript::simplified), "学校");  // already in that script
    EXPECT_EQ(s.text(door, ChineseScript::simplified), "门口");    // script unknown
    EXPECT_EQ(s.text(gakkou, ChineseScript::traditional), "学校");
    EXPECT_EQ(s.text(school, ChineseScript::traditionalTaiwan), "学校");  // no converter for it
}

TEST_F(StoreLookupTest, ListsEveryModeMostRecentFirst) {
    LearnedStore& s = open();
    s.learn(word("a", "A"), InputMode::english, std::nullopt);
    advance(10);
    s.learn(word("か", "蚊"), InputMode::japanese, std::nullopt);
    advance(10);
    s.learn(word("ni", "你"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(texts(s.allWords()), (Texts{"你", "蚊", "A"}));
    EXPECT_EQ(texts(s.allWords(InputMode::japanese)), (Texts{"蚊"}));
    EXPECT_EQ(s.count(), 3u);
}

}  // namespace
}  // namespace ravo
