/*
 * Checks the loop in which a model judges conversion candidates, first through the functions that
 * review one answer or derive a constraint, then through whole runs over a seven-word dictionary.
 * The runs get their answers from a script instead of a real model: a test fills the answers,
 * starts the run, then reads which candidates and constraints the script saw. The returned cache
 * holds the accepted candidate and its constraint, and handing it to the next run imitates another
 * keystroke. Results list the newest candidate first, with earlier ones behind it.
 */
#include <gtest/gtest.h>

#include <deque>

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"
#include "kanakanji/neural/neural_conversion_loop.h"
#include "kanakanji/neural/tests/neural_fixture.h"
#include "platform/clock.h"

using namespace kanakanji;
using namespace kanakanji::testing;
using Constraint = Kana2Kanji::PrefixConstraint;
using Result = CandidateEvaluationResult;
using Outcome = ReviewOutcome::Kind;

namespace {

// Tags a word as learned, so a review can tell personal words from system ones when the model
// repeats an answer.
const auto learned = DicdataElementMetadata::isLearned;

// Answers from a script and remembers what it was asked.
struct ScriptedModel {
    // Taken from the front, one for each call. A script lists just the answers that come before an
    // acceptance.
    std::deque<Result> answers;
    std::vector<std::string> judged;
    std::vector<Constraint> constraints;
    std::function<void()> onCall;
    // The returned function holds a pointer to this object, so the script must stay alive and in
    // place for the whole run. Each call adds to both lists, so the same index in judged and
    // constraints belongs to the same call.
    CandidateEvaluator evaluator() {
        return [this](const std::string&, const Candidate& candidate, const Constraint& constraint) {
            judged.push_back(candidate.text);
            constraints.push_back(constraint);
            // Runs before the answer is picked, so a test can let time pass during the model call.
            if (onCall) onCall();
            // A used-up script accepts whatever it is shown, which ends the run.
            if (answers.empty()) return Result::pass(0, {});
            auto next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

struct LoopTest : ::testing::Test {
    TemporaryFolder folder;
    std::unique_ptr<KanaKanjiConverter> converter;
    void SetUp() override {
        // 日本 at -6 ranks above 二本 at -8 for the same reading, so 二本 comes first only when an
        // answer asks for it.
        writeFixtureDictionary(folder.path(), {word("日本", "ニホン", 1285, -6), word("日本語", "ニホンゴ", 1285, -7),
                                               word("語", "ゴ", 1285, -9), word("二本", "ニホン", 1285, -8),
                                               word("を", "ヲ", 153, -2), word("入力", "ニュウリョク", 1285, -7),
                                               word("する", "スル", 600, -3)});
        converter = std::make_unique<KanaKanjiConverter>(std::make_shared<DicdataStore>(folder.path(), false));
    }
    // The limit caps the model calls: 0 makes none, and 2 returns after the second judgement even
    // if that one asked for a change.
    NeuralConversionResult run(std::string_view text, ScriptedModel& model, const std::optional<PellornCache>& cache = {},
                               int limit = 10, bool rich = false, const NeuralBudget& budget = {}) {
        return runNeuralConversion(converter->converter(), directText(text), cache, limit, rich,
                                   converter->dicdataStoreState(), model.evaluator(), budget);
    }
};

// Builds the constraint from raw bytes, because prefixes are compared as bytes and may stop inside
// a character.
Constraint bytesConstraint(std::string_view text, bool eos = false, bool ignore = false) {
    return Constraint{utf8Bytes(text), eos, ignore};
}

}  // namespace

// Each row reviews one answer about candidate 0. A fix names a prefix the text must start with,
// and a whole result names the complete text and sets the end mark. If another listed candidate
// fits, the review retries with it; if none does, it asks for a rebuild. An answer that repeats
// the current constraint gives up, unless the judged candidate holds personal words that can still
// be left out.
TEST(NeuralReview, EachAnswerMovesTheConstraintAsTheTableSays) {
    // The indices matter to the rows: 0 is 日本, 1 is 日本語, 2 is 二本, and 3 starts with 日本 but carries
    // a combining mark.
    const std::vector<Candidate> plain = {candidateOf({neuralWord("日本", "ニホン")}), candidateOf({neuralWord("日本語", "ニホンゴ")}),
                                          candidateOf({neuralWord("二本", "ニホン")}),
                                          candidateOf({neuralWord("日本", "ニホン"), neuralWord("\u3099", "")})};
    // Both spell 日本, but only the first uses a learned word. Once personal words are to be
    // ignored, the retry can move from 0 to 1 with the text unchanged.
    const std::vector<Candidate> personal = {candidateOf({neuralWord("日本", "ニホン", learned)}),
                                             candidateOf({neuralWord("日本", "ニホン")})};
    // For a finish, after is compared with the constraint in the outcome; for a retry or rebuild,
    // with the one changed in place. The retry index counts only in retry rows.
    struct Case {
        const char* name;
        const std::vector<Candidate>* candidates;
        Constraint before;
        Result result;
        Outcome outcome;
        Constraint after;
        std::size_t retry = 0;
    } cases[] = {
        {"pass", &plain, bytesConstraint("日"), Result::pass(-1, {}), Outcome::finish, bytesConstraint("日")},
        {"error", &plain, bytesConstraint("日", true), Result::error(), Outcome::finish, bytesConstraint("日", true)},
        {"longer fix finds another", &plain, {}, Result::fixRequired(utf8Bytes("日本語")), Outcome::retry,
         bytesConstraint("日本語"), 1},
        {"longer fix, no other", &plain, {}, Result::fixRequired(utf8Bytes("二本x")), Outcome::rebuild, bytesConstraint("二本x")},
        {"differing fix", &plain, bytesConstraint("二"), Result::fixRequired(utf8Bytes("日")), Outcome::rebuild,
         bytesConstraint("日")},
        {"fix clears the end mark", &plain, bytesConstraint("日", true, true), Result::fixRequired(utf8Bytes("日本語")),
         Outcome::retry, bytesConstraint("日本語", false, true), 1},
        {"same fix, system words", &plain, bytesConstraint("日本"), Result::fixRequired(utf8Bytes("日本")), Outcome::finish,
         Constraint{}},
        {"same fix, personal words", &personal, bytesConstraint("日本"), Result::fixRequired(utf8Bytes("日本")),
         Outcome::retry, bytesConstraint("日本", false, true), 1},
        {"same fix again", &personal, bytesConstraint("日本", false, true), Result::fixRequired(utf8Bytes("日本")),
         Outcome::finish, Constraint{}},
        {"whole result of another", &plain, {}, Result::whole("二本"), Outcome::retry, bytesConstraint("二本", true), 2},
        {"whole result of none", &plain, bytesConstraint("二"), Result::whole("日本語を"), Outcome::rebuild,
         bytesConstraint("日本語を", true)},
        {"whole result clears ignore", &plain, bytesConstraint("", false, true), Result::whole("日本語"), Outcome::retry,
         bytesConstraint("日本語", true), 1},
        {"same whole result", &plain, bytesConstraint("日本", true), Result::whole("日本"), Outcome::finish, Constraint{}},
        {"same whole result, personal", &personal, bytesConstraint("日本", true), Result::whole("日本"), Outcome::retry,
         bytesConstraint("日本", true, true), 1},
    };
    for (const auto& c : cases) {
        // The review changes its argument, so each row works on a copy and the table stays intact.
        Constraint constraint = c.before;
        const auto outcome = reviewEvaluation(0, *c.candidates, c.result, constraint);
        EXPECT_EQ(outcome.kind, c.outcome) << c.name;
        if (c.outcome == Outcome::finish) {
            // Pass and error keep the constraint they started with, while giving up on a repeated
            // answer returns an empty one.
            EXPECT_EQ(outcome.constraint, c.after) << c.name;
            // An error also finishes the run, but only a pass counts as satisfied.
            EXPECT_EQ(outcome.satisfied, c.result.kind == Result::Kind::pass) << c.name;
        } else {
            EXPECT_EQ(constraint, c.after) << c.name;
        }
        // With 日本語 as the fix, candidate 1 is the one that starts with those bytes, so the index
        // is 1. With 二本x no candidate fits, and the outcome is a rebuild.
        if (c.outcome == Outcome::retry) EXPECT_EQ(outcome.candidateIndex, c.retry) << c.name;
    }
    // A candidate with a combining sound mark is never chosen, nor the judged one itself.
    Constraint constraint;
    // The judged candidate is 1 here. 日本 is a prefix of 0, 1 and 3, which leaves 0 as the one
    // allowed choice.
    EXPECT_EQ(reviewEvaluation(1, plain, Result::fixRequired(utf8Bytes("日本")), constraint).candidateIndex, 0u);
    // The call above moved the constraint, so it is cleared before the next check.
    constraint = {};
    // Candidate 3 matches this text exactly, yet its mark bars it, so nothing is left to retry.
    EXPECT_EQ(reviewEvaluation(0, plain, Result::whole("日本\u3099"), constraint).kind, Outcome::rebuild);
}

TEST(NeuralReview, ConstraintsDescribeThemselves) {
    EXPECT_EQ(description(bytesConstraint("日本", true)),
              "PrefixConstraint(constraint: \"日本\", hasEOS: true, ignoreMemoryAndUserDictionary: false)");
    // A constraint may end inside a character.
    Constraint cut{{0xE6, 0x97, 0xA5, 0xE6}, false, true};
    // The first three bytes are 日; the last one only begins another three-byte character and
    // prints as a single replacement character.
    EXPECT_EQ(description(cut), "PrefixConstraint(constraint: \"日\uFFFD\", hasEOS: false, ignoreMemoryAndUserDictionary: true)");
    // The ignore flag alone does not make a constraint active, but the end mark does even with no
    // bytes.
    EXPECT_FALSE(isActive(Constraint{{}, false, true}));
    EXPECT_TRUE(isActive(Constraint{{}, true, false}));
}

// The new constraint joins the texts of cached words while their readings lead the target. Each
// match uses up its part of the target, so the next word is compared with what remains. Katakana
// readings match the hiragana input.
TEST(NeuralReview, TheNextRunStartsFromTheWordsThatStillMatch) {
    PellornCache cache;
    cache.satisfyingCandidate = candidateOf({neuralWord("日本", "ニホン"), neuralWord("語", "ゴ"), neuralWord("を", "ヲ")});
    // These bytes must not show up while a satisfying candidate is present, since its words take
    // precedence.
    cache.prefixConstraint = bytesConstraint("ignored");
    EXPECT_EQ(newConstraint(cache, "にほんごを").constraint, utf8Bytes("日本語を"));
    // A word whose reading does not match is skipped; later ones still count.
    EXPECT_EQ(newConstraint(cache, "にほをん").constraint, utf8Bytes(""));
    // ニホン is passed over, ゴ uses up the ご, and ヲ then leads the rest.
    EXPECT_EQ(newConstraint(cache, "ごを").constraint, utf8Bytes("語を"));
    // Without a satisfying candidate the cached bytes carry over when the target grew.
    cache.satisfyingCandidate.reset();
    cache.inputData = directText("にほん");
    // にほんご extends the cached input にほん and keeps its bytes. The shorter にほ does not, and starts
    // from an empty constraint.
    EXPECT_EQ(newConstraint(cache, "にほんご"), bytesConstraint("ignored"));
    EXPECT_EQ(newConstraint(cache, "にほ"), Constraint{});
}

TEST_F(LoopTest, WithoutModelCallsTheBestLatticePathStandsAndIsCached) {
    ScriptedModel model;
    const auto result = run("にほんご", model, std::nullopt, 0);
    EXPECT_TRUE(model.judged.empty());
    ASSERT_TRUE(result.result);
    EXPECT_EQ(pathTexts(*result.result), std::vector<std::string>{"日本語"});
    ASSERT_TRUE(result.cache && result.cache->satisfyingCandidate);
    // The path was not judged, yet it is cached as satisfying, so the next keystroke can still
    // build its constraint from it.
    EXPECT_EQ(result.cache->satisfyingCandidate->text, "日本語");
    EXPECT_EQ(result.cache->prefixConstraint, Constraint{});
}

TEST_F(LoopTest, AnAcceptedCandidateSeedsTheNextKeystroke) {
    // The empty script accepts the first candidate of both runs.
    ScriptedModel model;
    const auto first = run("にほんご", model);
    EXPECT_EQ(model.judged, std::vector<std::string>{"日本語"});
    EXPECT_EQ(pathTexts(*first.result), std::vector<std::string>{"日本語"});
    ASSERT_TRUE(first.cache->satisfyingCandidate);
    // One more kana: the run starts constrained to the words whose readings still lead.
    const auto second = run("にほんごを", model, first.cache);
    // Both runs share this script, so its lists hold one call from each.
    ASSERT_EQ(model.constraints.size(), 2u);
    // ニホンゴ covers all of the new input but を, for which the cache has no word, so the constraint
    // stops at 日本語.
    EXPECT_EQ(model.constraints[1], bytesConstraint("日本語"));
    EXPECT_EQ(pathTexts(*second.result), std::vector<std::string>{"日本語を"});
}

TEST_F(LoopTest, AFixRebuildsUnderTheConstraintAndKeepsEarlierCandidatesBehind) {
    ScriptedModel model;
    // 日本語 does not start with 二本, so the run has to go on. The second call finds the script empty
    // and accepts.
    model.answers = {Result::fixRequired(utf8Bytes("二本"))};
    const auto result = run("にほんご", model);
    ASSERT_EQ(model.judged.size(), 2u);
    EXPECT_EQ(model.judged[0], "日本語");
    // The length is in bytes, three for each kanji. What follows 二本 is left open.
    EXPECT_EQ(model.judged[1].substr(0, 6), "二本");
    EXPECT_EQ(model.constraints[1], bytesConstraint("二本"));
    const auto texts = pathTexts(*result.result);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], model.judged[1]);
    EXPECT_EQ(texts[1], "日本語");
    // The cache keeps the constraint under which the candidate was accepted, not the empty one the
    // run began with.
    EXPECT_EQ(result.cache->prefixConstraint, bytesConstraint("二本"));
}

TEST_F(LoopTest, TheSameFixTwiceOnSystemWordsGivesUp) {
    ScriptedModel model;
    // The first fix moves the constraint to 二本. The second asks for what already holds, and a
    // candidate made of system words leaves nothing to drop.
    model.answers = {Result::fixRequired(utf8Bytes("二本")), Result::fixRequired(utf8Bytes("二本"))};
    const auto result = run("にほんご", model);
    EXPECT_EQ(model.judged.size(), 2u);
    // With no satisfying candidate, the next keystroke would inherit these bytes, so giving up
    // must not leave 二本 behind.
    EXPECT_EQ(result.cache->prefixConstraint, Constraint{});
    EXPECT_FALSE(result.cache->satisfyingCandidate);
    // No answer at all ends the run with its candidate first and nothing cached as satisfying.
    ScriptedModel silent;
    silent.answers = {Result::error()};
    const auto none = run("にほんご", silent);
    EXPECT_EQ(pathTexts(*none.result), std::vector<std::string>{"日本語"});
    EXPECT_FALSE(none.cache->satisfyingCandidate);
}

TEST_F(LoopTest, TheCallLimitEndsTheRunWithTheCandidateInHand) {
    ScriptedModel model;
    // Both calls are spent on fixes, so the candidate that follows the second fix is returned
    // without being judged.
    model.answers = {Result::fixRequired(utf8Bytes("二本")), Result::fixRequired(utf8Bytes("日本"))};
    const auto result = run("にほんご", model, std::nullopt, 2);
    EXPECT_EQ(model.judged.size(), 2u);
    // The candidate in hand is cached like an accepted one, together with the last constraint, 日本.
    ASSERT_TRUE(result.cache->satisfyingCandidate);
    EXPECT_EQ(result.cache->prefixConstraint, bytesConstraint("日本"));
    EXPECT_EQ(pathTexts(*result.result).size(), 3u);
}

TEST_F(LoopTest, RichAlternativesJoinBehindTheAcceptedCandidate) {
    ScriptedModel model;
    model.answers = {Result::pass(-1, {{0.9f, utf8Bytes("二本")}, {0.5f, utf8Bytes("語")}, {0.25f, utf8Bytes("日本")}})};
    // This run turns rich results on, which lets the alternatives of a passing answer add
    // candidates.
    const auto result = run("にほんご", model, std::nullopt, 10, true);
    const auto texts = pathTexts(*result.result);
    // 二本… is among the constructed paths; 語… is not and 0.5 builds no lattice; 0.25 is ignored.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "日本語");
    EXPECT_EQ(texts[1].substr(0, 6), "二本");
}

TEST_F(LoopTest, PastItsBudgetTheRunGivesTheLatticeBack) {
    platform::ManualClock clock;
    ScriptedModel model;
    // Both answers ask for a change, so only the clock can end this run.
    model.answers = {Result::fixRequired(utf8Bytes("二本")), Result::fixRequired(utf8Bytes("日"))};
    // The calls end at 30 and 60 ms. The second reaches the end of the model's share, so a third
    // is not made.
    model.onCall = [&] { clock.advance(std::chrono::milliseconds(30)); };
    // Of 100 ms, 40 are kept for the lattice result: the model's share ends at 60.
    const auto result = run("にほんご", model, std::nullopt, 10, false,
                            NeuralBudget{&clock, std::chrono::milliseconds(100), std::chrono::milliseconds(40)});
    EXPECT_EQ(model.judged.size(), 2u);
    // Both fields are empty when time runs out, so a caller must check them before use and fall
    // back to the plain lattice.
    EXPECT_FALSE(result.result);
    EXPECT_FALSE(result.cache);
}
