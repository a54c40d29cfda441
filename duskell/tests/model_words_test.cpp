// The re-ranking's kept word-model words give what the model itself gives,
// for words asked again, for readings and spellings that join alike, and
// after the model is replaced.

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

}  // namespace
}  // namespace ravo
