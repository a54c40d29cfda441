#include "tools/ipadic_dictionary/model_unigrams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <limits>

#include "platform/testing/mutation.h"
#include "tools/ipadic_dictionary/ipadic_dictionary.h"

using kanakanji::DicdataElement;

namespace {

// A small model as libkkc-data writes it: reading/spelling words, verbs as stem and ending.
constexpr std::string_view sampleArpa =
    "\n\\data\\\nngram 1=9\nngram 2=1\n\n\\1-grams:\n"
    "-2.1\t</s>\n-99\t<s>\t-0.2\n"
    "-3.0\tえき/駅\t-0.8\n"
    "-5.1\tえき/易\t-0.2\n"
    "-4.2\tか/買\t-0.9\n"
    "-4.5\tか/飼\t-0.7\n"
    "-4.0\tやさい/野菜\t-0.3\n"
    "-4.4\tくだもの/果物\t-0.3\n"
    "-5.0\tとうめん/当面\n"
    "-6.0\tあいまい/曖昧\n"
    "-3.9\tnot a pair\n"
    "x\tいぬ/犬\n"
    "\n\\2-grams:\n-1.0\tえき/駅 か/買\n\\end\\\n";

}  // namespace

TEST(ModelUnigrams, ReadsTheFirstSectionsPairsInKatakanaAndSkipsTheRest) {
    const auto unigrams = ipadic::readArpaUnigrams(sampleArpa);
    EXPECT_EQ(unigrams.size(), 8u);
    EXPECT_FLOAT_EQ(unigrams.at("エキ\t駅"), -3.0f);
    EXPECT_FLOAT_EQ(unigrams.at("カ\t買"), -4.2f);
    EXPECT_FALSE(unigrams.contains("イヌ\t犬"));  // a damaged probability
    EXPECT_THROW(ipadic::readArpaUnigrams("no sections"), ipadic::GenerationError);
}

TEST(ModelUnigrams, ConjugatedFormsAreFoundThroughTheirStems) {
    const auto unigrams = ipadic::readArpaUnigrams(sampleArpa);
    const DicdataElement kau("買う", "カウ", 700, 700, 0, -5.0f), kawa("買わ", "カワ", 701, 701, 0, -5.0f);
    EXPECT_FLOAT_EQ(ipadic::modelProbability(unigrams, kau, true), -4.2f);
    EXPECT_FLOAT_EQ(ipadic::modelProbability(unigrams, kawa, true), -4.2f);
    // Only conjugated forms go through a stem; a reading that does not end as the spelling finds nothing.
    EXPECT_TRUE(std::isnan(ipadic::modelProbability(unigrams, kau, false)));
    EXPECT_TRUE(std::isnan(ipadic::modelProbability(unigrams, DicdataElement("買う", "カエ", 700, 700, 0, -5.0f), true)));
    EXPECT_FLOAT_EQ(ipadic::modelProbability(unigrams, DicdataElement("駅", "エキ", 1285, 1285, 0, -5.0f), false), -3.0f);
}

TEST(ModelUnigrams, AFormsStemIsWhatItSharesWithItsBaseForm) {
    // libkkc-data writes a verb as its stem: み/見 for 見る, みせ/見せ for 見せる.
    const auto unigrams = ipadic::readArpaUnigrams(
        "\\1-grams:\n-3.8\tみ/見\n-4.6\tみせ/見せ\n-3.7\tつ/つ\n-4.5\tつ/付\n-2.0\tよく/よく\n-1.5\tの/の\n");
    struct Case {
        const char* word;
        const char* ruby;
        const char* base;
        float p;  // NaN: none
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"見せる", "ミセル", "見せる", -4.6f},  // the base form without its last character
        {"見せれ", "ミセレ", "見せる", -4.6f},
        {"見れ", "ミレ", "見る", -3.8f},
        {"のめ", "ノメ", "のむ", none},         // not through の, the particle's
        {"よく", "ヨク", "よい", -2.0f},         // a form the model writes whole
        {"見せ", "ミセ", "見せる", -4.6f},      // a form that is the stem
        {"付い", "ツイ", "付く", -4.5f},
        {"する", "スル", "する", none},         // no stem in the model
        {"見せる", "ミセル", "", -3.8f},         // without a base form: the spelling less its kana
    };
    for (const auto& c : cases) {
        const float p = ipadic::modelProbability(unigrams, DicdataElement(c.word, c.ruby, 700, 700, 0, -5.0f), true, c.base);
        if (std::isnan(c.p)) EXPECT_TRUE(std::isnan(p)) << c.word;
        else EXPECT_FLOAT_EQ(p, c.p) << c.word;
    }
}

