/*
 * Checks the prompt text written for the model and the verdicts scoreCandidate gives on a
 * candidate. A tiny model file is written from rules of the form "after this token, prefer that
 * one", so the model's choice at each step is known beforehand. The fixture opens the model before
 * each test, and score() sends a candidate through it: the result is a pass with a score, a fix
 * with the bytes the model wants, or the whole text the model would end with. The context
 * remembers the last prompt between calls, so the order of calls within one test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/ngram_trainer.h"
#include "kanakanji/neural/tests/neural_fixture.h"
#include "kanakanji/neural/tests/tokenizer_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;
using Mode = ConvertRequestOptions::PellornVersionDependentMode;
using V2 = ConvertRequestOptions::PellornV2DependentMode;
using V3 = ConvertRequestOptions::PellornV3DependentMode;
using Kind = CandidateEvaluationResult::Kind;

namespace {

// Version 1 carries no profile, topic or context, so the prompt is just the reading between its
// two markers.
const Mode v1{ConvertRequestOptions::PellornV1DependentMode{}};

// Members are destroyed in reverse order, so folder must stay declared before opened: the model
// then goes before the folder its file was written to.
struct EvaluationTest : ::testing::Test {
    TemporaryFolder folder;
    std::optional<TinyModel> opened;
    TinyModel* model = nullptr;
    // Derived fixtures override this to choose the model. It is read from SetUp, when the object
    // is fully built; called from this struct's constructor, it would yield the empty spec.
    virtual TinyModelSpec spec() const { return {}; }
    // The pointer refers into the optional, so a second emplace or a reset would leave it
    // dangling.
    void SetUp() override { model = &opened.emplace(openTinyModel(folder, spec())); }

    // The reading is fixed, so repeated calls within a test share one prompt whatever readings the
    // candidate's words carry. Differences between results come from the candidate, the
    // constraint, the rich flag or the personalization.
    CandidateEvaluationResult score(const Candidate& candidate, const std::vector<std::uint8_t>& constraint = {},
                                    bool rich = false, const std::optional<PellornPersonalization>& personal = {}) {
        return model->context->scoreCandidate("ニホンヲ", candidate, rich, constraint, personal, v1);
    }
};

TinyModelSpec rules(std::vector<TinyModelRule> r) {
    TinyModelSpec spec;
    spec.rules = std::move(r);
    return spec;
}

// After the conversion marker the model wants 日本 and then を.
struct AgreeingModel : EvaluationTest {
    // Rules left without a logit get the strong default, 12 against zeros. Followed greedily they
    // write 日本を入力 and then end.
    TinyModelSpec spec() const override {
        return rules({{"\uEE01", "日本"}, {"日本", "を"}, {"を", "入力"}, {"入力", "</s>"}});
    }
};

}  // namespace

TEST(CandidatePrompts, EachVersionWritesItsOwnFormat) {
    const auto plain = candidateOf({neuralWord("愛", "アイ")});
    const auto user = candidateOf({neuralWord("藍", "アイ", DicdataElementMetadata::isFromUserDictionary),
                                   neuralWord("が", "ガ"), neuralWord("愛", "アイ", DicdataElementMetadata::isFromUserDictionary)});
    // Thirty characters, longer than the 25 kept of a profile.
    const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    // Fifty characters, longer than the 40 kept of a context: the prompt holds the last 40, which
    // are the last twenty numerals and the twenty kana.
    const std::string fifty = thirty + "あいうえおかきくけこさしすせそたちつてと";
    // The formats differ in order as well as content: version 2 puts its context after the
    // reading, version 3 puts its fields before it. Of the user candidate's three words, version 2
    // lists the two marked as user words, with hiragana readings, and leaves out が. A limit of 2
    // cuts 今日は晴れ to 晴れ. In version 3 an empty string counts as an absent field and leaves no
    // marker behind.
    struct Case {
        const char* name;
        Mode mode;
        const Candidate* candidate;
        std::string prompt;
    } cases[] = {
        {"v1", v1, &plain, "\uEE00アイ\uEE01"},
        {"v2 bare", Mode{V2{}}, &plain, "\uEE00アイ\uEE01"},
        {"v2 context only", Mode{V2{std::nullopt, "今日は", std::nullopt}}, &plain, "\uEE00アイ\uEE02今日は\uEE01"},
        {"v2 long profile and context", Mode{V2{thirty, fifty, std::nullopt}}, &plain,
         "\uEE00アイ\uEE02プロフィール:" + platform::text::suffix(thirty, 25) + "・発言:" + platform::text::suffix(fifty, 40) +
             "\uEE01"},
        {"v2 user words", Mode{V2{std::nullopt, std::nullopt, 2}}, &user, "\uEE00アイ\uEE02辞書:藍(あい)愛(あい)・発言:\uEE01"},
        {"v2 short context", Mode{V2{std::nullopt, "今日は晴れ", 2}}, &plain, "\uEE00アイ\uEE02晴れ\uEE01"},
        {"v3 topic", Mode{V3{std::nullopt, "天気", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}, &plain,
         "\uEE04天気\uEE00アイ\uEE01"},
        {"v3 all", Mode{V3{"学生", "天気", "丁寧", "漢字", "今日は", std::nullopt}}, &user,
         "\uEE03学生\uEE04天気\uEE05丁寧\uEE06漢字\uEE02今日は\uEE00アイ\uEE01"},
        {"v3 empty strings", Mode{V3{"", "", "", "", "", std::nullopt}}, &plain, "\uEE00アイ\uEE01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidateEvaluationPrompt("アイ", *c.candidate, c.mode), c.prompt) << c.name;
    // A space becomes the ideographic space U+3000, while a newline is dropped.
    EXPECT_EQ(normalizedPromptText("a b\nc"), "a\u3000bc");
}

TEST(CandidatePrompts, LongerReadingsEarnLargerWordBonuses) {
    // The expected values are ln 3 for length 1, ln 6 for 4, ln 10 for 5 and ln 30 from 15 on.
    // Length 0 also gets ln 30, the top value, not the smallest.
    const std::pair<std::size_t, double> cases[] = {{0, std::log(30.0)}, {1, 1.0986}, {4, 1.7918}, {5, 2.3026},
                                                    {15, 3.4012},        {16, 3.4012}, {40, 3.4012}};
    for (const auto& [n, bonus] : cases) EXPECT_NEAR(wordBonus(n), bonus, 1e-4) << n;
}

TEST_F(AgreeingModel, ACandidateTheModelWouldWritePasses) {
    const auto result = score(candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ")}));
    ASSERT_EQ(result.kind, Kind::pass);
    // Two positions, each nearly certain: logit 12 over a few hundred zeros.
    const double each = 12 - std::log(std::exp(12.0) + model->writer.vocabularySize() - 1);
    // The two judged steps are the marker followed by 日本 and 日本 followed by を. That the model
    // would go on with 入力 does not count against a candidate that stops earlier.
    EXPECT_NEAR(result.score, 2 * each, 1e-3);
    EXPECT_TRUE(result.alternativeConstraints.empty());
    EXPECT_EQ(model->context->prevPrompt(), model->context->tokenizeText("\uEE00ニホンヲ\uEE01", true, false));

    // With no token to judge, the score is 0 and the candidate passes.
    const auto empty = score(Candidate("", 0, ComposingCount::inputCount(0), 501, {}));
    EXPECT_EQ(empty, CandidateEvaluationResult::pass(0, {}));
}

TEST_F(AgreeingModel, DisagreementsAnswerWithTheModelsBytes) {
    // The model wants 日本 first: 今日 must be fixed to it.
    EXPECT_EQ(score(candidateOf({neuralWord("今日", "キョウ")})), CandidateEvaluationResult::fixRequired(utf8Bytes("日本")));
    // After 日本を入力 the model ends: the longer candidate is cut to the whole result.
    EXPECT_EQ(score(candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ"), neuralWord("入力", "ニュウリョク"),
                                 neuralWord("する", "スル")})),
              CandidateEvaluationResult::whole("日本を入力"));
    // Later positions carry what came before; 日本語 is one token of its own.
    EXPECT_EQ(score(candidateOf({neuralWord("日本", "ニホン"), neuralWord("入力", "ニュウリョク")})),
              CandidateEvaluationResult::fixRequired(utf8Bytes("日本を")));
    // Tokens are compared, not text: 日本語 begins with the bytes of 日本 but is another token, so it
    // fails at the first position.
    EXPECT_EQ(score(candidateOf({neuralWord("日本語", "ニホンゴ")})), CandidateEvaluationResult::fixRequired(utf8Bytes("日本")));
}

struct EndingModel : EvaluationTest {
    TinyModelSpec spec() const override { return rules({{"\uEE01", "</s>"}}); }
};

// Ending is reported as a whole result even when nothing was written, and not as a fix with an
// empty prefix.
TEST_F(EndingModel, AModelThatEndsAtOnceGivesAnEmptyWholeResult) {
    EXPECT_EQ(score(candidateOf({neuralWord("日本", "ニホン")})), CandidateEvaluationResult::whole(""));
}

// After 日本 the model mildly prefers 今日 over を (logit 1 against 0).
struct MildModel : EvaluationTest {
    // The second rule's lead is just 1, small enough for a word bonus to overturn; the first keeps
    // the strong default.
    TinyModelSpec spec() const override { return rules({{"\uEE01", "日本"}, {"日本", "今日", 1.0f}}); }
};

TEST_F(MildModel, LearnedAndUserWordsAreProtectedOrLiftedByTheirBonus) {
    const auto learned = DicdataElementMetadata::isLearned;
    const auto user = DicdataElementMetadata::isFromUserDictionary;
    // The last case has the same text as the one before, but its single word spells 日本 alone. The
    // を is then not covered by the user word, so it is judged and loses to 今日.
    struct Case {
        const char* name;
        Candidate candidate;
        Kind kind;
    } cases[] = {
        {"system words", candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ")}), Kind::fixRequired},
        // ln 3 > 1: a learned one-character word outranks the model's mild choice.
        {"learned word", candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ", learned)}), Kind::pass},
        // Only the first token of a user word is judged.
        {"user word", candidateOf({neuralWord("日本を", "ニホンヲ", user)}), Kind::pass},
        {"user word, other text", Candidate("日本を", -10, ComposingCount::inputCount(0), 501, {neuralWord("日本", "ニホンヲ", user)}),
         Kind::fixRequired},
    };
    for (const auto& c : cases) {
        const auto result = score(c.candidate);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        // Both failing cases agree on 日本 and fail at the next position, so the fix holds the
        // accepted 日本 followed by the model's own 今日.
        if (c.kind == Kind::fixRequired) EXPECT_EQ(result.prefixConstraint, utf8Bytes("日本今日")) << c.name;
    }
}

// The candidate follows the model at both positions, so it passes, and the alternatives come from
// the tokens it beat.
TEST_F(MildModel, RichCandidatesOfferTheNearAlternatives) {
    const auto result = score(candidateOf({neuralWord("日本", "ニホン"), neuralWord("今日", "キョウ")}), {}, true);
    ASSERT_EQ(result.kind, Kind::pass);
    ASSERT_FALSE(result.alternativeConstraints.empty());
    EXPECT_LE(result.alternativeConstraints.size(), 5u);
    for (std::size_t i = 0; i < result.alternativeConstraints.size(); ++i) {
        const auto& a = result.alternativeConstraints[i];
        EXPECT_GT(a.probabilityRatio, 0);
        EXPECT_LE(a.probabilityRatio, 1);
        // Alternatives are ordered from the most to the least likely; the first has no neighbour
        // to compare with.
        if (i) EXPECT_GE(result.alternativeConstraints[i - 1].probabilityRatio, a.probabilityRatio);
    }
    // At 日本 the runner-up is any zero-logit token: e^(0 - 1) of the best.
    const auto& last = result.alternativeConstraints.front();
    // About 0.368. A runner-up at the first position would have only e^-12, so the front entry
    // must come from the second.
    EXPECT_NEAR(last.probabilityRatio, std::exp(-1.0), 1e-3);
    // The two characters of 日本 take three bytes each in UTF-8, and the alternative's own bytes
    // follow them.
    EXPECT_EQ(std::vector<std::uint8_t>(last.prefixConstraint.begin(), last.prefixConstraint.begin() + 6), utf8Bytes("日本"));
}

TEST_F(AgreeingModel, UnderTheSamePromptTheConfirmedPrefixIsNotJudgedAgain) {
    const auto candidate = candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ")});
    const auto first = score(candidate, utf8Bytes("日本"));
    const auto second = score(candidate, utf8Bytes("日本"));
    ASSERT_EQ(first.kind, Kind::pass);
    ASSERT_EQ(second.kind, Kind::pass);
    // The first call meets a new prompt and judges both positions. The second skips the confirmed
    // 日本 and judges を alone; as both positions have the same logits, its score is half.
    EXPECT_NEAR(second.score, first.score / 2, 1e-4);
    // Read before the rich call below, because the expected 2 belongs to the second scoring.
    EXPECT_EQ(model->context->lastDecodedCount(), 2);
    // Rich candidates judge every position.
    const auto rich = score(candidate, utf8Bytes("日本"), true);
    EXPECT_NEAR(rich.score, first.score, 1e-4);
}

TEST_F(MildModel, PersonalCountsShiftTheModelsChoice) {
    // Two n-gram models over the model's own ids: the personal one has seen
    // 日本 followed by を, the base one 日本 followed by 今日.
    const auto tokenizer = std::make_shared<const PellTokenizer>(
        PellTokenizer::fromJSON(tokenizerConfigJSON(), controlTokensJSON(model->id("<s>"), model->id("</s>"))));
    // Each model gets its own file name, as both are saved in the same folder. The pair is counted
    // 20 times, so with discount 0.75 its probability is about 19.25 / 20 = 0.9625, while an
    // unseen follower gets 0.0375 / 6000. For を the personal model is thus about 154000 times as
    // sure as the base one, enough to outweigh the lead of 1.
    auto write = [&](const std::string& name, const std::string& next) {
        NGramTrainer trainer(2, tokenizer);
        for (int i = 0; i < 20; ++i) trainer.countNGrams(2, {model->id("日本"), model->id(next)});
        std::ostringstream quiet;
        trainer.saveAll(name, folder.path(), quiet);
        return std::make_shared<EfficientNGram>((folder.path() / name).string(), 2, 0.75, tokenizer);
    };
    auto personalization = PellornPersonalization{ConvertRequestOptions::PellornMode::PersonalizationMode::make("", ""),
                                                  write("base", "今日"), write("personal", "を")};
    const auto candidate = candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ")});
    EXPECT_EQ(score(candidate).kind, Kind::fixRequired);
    EXPECT_EQ(score(candidate, {}, false, personalization).kind, Kind::pass);
    // With a weight of 0 the two n-gram models have no say, and the verdict is again that of the
    // model alone.
    personalization.mode.alpha = 0;
    EXPECT_EQ(score(candidate, {}, false, personalization).kind, Kind::fixRequired);
}

TEST(CandidateScores, LargeLogitsDoNotOverflowTheSoftmax) {
    TemporaryFolder folder;
    // exp(200) overflows a float: the literal sum would make every score -inf or NaN.
    auto model = openTinyModel(folder, rules({{"\uEE01", "日本", 200}, {"日本", "を", 200}}));
    const auto result = model.context->scoreCandidate(
        "ニホンヲ", candidateOf({neuralWord("日本", "ニホン"), neuralWord("を", "ヲ")}), false, {}, std::nullopt, v1);
    ASSERT_EQ(result.kind, Kind::pass);
    EXPECT_TRUE(std::isfinite(result.score));
    // A lead of 200 over zeros leaves the other tokens a share near e^-200, so the log probability
    // is 0 to within the tolerance.
    EXPECT_NEAR(result.score, 0, 1e-4);
}
