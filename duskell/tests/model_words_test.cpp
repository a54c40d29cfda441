// The re-ranking's kept word-model words give what the model itself gives,
// for words asked again, for readings and spellings that join alike, and
// after the model is replaced; a conversion's score reads its kana words as
// the words around them make likeliest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duskell/model_words.h"
#include "kanakanji/dictionary/word_model.h"

namespace ravo {
namespace {

namespace kk = kanakanji;

std::shared_ptr<const kk::WordModel> modelOf(const std::string& unigrams) {
    return kk::WordModel::fromBytes(
        kk::WordModel::build("\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n" + unigrams + "\n\\end\\\n"));
}

kk::DicdataElement word(const std::string& text, const std::string& ruby) {
    return kk::DicdataElement(text, ruby, 1285, 1285, 0, -5);
}

TEST(ModelWords, GiveTheModelsOwnWords) {
    // One model knows かみ/紙 and か/ミ紙 (a reading and spelling that join
    // alike in either cut), the other only the conjugated 書 and its endings.
    const auto first = modelOf("-1.0\tかみ/紙\n-2.0\tか/ミ紙\n-1.5\tき/気\n-1.2\tが/が\n");
    const auto second = modelOf("-1.0\tか/書\n-1.1\tき/き\n-1.3\tます/ます\n-1.4\tが/が\n-2.0\tかみ/紙\n");
    const std::vector<std::vector<kk::DicdataElement>> conversions = {
        {word("紙", "カミ")},
        {word("ミ紙", "カ")},
        {word("紙", "カミ"), word("ミ紙", "カ")},
        {word("気", "キ"), word("が", "ガ")},
        {word("書きます", "カキマス"), word("が", "ガ")},
        {word("書き", "カキ"), word("紙", "カミ")},
        {word("ない", "ナイ")},
        {},
    };
    ModelWords kept;
    for (const auto* model : {&first, &second, &first}) {
        // Twice over: the second round reads what the first one kept.
        for (int round = 0; round < 2; ++round)
            for (const auto& conversion : conversions) {
                std::string where;
                for (const auto& e : conversion) where += e.ruby + "/" + e.word + " ";
                EXPECT_EQ(kept.of(*model, conversion), (*model)->words(conversion))
                    << where << "round " << round << (model == &second ? " second model" : " first model");
            }
    }
    EXPECT_GT(kept.count(), 0u);
}

std::shared_ptr<const kk::WordModel> modelOf(const std::string& unigrams, const std::string& bigrams) {
    return kk::WordModel::fromBytes(kk::WordModel::build("\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n" + unigrams +
                                                         "\n\\2-grams:\n" + bigrams + "\n\\end\\\n"));
}

TEST(ModelWords, ScoreAKanaWordAsTheWordsAroundItMakeLikeliest) {
    // Alone, よう reads likelier as よ う; after の the model has の よう and
    // よう な, so 猫のような reads 猫 の よう な.
    const auto model = modelOf("-2.0\tねこ/猫\t-0.3\n-1.5\tの/の\t-0.3\n-4.0\tよう/よう\t-0.3\n-0.8\tよ/よ\t-0.3\n"
                               "-0.8\tう/う\t-0.3\n-1.5\tな/な\t-0.3\n-2.5\tよう/様\t-0.3\n",
                               "-0.2\tの/の よう/よう\n-0.2\tよう/よう な/な\n-0.4\tの/の よう/様\n-0.3\tよう/様 な/な\n");
    const auto id = [&](const char* w) { return model->id(w); };
    ModelWords kept;
    const std::vector<kk::DicdataElement> kana = {word("猫", "ネコ"), word("の", "ノ"), word("ような", "ヨウナ")};
    const std::vector<kk::DicdataElement> alone = {word("ような", "ヨウナ")};
    const std::vector<kk::DicdataElement> kanji = {word("猫", "ネコ"), word("の", "ノ"), word("様", "ヨウ"),
                                                   word("な", "ナ")};
    ASSERT_EQ(model->words(kana), (std::vector<std::int32_t>{id("ねこ/猫"), id("の/の"), id("よ/よ"), id("う/う"),
                                                             id("な/な")}));
    for (int round = 0; round < 2; ++round) {  // the second reads what the first kept
        EXPECT_FLOAT_EQ(kept.score(model, kana),
                        model->score({id("ねこ/猫"), id("の/の"), id("よう/よう"), id("な/な")}, true));
        EXPECT_FLOAT_EQ(kept.score(model, alone), model->score(model->words(alone), true));
        // Without kana words the score is the model's own.
        EXPECT_FLOAT_EQ(kept.score(model, kanji), model->score(model->words(kanji), true));
    }
    // The kana spelling now leads as the model's counts say; read piece by
    // piece it fell behind.
    EXPECT_GT(kept.score(model, kana), kept.score(model, kanji));
    EXPECT_LT(model->score(model->words(kana), true), model->score(model->words(kanji), true));
    // A kana word the model has no piece of scores as unknown, as the model does.
    const std::vector<kk::DicdataElement> unknown = {word("猫", "ネコ"), word("ぬ", "ヌ")};
    EXPECT_FLOAT_EQ(kept.score(model, unknown), model->score(model->words(unknown), true));
}

}  // namespace
}  // namespace ravo