TEST(ModelUnigrams, WhatAProbabilityIsWorthInAClassIsSetByTheSpellingsBestEntries) {
    // Five common words that mecab-ipadic also has as places, priced low
    // there; and five place names whose only entry is the place, one of them
    // priced far below what its probability is worth.
    std::string arpa = "\\1-grams:\n";
    std::vector<DicdataElement> words;
    const char* readings[][2] = {{"と", "ト"}, {"か", "カ"}, {"さ", "サ"}, {"た", "タ"}, {"な", "ナ"}};
    for (int i = 0; i < 5; ++i) {
        const std::string common = "中" + std::to_string(i), place = "京" + std::to_string(i);
        arpa += "-3.6\tなか/" + common + "\n-3.6\tきょう" + readings[i][0] + "/" + place + "\n";
        words.emplace_back(common, "ナカ", 1285, 1285, 0, -3.0f);
        words.emplace_back(common, "ナカ", 1293, 1293, 0, -12.0f);
        words.emplace_back(place, std::string("キョウ") + readings[i][1], 1293, 1293, 0, i == 0 ? -12.0f : -4.0f);
    }
    const std::vector<bool> conjugated(words.size(), false);
    const auto unigrams = ipadic::readArpaUnigrams(arpa);
    ipadic::priceModelWords(words, conjugated, unigrams);
    // The places are worth -4 at that probability: the far one comes within the
    // margin, the others keep about their value; the common words' place entries
    // do not pull them down to -12.
    EXPECT_NEAR(words[2].baseValue, -4.0f - ipadic::modelOutlierMargin, 0.11f);
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(words[3 * i + 2].baseValue, -4.0f, 0.11f) << words[3 * i + 2].word;
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(words[3 * i].baseValue, -3.0f, 0.11f);
}

TEST(ModelUnigrams, TheModelsSpellingLeadsItsReadingAndNoneGetsCheaper) {
    const auto unigrams = ipadic::readArpaUnigrams(sampleArpa);
    std::vector<DicdataElement> words = {
        DicdataElement("易", "エキ", 1285, 1285, 0, -4.0f),
        DicdataElement("駅", "エキ", 1285, 1285, 0, -6.0f),
        DicdataElement("飼う", "カウ", 700, 700, 0, -5.0f),
        DicdataElement("買う", "カウ", 700, 700, 0, -5.5f),
        DicdataElement("カウ", "カウ", 1285, 1285, 0, -3.0f),  // not in the model: unchanged here
    };
    const std::vector<bool> conjugated = {false, false, true, true, false};
    EXPECT_EQ(ipadic::priceModelWords(words, conjugated, unigrams), 4u);
    const float lead = ipadic::modelLead, w = ipadic::modelWeight, ln10 = std::log(10.0f);
    EXPECT_FLOAT_EQ(words[1].baseValue, -4.0f + lead);                          // 駅 above 易
    EXPECT_FLOAT_EQ(words[0].baseValue, std::max(-4.0f, -4.0f + lead + w * (-2.1f) * ln10));
    EXPECT_FLOAT_EQ(words[3].baseValue, -5.0f + lead);                          // 買う above 飼う
    EXPECT_FLOAT_EQ(words[2].baseValue, -5.0f);
    EXPECT_FLOAT_EQ(words[4].baseValue, -3.0f);
}

