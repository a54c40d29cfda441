#include <gtest/gtest.h>

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"

using namespace kanakanji;
using kanakanji::testing::textsOf;

TEST(DefaultDictionaryConversion, ASentenceConvertsAmongTheFirstCandidates) {
    auto converter = KanaKanjiConverter::withDefaultDictionary(false);
    auto options = kanakanji::testing::requestOptions(10);
    options.requireJapanesePrediction = true;
    // Typed key by key, as the engine sends it: each request updates the lattice of the one before.
    const std::string keys = "nihongowonyuuryokusuru";
    ComposingText text;
    ConversionResult result;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text.insertAtCursorPosition(keys.substr(i, 1), InputStyle::roman2kana());
        result = converter->requestCandidates(text, options);
    }
    ASSERT_EQ(text.convertTarget, "にほんごをにゅうりょくする");
    const auto texts = textsOf(result.mainResults);
    ASSERT_FALSE(texts.empty());
    const auto found = std::find(texts.begin(), texts.end(), "日本語を入力する");
    EXPECT_LT(found - texts.begin(), 3) << texts.front();

    // The same sentence built at once gives the same best candidate.
    converter->stopComposition();
    const auto fresh = textsOf(converter->requestCandidates(text, options).mainResults);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(std::find(fresh.begin(), fresh.end(), "日本語を入力する") - fresh.begin(), found - texts.begin());
}
