/*
 * Exercises a llama context over tiny models on disk: opening, tokenizing, decoding, resetting,
 * and generating or ranking text. A context remembers the tokens it decoded last and reuses the
 * start that a new sequence shares with them. The count of newly decoded positions makes this
 * visible, so the expected numbers depend on the calls before them. A reset empties that memory,
 * and a failed or refused call must leave the context usable.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kanakanji/neural/neural_conversion_loop.h"
#include "kanakanji/neural/tests/neural_fixture.h"
#include "llama.h"
#include "platform/clock.h"

using namespace kanakanji;
using namespace kanakanji::testing;

namespace {

struct PellContextTest : ::testing::Test {
    TemporaryFolder folder;
};

// Copies the rows, because a view only points at logits that a later decode can replace. The cast
// widens the row count before the multiplication.
std::vector<float> rowsOf(const LogitsView& view) {
    return std::vector<float>(view.data, view.data + static_cast<std::ptrdiff_t>(view.rows) * view.vocabularySize);
}

}  // namespace

TEST(PellThreads, TwoProcessorsAreLeftToTheSystem) {
    // Two are held back and the result is kept between 1 and 8: 10 gives 8, 2 would give 0 and is
    // raised to 1, and 12 would give 10 and is lowered to 8.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 4}, {10, 8}, {12, 8}, {64, 8}};
    for (const auto& [processors, threads] : cases) EXPECT_EQ(pellThreadCount(processors), threads) << processors;
}

TEST_F(PellContextTest, FilesThatAreNoModelGiveThePartsStatusText) {
    const auto missing = (folder.path() / "nowhere" / "model.gguf").string();
    std::ofstream(folder.path() / "garbage.gguf") << "not a model at all";
    // A missing file and one with the wrong contents must give the same code and text.
    for (const auto& path : {missing, (folder.path() / "garbage.gguf").string()}) {
        try {
            LlamaPellContext::openModel(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const PellError& error) {
            EXPECT_EQ(error.code(), PellErrorCode::couldNotLoadModel);
            EXPECT_EQ(std::string(error.what()), "could not load model weight at " + path);
        }
    }
}

TEST_F(PellContextTest, TokensRoundTripAndMarkersAreNeverSpecial) {
    auto model = openTinyModel(folder);
    auto& context = *model.context;
    EXPECT_TRUE(context.tokenizeText("", false, false).empty());
    // The two flags add the start and the end token, so empty text can still yield a token.
    EXPECT_EQ(context.tokenizeText("", true, false), std::vector<std::int32_t>{context.bosToken()});
    EXPECT_EQ(context.tokenizeText("日本を", false, true),
              (std::vector<std::int32_t>{model.id("日本"), model.id("を"), context.eosToken()}));
    // The markers are ordinary pieces; "<s>" typed as text is not the start token.
    EXPECT_EQ(context.tokenizeText("\uEE00アイ\uEE01", true, false),
              (std::vector<std::int32_t>{context.bosToken(), model.id("\uEE00"), model.id("ア"), model.id("イ"),
                                         model.id("\uEE01")}));
    // One token for each of the three characters, so typed text cannot pass for a control token.
    EXPECT_EQ(context.tokenizeText("<s>", false, false).size(), 3u);
    // Control tokens have no bytes, so they add nothing to generated text.
    EXPECT_TRUE(context.tokenBytes(context.eosToken()).empty());
    EXPECT_TRUE(context.tokenBytes(context.bosToken()).empty());
    EXPECT_EQ(context.tokenBytes(model.id("日本語")), utf8Bytes("日本語"));
    // A character outside the vocabulary falls back to its bytes, one token each.
    const auto fallback = context.tokenizeText("猫", false, false);
    // 猫 is three bytes in UTF-8. Their tokens must come in order, or the joined bytes would not
    // spell it again.
    ASSERT_EQ(fallback.size(), 3u);
    std::vector<std::uint8_t> joined;
    for (const auto t : fallback) {
        const auto b = context.tokenBytes(t);
        ASSERT_EQ(b.size(), 1u);
        joined.push_back(b[0]);
    }
    EXPECT_EQ(joined, utf8Bytes("猫"));
    // A piece longer than the first 8-byte buffer is asked for again.
    EXPECT_EQ(context.tokenBytes(model.id("プロフィール:")), utf8Bytes("プロフィール:"));
}

TEST_F(PellContextTest, AShortTokenBufferIsRetriedWithTheSizeAsked) {
    // The vocabulary adds an end token too, so "a" needs three tokens for two slots.
    TinyModelSpec spec;
    // The two slots come from one byte of text and the start token; the model's own end token is
    // the third.
    spec.addEOSToken = true;
    auto model = openTinyModel(folder, spec);
    const auto tokens = model.context->tokenizeText("a", true, false);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens.front(), model.context->bosToken());
    EXPECT_EQ(model.context->tokenBytes(tokens[1]), utf8Bytes("a"));
    EXPECT_EQ(tokens.back(), model.context->eosToken());
}

TEST_F(PellContextTest, CachedPositionsAreNotDecodedAgainAndGiveTheSameLogits) {
    auto model = openTinyModel(folder);
    auto& context = *model.context;
    const std::int32_t a = model.id("日本"), b = model.id("語"), c = model.id("を"), d = model.id("入力");
    const std::vector<std::int32_t> abc{1, a, b, c}, abd{1, a, b, d};

    // The second argument is the first position whose logits are wanted. Nothing is cached yet, so
    // all four tokens are decoded.
    ASSERT_TRUE(context.computeLogits(abc, 3));
    EXPECT_EQ(context.lastDecodedCount(), 4);
    auto view = context.computeLogits(abd, 3);
    ASSERT_TRUE(view);
    // Both sequences begin with the same three tokens, so only the last one is new.
    EXPECT_EQ(context.lastDecodedCount(), 1);
    EXPECT_EQ(view->rows, 1);
    // Kept as a copy, to compare with the same position decoded without a cache at the end.
    const auto cached = rowsOf(*view);

    view = context.computeLogits(abc, 2);
    ASSERT_TRUE(view);
    // Three tokens are shared, but logits are wanted from position 2, so positions 2 and 3 are
    // both decoded.
    EXPECT_EQ(context.lastDecodedCount(), 2);
    EXPECT_EQ(view->rows, 2);
    // The same sequence again still decodes its last position anew.
    ASSERT_TRUE(context.computeLogits(abc, 3));
    EXPECT_EQ(context.lastDecodedCount(), 1);
    EXPECT_EQ(context.prevInput(), abc);

    context.resetModelContext();
    EXPECT_TRUE(context.prevInput().empty());
    view = context.computeLogits(abd, 3);
    ASSERT_TRUE(view);
    EXPECT_EQ(context.lastDecodedCount(), 4);
    const auto fresh = rowsOf(*view);
    ASSERT_EQ(fresh.size(), cached.size());
    // Decoding one token or four together can round differently, so the values are compared with a
    // tolerance.
    for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_NEAR(fresh[i], cached[i], 1e-4) << i;
}

TEST_F(PellContextTest, RefusedDecodesGiveNothingAndLeaveNoStaleCache) {
    auto model = openTinyModel(folder);
    auto& context = *model.context;
    // One token more than the 512 positions the context has.
    EXPECT_FALSE(context.computeLogits(std::vector<std::int32_t>(513, model.id("を")), 512));
    EXPECT_FALSE(context.computeLogits({}, 0));
    const std::vector<std::int32_t> tokens{1, model.id("日本")};
    // Two tokens have positions 0 and 1, so 2 lies past the end.
    EXPECT_FALSE(context.computeLogits(tokens, 2));  // no position to give logits for
    ASSERT_TRUE(context.computeLogits(tokens, 1));
    // A decode abandoned at its deadline is refused; the cache below it stays usable.
    platform::ManualClock clock;
    // The deadline is the present moment of a clock that stands still, so it has been reached
    // before decoding starts.
    context.setDeadline(&clock, clock.now());
    EXPECT_FALSE(context.computeLogits({1, model.id("日本"), model.id("語")}, 1));
    // Without this the passed deadline would refuse the next decode as well.
    context.setDeadline(nullptr, std::nullopt);
    // Logits were asked for from position 1, so only the token before it was kept.
    EXPECT_EQ(context.prevInput(), std::vector<std::int32_t>{1});
    ASSERT_TRUE(context.computeLogits({1, model.id("日本"), model.id("語")}, 2));
    // One of the three tokens is still cached, which leaves two to decode.
    EXPECT_EQ(context.lastDecodedCount(), 2);
}

TEST_F(PellContextTest, AFailedResetKeepsTheWorkingContext) {
    auto model = openTinyModel(folder);
    auto& context = *model.context;
    const std::vector<std::int32_t> tokens{1, model.id("日本"), model.id("語")};
    ASSERT_TRUE(context.computeLogits(tokens, 2));
    // The factory is shared by all contexts, so the real one is saved before a failing one takes
    // its place.
    auto& factory = LlamaPellContext::contextFactory();
    const auto real = factory;
    factory = [](llama_model*, llama_context_params) -> llama_context* { return nullptr; };
    try {
        context.resetModelContext();
        ADD_FAILURE() << "reset without a context succeeded";
    } catch (const PellError& error) {
        EXPECT_EQ(error.code(), PellErrorCode::couldNotLoadContext);
        EXPECT_STREQ(error.what(), "failed to load context");
    }
    // Put back after the try block, so that the reset below and later tests can make contexts
    // again.
    factory = real;
    // The old context still decodes, and is freed once when the object goes (the sanitizer watches).
    ASSERT_TRUE(context.computeLogits(tokens, 2));
    // A count of 1 shows that the cached tokens survived the failed reset too; an emptied context
    // would decode 3.
    EXPECT_EQ(context.lastDecodedCount(), 1);
    context.resetModelContext();
    ASSERT_TRUE(context.computeLogits(tokens, 2));
    EXPECT_EQ(context.lastDecodedCount(), 3);
}

TEST_F(PellContextTest, TwoModelsShareOneBackend) {
    auto first = openTinyModel(folder, {}, "a.gguf");
    TinyModelSpec other;
    other.seed = 7;
    auto second = openTinyModel(folder, other, "b.gguf");
    // Releasing one context must not shut down the backend that the second model still needs.
    first.context.reset();
    // The survivor still loads nothing new and decodes after the other's release.
    ASSERT_TRUE(second.context->computeLogits({1, second.id("日本")}, 1));
    auto third = openTinyModel(folder, {}, "c.gguf");
    EXPECT_TRUE(third.context->computeLogits({1, third.id("語")}, 1));
}

TEST_F(PellContextTest, GreedyDecodingFollowsTheModelToItsEnd) {
    TinyModelSpec spec;
    // The rules form a chain from 日本 through を and 入力 to the end token. The star covers pieces
    // without a rule of their own, so 語 leads to itself.
    spec.rules = {{"日本", "を"}, {"を", "入力"}, {"入力", "</s>"}, {"今日", "</s>"}, {"*", "語"}};
    auto model = openTinyModel(folder, spec);
    auto& context = *model.context;
    EXPECT_EQ(context.decodeGreedily("日本", 10), "を入力");
    // The second argument limits the generated tokens, so the chain stops after one.
    EXPECT_EQ(context.decodeGreedily("日本", 1), "を");
    EXPECT_EQ(context.decodeGreedily("日本", 0), "");
    // The end token comes at once, and an empty string is the proper answer, not a failure.
    EXPECT_EQ(context.decodeGreedily("今日", 10), "");
    // "語" follows itself until the 512 positions run out: no text rather than a cut one.
    EXPECT_EQ(context.decodeGreedily("語", INT32_MAX), "");

    // A holder without a context gives empty text, so callers need no check of their own.
    Pell holder{FileURL::fromPath("/models/none.gguf"), nullptr};
    EXPECT_EQ(pureGreedyDecoding(holder, "日本"), "");
    // The context changes owner here, and the same chain must come out through the holder.
    holder.pellContext = std::move(model.context);
    EXPECT_EQ(pureGreedyDecoding(holder, "日本"), "を入力");
}

TEST_F(PellContextTest, NextCharactersAreRankedByTheirShareOfTheMass) {
    TinyModelSpec spec;
    // The last number of a rule is its strength. The byte token gets 14, above を at 12, to prove
    // that an incomplete character is left out even when it scores highest.
    spec.rules = {{"日本", "を", 12}, {"日本", "今", 10}, {"日本", "今日", 10}, {"日本", "<0xE6>", 14}};
    auto model = openTinyModel(folder, spec);
    auto& context = *model.context;
    EXPECT_TRUE(context.rankNextCharacterCandidates("日本", 0).empty());
    const auto ranked = context.rankNextCharacterCandidates("日本", 3);
    ASSERT_EQ(ranked.size(), 3u);
    // The lone lead byte scores highest but is no character; two tokens may start alike.
    EXPECT_EQ(ranked[0].character, "を");
    // 今 and 今日 are separate tokens with equal strength and the same first character. They stay two
    // entries and are not merged.
    EXPECT_EQ(ranked[1].character, "今");
    EXPECT_EQ(ranked[2].character, "今");
    EXPECT_GT(ranked[0].value, ranked[1].value);
    float sum = 0;
    for (const auto& r : ranked) {
        EXPECT_GT(r.value, 0);
        sum += r.value;
    }
    EXPECT_LT(sum, 1.0f);  // the byte token's mass counts in the total
    const auto pairs = context.rankNextCharacters("日本", 1);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, "を");
    // The pair form must report the same share, although it was asked for one entry rather than
    // three.
    EXPECT_FLOAT_EQ(pairs[0].second, ranked[0].value);
}