TEST(ModelUnigrams, TheMostProbableNounOfAReadingLeadsItsNounsOfEveryCommonClass) {
    const auto unigrams = ipadic::readArpaUnigrams(
        "\\1-grams:\n-4.5\tかくりつ/確率\n-4.7\tかくりつ/確立\n-3.7\tきのう/機能\n-4.9\tきのう/昨日\n"
        "-4.0\tきょうと/京都\n-4.8\tきょうと/教徒\n-4.0\tしょう/省\n-3.0\tしょう/章\n"
        "-4.1\tきょう/教\n-4.5\tきょう/今日\n");
    std::vector<DicdataElement> words = {
        DicdataElement("確率", "カクリツ", 1285, 1285, 0, -5.9f),  // a common noun priced behind
        DicdataElement("確立", "カクリツ", 1283, 1283, 0, -4.5f),  // a サ変 noun
        DicdataElement("機能", "キノウ", 1283, 1283, 0, -3.3f),    // leads already
        DicdataElement("昨日", "キノウ", 1314, 1314, 0, -5.1f),
        DicdataElement("京都", "キョウト", 1293, 1293, 0, -6.0f),  // a place name: not a common class
        DicdataElement("教徒", "キョウト", 1285, 1285, 0, -3.9f),
        DicdataElement("章", "ショウ", 1300, 1300, 0, -7.0f),      // a counter
        DicdataElement("省", "ショウ", 1285, 1285, 0, -4.0f),
        DicdataElement("教", "キョウ", 1285, 1285, 0, -6.0f),      // one character: left behind
        DicdataElement("今日", "キョウ", 1314, 1314, 0, -3.0f),
    };
    ipadic::priceModelWords(words, std::vector<bool>(words.size(), false), unigrams);
    // Each leads its own reading and class by modelLead first; then 確率 leads 確立.
    const float lead = ipadic::modelLead;
    const std::vector<float> expected = {-4.5f + 2 * lead, -4.5f + lead, -3.3f + lead, -5.1f + lead,
                                         -6.0f + lead,     -3.9f + lead, -7.0f + lead, -4.0f + lead,
                                         -6.0f + lead,     -3.0f + lead};
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_NEAR(words[i].baseValue, expected[i], 1e-4) << words[i].word;
}

TEST(ModelUnigrams, TheReadingsOfOneSpellingComeWithinTheModelsRatio) {
    // mecab-ipadic reads 日本 ニッポン (3490) far more often than ニホン (11395); people write both.
    const auto unigrams = ipadic::readArpaUnigrams("\\1-grams:\n-3.49\tにっぽん/日本\n-3.83\tにほん/日本\n-5.0\tにほん/二本\n");
    std::vector<DicdataElement> words = {
        DicdataElement("日本", "ニッポン", 1294, 1294, 0, -4.36f),
        DicdataElement("日本", "ニホン", 1294, 1294, 0, -14.24f),
        DicdataElement("二本", "ニホン", 1285, 1285, 0, -20.0f),  // another class: its own
    };
    ipadic::priceModelWords(words, {false, false, false}, unigrams);
    const float ln10 = std::log(10.0f);
    EXPECT_NEAR(words[1].baseValue, -4.36f + ipadic::modelWeight * (-0.34f) * ln10 + ipadic::modelLead, 1e-4);
    EXPECT_NEAR(words[0].baseValue, -4.36f + ipadic::modelLead, 1e-4);
    EXPECT_NEAR(words[2].baseValue, -20.0f + ipadic::modelLead, 1e-4);
}

TEST(ModelUnigrams, OneKanjiProperNounsFallBehind) {
    std::vector<DicdataElement> words = {
        DicdataElement("伊", "イ", 1294, 1294, 0, -6.0f),
        DicdataElement("加", "カ", 1294, 1294, 0, -6.0f),
        DicdataElement("伊達", "ダテ", 1290, 1290, 0, -6.0f),
        DicdataElement("駅", "エキ", 1285, 1285, 0, -6.0f),
        DicdataElement("ア", "ア", 1288, 1288, 0, -6.0f),
    };
    EXPECT_EQ(ipadic::priceOneKanjiProperNouns(words), 2u);
    EXPECT_FLOAT_EQ(words[0].baseValue, -6.0f - ipadic::oneKanjiProperNounPenalty);
    EXPECT_FLOAT_EQ(words[1].baseValue, -6.0f - ipadic::oneKanjiProperNounPenalty);
    for (std::size_t i = 2; i < words.size(); ++i) EXPECT_FLOAT_EQ(words[i].baseValue, -6.0f);
}

TEST(ModelUnigrams, AnUnseenSpellingFallsBehindEverySeenSpellingOfItsReading) {
    std::vector<DicdataElement> words = {
        DicdataElement("藍", "アイダ", 1285, 1285, 0, -3.0f),  // unseen, standalone noun
        DicdataElement("間", "アイダ", 1314, 1314, 0, -5.0f),  // seen, another standalone noun class
        DicdataElement("あいだ", "アイダ", 1285, 1285, 0, -2.0f),  // kana as typed: left alone
        DicdataElement("会田", "アイダ", 1290, 1290, 0, -9.0f),  // already behind
        DicdataElement("逢っ", "アッ", 600, 600, 0, -4.0f),      // unseen verb form
        DicdataElement("会っ", "アッ", 600, 600, 0, -6.0f),      // seen, same class
        DicdataElement("アッ", "アッ", 1300, 1300, 0, -1.0f),    // unseen suffix: nothing of its class to stay behind
    };
    const std::vector<bool> seen = {false, true, false, false, false, true, false};
    EXPECT_EQ(ipadic::priceUnseenSpellings(words, seen), 2u);
    EXPECT_FLOAT_EQ(words[0].baseValue, -5.0f - ipadic::unseenStep);
    EXPECT_FLOAT_EQ(words[1].baseValue, -5.0f);
    EXPECT_FLOAT_EQ(words[2].baseValue, -2.0f);
    EXPECT_FLOAT_EQ(words[3].baseValue, -9.0f);
    EXPECT_FLOAT_EQ(words[4].baseValue, -6.0f - ipadic::unseenStep);
    EXPECT_FLOAT_EQ(words[6].baseValue, -1.0f);
}

TEST(ModelUnigrams, TheModelsNounsTheDictionaryLacksJoinAsCommonNouns) {
    // Five common nouns of the dictionary near 10^-4 price the nouns added there.
    std::string arpa(sampleArpa);
    std::string extra = "-4.0\tとりあつか/取扱\n-4.0\tあいす/アイス\n-4.0\tあいす/愛す\n";
    std::vector<DicdataElement> words = {DicdataElement("取扱う", "トリアツカウ", 700, 700, 0, -5.0f)};
    std::vector<bool> conjugated = {true};
    for (int i = 0; i < 5; ++i) {
        const std::string spelling = "県" + std::to_string(i);
        extra += "-3.9\tけん/" + spelling + "\n";
        words.emplace_back(spelling, "ケン", 1285, 1285, 0, -6.0f - static_cast<float>(i));
        conjugated.push_back(false);
    }
    words.emplace_back("当面", "トウメン", 1314, 1314, 0, -7.0f);  // spelled: another class does not add it
    conjugated.push_back(false);
    arpa.insert(arpa.find("-3.0\t"), extra);
    const auto unigrams = ipadic::readArpaUnigrams(arpa);
    const auto before = words.size();
    EXPECT_EQ(ipadic::addModelNouns(words, conjugated, unigrams), 3u);
    std::vector<std::string> added;
    for (std::size_t i = before; i < words.size(); ++i) {
        added.push_back(words[i].word);
        EXPECT_EQ(words[i].lcid, 1285);
        EXPECT_FLOAT_EQ(words[i].baseValue, -8.0f);  // the median of the five
    }
    // 野菜 and 果物 (nearest priced bin), アイス read as written; not 曖昧 (too rare), 愛す (hiragana),
    // 取扱 (a verb's stem), 駅 and 易 (one character), 当面 (spelled).
    EXPECT_EQ(added, (std::vector<std::string>{"アイス", "果物", "野菜"}));
}

TEST(ModelUnigrams, AWordAnotherDictionaryListsJoinsAtAnyProbabilityWithItsKana) {
    std::string arpa(sampleArpa);
    std::string extra =
        "-5.8\tのみかい/飲み会\n-5.8\tいつごろ/いつ頃\n-5.8\tさんけつ/酸欠\n-5.8\tあまやか/甘やか\n"
        "-5.8\tぱっと/パッと\n-5.8\tどうも/どうも\n-5.8\tかみ/神み\n-4.0\tのみだい/飲み代\n";
    std::vector<DicdataElement> words = {DicdataElement("甘やかす", "アマヤカス", 700, 700, 0, -5.0f)};
    std::vector<bool> conjugated = {true};
    for (int i = 0; i < 5; ++i) {
        const std::string spelling = "県" + std::to_string(i);
        extra += "-5.6\tけん/" + spelling + "\n";
        words.emplace_back(spelling, "ケン", 1285, 1285, 0, -6.0f - static_cast<float>(i));
        conjugated.push_back(false);
    }
    arpa.insert(arpa.find("-3.0\t"), extra);
    const auto unigrams = ipadic::readArpaUnigrams(arpa);
    // skkdic's words; 神み (read かみ) is listed under another reading.
    const std::unordered_set<std::string> listed = {"ノミカイ\t飲み会", "イツゴロ\tいつ頃", "サンケツ\t酸欠",
                                                    "アマヤカ\t甘やか", "パット\tパッと", "ドウモ\tどうも",
                                                    "カミミ\t神み", "アイマイ\t曖昧"};
    auto added = [&](const std::unordered_set<std::string>& l) {
        auto copy = words;
        ipadic::addModelNouns(copy, conjugated, unigrams, l);
        std::vector<std::string> spellings;
        for (std::size_t i = words.size(); i < copy.size(); ++i) {
            spellings.push_back(copy[i].word);
            EXPECT_EQ(copy[i].lcid, 1285) << copy[i].word;
        }
        std::sort(spellings.begin(), spellings.end());
        return spellings;
    };
    // Listed: 飲み会, いつ頃, 酸欠 and 曖昧 however rare, パッと read as written; not 甘やか
    // (it begins 甘やかす), どうも (all kana) or 神み (not under the model's reading).
    // Unlisted, the model's kanji nouns alone: 飲み代 holds kana, so only 当面, 果物 and 野菜.
    EXPECT_EQ(added(listed), (std::vector<std::string>{"いつ頃", "パッと", "当面", "曖昧", "果物", "酸欠", "野菜", "飲み会"}));
    EXPECT_EQ(added({}), (std::vector<std::string>{"当面", "果物", "野菜"}));
}

TEST(ModelUnigrams, ANounOfOneHiraganaTakesNothingFromTheModelsParticle) {
    const auto unigrams = ipadic::readArpaUnigrams("\\1-grams:\n-2.5\tわ/わ\n-3.0\tね/ね\n-4.0\tわ/輪\n");
    const std::vector<DicdataElement> words = {
        DicdataElement("わ", "ワ", 291, 291, 0, -6.0f),    // the particle
        DicdataElement("わ", "ワ", 1285, 1285, 0, -9.0f),  // a noun
        DicdataElement("ね", "ネ", 625, 625, 0, -9.0f),    // a form of ねる the analysed text has
        DicdataElement("輪", "ワ", 1285, 1285, 0, -9.0f),
    };
    // Counted so rarely that its counted share is nothing beside the model's.
    const ipadic::WordCounts counts = {{{"ね", "ネ", 625, 625}, 1}, {{"他", "ホカ", 1285, 1285}, 100'000'000}};
    const auto p = ipadic::wordProbabilities(words, {false, false, true, false}, unigrams, counts);
    const float half = std::log10(1 - static_cast<float>(ipadic::countedShare));
    EXPECT_NEAR(p[0], -2.5f + half, 1e-4);
    EXPECT_TRUE(std::isnan(p[1]));
    EXPECT_NEAR(p[2], -3.0f + half, 1e-3);
    EXPECT_NEAR(p[3], -4.0f + half, 1e-4);
}

TEST(ModelUnigrams, AFormWrittenInKanaIsTheModelsOnlyWhereTheAnalysedTextShowsIt) {
    // The model's かっ is mostly よかった's ending, its いっ a kana 言っ or 行っ.
    const auto unigrams = ipadic::readArpaUnigrams("\\1-grams:\n-4.0\tかっ/かっ\n-4.6\tいっ/いっ\n-4.3\tか/勝\n");
    const std::vector<DicdataElement> words = {
        DicdataElement("かっ", "カッ", 742, 742, 0, -14.0f),  // かつ's form, never counted
        DicdataElement("いっ", "イッ", 786, 786, 0, -14.0f),  // いる (要る)'s form, never counted
        DicdataElement("いっ", "イッ", 830, 830, 0, -9.0f),   // いう's form, counted
        DicdataElement("勝っ", "カッ", 742, 742, 0, -7.0f),   // through its stem
        DicdataElement("かっ", "カッ", 1285, 1285, 0, -9.0f),  // not a conjugated form: as before
    };
    const ipadic::WordCounts counts = {{{"いっ", "イッ", 830, 830}, 1}, {{"他", "ホカ", 1285, 1285}, 100'000'000}};
    const auto p = ipadic::wordProbabilities(words, {true, true, true, true, false}, unigrams, counts, {"かつ", "いる", "いう", "勝つ", "かっ"});
    const float half = std::log10(1 - static_cast<float>(ipadic::countedShare));
    struct Case {
        std::size_t word;
        float expected;  // NaN: nothing
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [i, expected] : std::vector<Case>{{0, none}, {1, none}, {2, -4.6f + half}, {3, -4.3f + half}, {4, -4.0f + half}}) {
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(p[i])) << i;
        else EXPECT_NEAR(p[i], expected, 1e-3) << i;
    }
}

TEST(ModelUnigrams, KatakanaNounsFallBehindTheHiraganaSpellingTheModelWritesMoreOften) {
    const auto unigrams = ipadic::readArpaUnigrams(
        "\\1-grams:\n-4.5\tはず/はず\n-5.3\tはず/ハズ\n-3.5\tぺーじ/ページ\n-3.0\tぺーじ/頁\n"
        "-4.0\tいん/院\n-4.5\tいん/イン\n-4.0\tめも/メモ\n-5.0\tめも/めも\n");
    std::vector<DicdataElement> words = {
        DicdataElement("ハズ", "ハズ", 1285, 1285, 0, -4.5f),   // a common noun priced far above
        DicdataElement("はず", "ハズ", 1310, 1310, 0, -8.2f),   // the dependent noun people write
        DicdataElement("ページ", "ページ", 1285, 1285, 0, -4.0f),  // beside a kanji homophone: kept
        DicdataElement("頁", "ページ", 1285, 1285, 0, -5.0f),
        DicdataElement("イン", "イン", 1285, 1285, 0, -6.0f),
        DicdataElement("院", "イン", 1285, 1285, 0, -5.0f),
        DicdataElement("メモ", "メモ", 1285, 1285, 0, -5.0f),  // the model writes it in katakana
        DicdataElement("めも", "メモ", 1285, 1285, 0, -7.0f),
        DicdataElement("ハズ", "ハズ", 600, 600, 0, -3.0f),    // not a noun
    };
    EXPECT_EQ(ipadic::priceKatakanaNounsBehindTheModelsSpelling(words, unigrams), 1u);
    EXPECT_FLOAT_EQ(words[0].baseValue, -8.2f - ipadic::katakanaModelStep);
    const std::vector<float> kept = {-8.2f, -4.0f, -5.0f, -6.0f, -5.0f, -5.0f, -7.0f, -3.0f};
    for (std::size_t i = 1; i < words.size(); ++i) EXPECT_FLOAT_EQ(words[i].baseValue, kept[i - 1]) << i;
}

TEST(ModelUnigramsFuzz, DamagedModelsGiveOnlyWellFormedPairs) {
    const std::string arpa(sampleArpa);
    platform::testing::fuzz({arpa, arpa + arpa}, 300, 41, [&](const std::string& bytes, int) {
        try {
            for (const auto& [k, p] : ipadic::readArpaUnigrams(bytes)) {
                ASSERT_NE(k.find('\t'), std::string::npos);
                ASSERT_LE(p, 0.0f);
            }
        } catch (const ipadic::GenerationError&) {
        }
    });
}

TEST(ModelUnigrams, AKanaSpellingTheModelPrefersJoinsTheClassesOfItsKanji) {
    const auto unigrams = ipadic::readArpaUnigrams(
        "\\1-grams:\n-4.9\tさすが/さすが\n-5.3\tさすが/流石\n-4.3\tところ/所\n-4.4\tところ/ところ\n"
        "-4.0\tこと/こと\n-4.1\tこと/事\n-2.0\tは/は\n-4.0\tは/歯\n-3.0\tその/その\n-4.0\tその/園\n"
        "-4.0\tいく/いく\n-4.2\tいく/幾\n");
    std::vector<DicdataElement> words = {
        DicdataElement("さすが", "サスガ", 1281, 1281, 0, -7.5f),  // an adverb only
        DicdataElement("流石", "サスガ", 1281, 1281, 0, -6.5f),
        DicdataElement("流石", "サスガ", 1285, 1285, 0, -7.0f),    // and a noun: さすが joins it
        DicdataElement("ところ", "トコロ", 1310, 1310, 0, -6.0f),  // the model prefers the kanji
        DicdataElement("所", "トコロ", 1285, 1285, 0, -5.0f),
        DicdataElement("こと", "コト", 1285, 1285, 0, -8.0f),      // in the kanji's class already
        DicdataElement("事", "コト", 1285, 1285, 0, -7.0f),
        DicdataElement("は", "ハ", 1285, 1285, 0, -9.0f),          // one kana: the particle's count
        DicdataElement("歯", "ハ", 1283, 1283, 0, -6.0f),
        DicdataElement("その", "ソノ", 1315, 1315, 0, -2.0f),      // an adnominal, not a noun
        DicdataElement("園", "ソノ", 1285, 1285, 0, -8.0f),
        DicdataElement("いく", "イク", 600, 600, 0, -6.0f),        // a verb form
        DicdataElement("幾", "イク", 1285, 1285, 0, -8.0f),
    };
    std::vector<bool> conjugated(words.size(), false);
    conjugated[11] = true;
    const auto before = words;
    ASSERT_EQ(ipadic::offerKanaInKanjiClasses(words, conjugated, unigrams), 1u);
    ASSERT_EQ(words.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(words[i].baseValue, before[i].baseValue) << words[i].word;
    const auto& added = words.back();
    EXPECT_EQ(added.word, "さすが");
    EXPECT_EQ(added.ruby, "サスガ");
    EXPECT_EQ(added.lcid, 1285);
    EXPECT_EQ(added.rcid, 1285);
    EXPECT_FLOAT_EQ(added.baseValue, -7.0f + ipadic::modelLead);
}
