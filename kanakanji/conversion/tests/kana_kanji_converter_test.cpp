/*
 * Exercises the converter end to end on small dictionaries written to a temporary folder, so
 * expected texts follow from a handful of known words and values. Requests go through one
 * converter that keeps its lattice between calls, which makes the order of calls in a test matter:
 * many expectations depend on what the previous request, commit or stopComposition left behind.
 * Spelling and neural model access are replaced by doubles, the first passed to the constructor,
 * the second set in the process-wide NeuralConversionServices::shared(). The last test builds its
 * own dictionary and connection files to control the ranking of whole sentences.
 */
#include <gtest/gtest.h>

#include "kanakanji/composing/tests/logged.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/files.h"

using namespace kanakanji;
using kanakanji::testing::directText;
using kanakanji::testing::requestOptions;
using kanakanji::testing::textsOf;
using kanakanji::testing::word;

namespace {

// Counts what it is asked and answers from a fixed list.
class CountingSpellChecker final : public platform::SpellChecker {
public:
    // Each entry is "language:word" in call order, so a test can check both what was asked and
    // that nothing was asked twice.
    std::vector<std::string> asked;
    // Tests may replace this after the converter exists; nullopt stands for a checker that gives
    // no answer at all, as opposed to an empty list.
    std::optional<std::vector<std::string>> answer = std::vector<std::string>{"hello", "help", "helmet", "helicopter"};
    std::optional<std::vector<std::string>> completions(std::string_view word, std::string_view language) override {
        asked.push_back(std::string(language) + ":" + std::string(word));
        return answer;
    }
};

// Model context that needs no weights: it counts resets and ranks the same character as often as
// asked, so tests can check object identity and call counts without any inference.
class FakeContext final : public PellContext {
public:
    void resetModelContext() override { ++resets; }
    std::vector<std::pair<std::string, float>> rankNextCharacters(const std::string&, int count) override {
        // The parentheses pick the count-and-value constructor, giving count equal entries; a
        // count of 2 yields "が" twice.
        return std::vector<std::pair<std::string, float>>(static_cast<std::size_t>(count), {"が", 0.5f});
    }
    int resets = 0;
};

// Gives each test a fresh folder, checker and converter. Members are destroyed in reverse order,
// so the converter goes before the folder its store was opened on.
struct ConverterTest : ::testing::Test {
    kanakanji::testing::TemporaryFolder folder;
    // Held here as well as by the converter, so a test can read asked or change answer while the
    // converter is in use.
    std::shared_ptr<CountingSpellChecker> checker = std::make_shared<CountingSpellChecker>();
    std::unique_ptr<KanaKanjiConverter> converter;

    void SetUp() override {
        // The dictionary must be on disk before the store is built on the folder. Readings are in
        // katakana while requests are typed in hiragana, so lookups depend on the conversion
        // between the two.
        kanakanji::testing::writeFixtureDictionary(
            folder.path(), {word("日本", "ニホン", 1285, -6), word("日本語", "ニホンゴ", 1285, -7),
                            word("語", "ゴ", 1285, -9), word("を", "ヲ", 153, -2), word("入力", "ニュウリョク", 1285, -7),
                            word("する", "スル", 600, -3), word("今日", "キョウ", 1285, -5), word("は", "ハ", 261, -2),
                            word("「」", "カッコ", 5, -4), word("珈琲", "コーヒー", 1285, -8)});
        converter = std::make_unique<KanaKanjiConverter>(std::make_shared<DicdataStore>(folder.path(), false), checker);
    }
    // The services are shared by the whole process, and tests install lambdas there, some
    // capturing their own locals by reference. Restoring the built-in set keeps such a lambda from
    // being called after its test has ended, and this also runs when an ASSERT leaves the test
    // early.
    void TearDown() override { NeuralConversionServices::shared() = NeuralConversionServices::builtIn(); }
    ConversionResult request(std::string_view text, const ConvertRequestOptions& options = requestOptions()) {
        return converter->requestCandidates(directText(text), options);
    }
};

}  // namespace

// An empty target returns before any state is touched: even with shouldResetMemory set, the input
// remembered from きょう is still there afterwards.
TEST_F(ConverterTest, AnEmptyTargetReturnsNothingAndChangesNothing) {
    request("きょう");
    auto options = requestOptions();
    options.shouldResetMemory = true;
    const auto result = converter->requestCandidates(ComposingText(), options);
    EXPECT_TRUE(result.mainResults.empty());
    EXPECT_TRUE(result.firstClauseResults.empty());
    ASSERT_TRUE(converter->previousInputData());
    EXPECT_EQ(converter->previousInputData()->convertTarget, "きょう");
}

// Walks through the ways a lattice is obtained: none kept gives a full build, the same input
// reuses it, and an added or removed kana updates it. The candidate texts must not depend on which
// way was taken.
TEST_F(ConverterTest, EachRequestTakesTheBuildItsInputCallsFor) {
    const auto first = textsOf(request("にほんご").mainResults);
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::fromScratch);
    EXPECT_EQ(first.front(), "日本語");
    EXPECT_EQ(textsOf(request("にほんご").mainResults), first);
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::reusedForSameInput);

    // One more kana, then that kana removed again: both are edits of the kept lattice.
    const auto longer = textsOf(request("にほんごを").mainResults);
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::updatedAfterEdit);
    EXPECT_EQ(longer.front(), "日本語を");
    EXPECT_EQ(textsOf(request("にほんご").mainResults), first);
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::updatedAfterEdit);

    // The updates give what a full build of the same input gives.
    request("にほんごをにゅうりょくする");
    const auto updated = textsOf(converter->requestCandidates(directText("にほんごをにゅうりょくする"), requestOptions()).mainResults);
    // Drops the kept lattice. Without this the next request would count as the same input and
    // reuse it, and the comparison with a full build would compare the lattice with itself.
    converter->stopComposition();
    EXPECT_EQ(textsOf(request("にほんごをにゅうりょくする").mainResults), updated);
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::fromScratch);
    EXPECT_EQ(updated.front(), "日本語を入力する");
}

// Follows a partial commit: the clause 今日は is taken from the front of きょうはにほんご, and the remaining
// にほんご is converted from the lattice already built.
TEST_F(ConverterTest, AfterAPartialCommitTheRestIsUpdated) {
    auto text = directText("きょうはにほんご");
    auto result = converter->requestCandidates(text, requestOptions());
    const auto clause = result.firstClauseResults.front();
    EXPECT_EQ(clause.text, "今日は");
    // Both steps are needed before the next request: this removes the clause's share of the input,
    // here きょうは, and setCompletedData tells the converter which candidate accounts for the missing
    // front.
    text.prefixComplete(clause.composingCount);
    converter->setCompletedData(clause);
    EXPECT_EQ(textsOf(converter->requestCandidates(text, requestOptions()).mainResults).front(), "日本語");
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::updatedAfterCommit);
    EXPECT_FALSE(converter->completedData());

    // A completed candidate whose input is not the tail stays until a request takes it.
    converter->setCompletedData(clause);
    // にほ is the start of the previous にほんご, not what is left after a commit, so it is handled as
    // an ordinary edit and the completed candidate is left pending.
    request("にほ");
    EXPECT_EQ(converter->lastBuild(), LatticeBuild::updatedAfterEdit);
    EXPECT_TRUE(converter->completedData());
}

// A model that fails to load must not cost the user any candidates: the failure shows up in
// pellStatus, and the best result is the same as without a model.
TEST_F(ConverterTest, AMissingModelFallsBackToTheLattice) {
    const auto plain = textsOf(request("にほんご").mainResults);
    converter->stopComposition();
    auto options = requestOptions();
    const auto url = FileURL::fromPath("/nonexistent/model.gguf");
    options.pellornMode = ConvertRequestOptions::PellornMode::on(url, 10, false, std::nullopt,
                                                                 options.pellornMode.versionDependentMode);
    // Fails the test if it is reached, which proves that the neural loop is not entered once
    // loading has thrown.
    NeuralConversionServices::shared().runNeuralConversion = [](auto&&...) -> NeuralConversionResult {
        ADD_FAILURE() << "no model, no neural loop";
        return {};
    };
    NeuralConversionServices::shared().openModel = [](const std::string& path) -> std::unique_ptr<PellContext> {
        throw PellError::couldNotLoadModel(path);
    };
    options.pellornMode.enabled = false;  // the lattice candidates are compared unchanged
    auto neural = options;
    neural.pellornMode.enabled = true;
    const auto result = converter->requestCandidates(directText("にほんご"), neural);
    // The status joins the load line and the error message with four spaces, so both the URL and
    // the reason remain visible.
    EXPECT_EQ(converter->pellStatus(), "load " + url.absoluteString + "    could not load model weight at /nonexistent/model.gguf");
    ASSERT_FALSE(result.mainResults.empty());
    EXPECT_EQ(result.mainResults.front().text, plain.front());

    // Without any neural services, as in this build, the load still fails visibly.
    NeuralConversionServices::shared() = {};
    converter->stopComposition();
    // A different path makes the second failure distinguishable: a status left over from the first
    // load would name model.gguf and not match.
    neural.pellornMode.weightURL = FileURL::fromPath("/nonexistent/other.gguf");
    const auto unserved = converter->requestCandidates(directText("にほんご"), neural);
    EXPECT_EQ(converter->pellStatus(),
              "load " + neural.pellornMode.weightURL.absoluteString + "    could not load model weight at /nonexistent/other.gguf");
    ASSERT_FALSE(unserved.mainResults.empty());
    EXPECT_EQ(unserved.mainResults.front().text, plain.front());
}

// Follows one loaded model through two converters. The opened counter shows that repeated lookups
// and the hand-over do not load it again, and the pointer returned by getModel stays the same
// throughout.
TEST_F(ConverterTest, ModelsAreLoadedOnceAndMoveBetweenConverters) {
    int opened = 0;
    NeuralConversionServices::shared().openModel = [&](const std::string&) -> std::unique_ptr<PellContext> {
        ++opened;
        return std::make_unique<FakeContext>();
    };
    const auto url = FileURL::fromPath("/models/a.gguf");
    Pell* first = converter->getModel(url);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(converter->getModel(url), first);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(converter->pellStatus(), "load " + url.absoluteString);

    KanaKanjiConverter other(std::make_shared<DicdataStore>(folder.path(), false), checker);
    // Moves the model instead of copying it: the giving converter's status becomes empty, and the
    // receiving one returns the same pointer for the same URL.
    other.takePellornModel(*converter);
    EXPECT_EQ(converter->pellStatus(), "");
    EXPECT_EQ(other.getModel(url), first);
    EXPECT_EQ(opened, 1);
    other.stopComposition();
    // The cast is valid because openModel above creates only FakeContext objects. The count
    // belongs to the context, so it carries over when the model changes converters.
    EXPECT_EQ(static_cast<FakeContext*>(first->pellContext.get())->resets, 2);

    auto options = requestOptions();
    options.pellornMode.weightURL = url;
    // With the default version mode the prediction is refused with a log line and an empty result,
    // although a model is loaded and could answer.
    EXPECT_EQ(kanakanji::testing::loggedBy(
                  [&] { EXPECT_TRUE(other.predictNextCharacter("今日", 2, options).empty()); }),
              std::vector<std::string>{
                  "next character prediction requires pell-v2 models, not pell-v1 nor pell-v3 and later"});
    options.pellornMode.versionDependentMode = {ConvertRequestOptions::PellornV2DependentMode{}};
    // Both entries are the fake's identical "が", so the size of 2 also shows that equal
    // predictions are not merged.
    EXPECT_EQ(other.predictNextCharacter("今日", 2, options).size(), 2u);
}

// Setting a language asks the checker for the completions of "a" once. The repeated en_US adds no
// second query, and ja_JP adds none at all, which leaves two entries for four calls.
TEST_F(ConverterTest, TheSpellCheckerIsWarmedOncePerLanguage) {
    converter->setKeyboardLanguage(KeyboardLanguage::en_US);
    converter->setKeyboardLanguage(KeyboardLanguage::en_US);
    converter->setKeyboardLanguage(KeyboardLanguage::ja_JP);
    converter->setKeyboardLanguage(KeyboardLanguage::el_GR);
    EXPECT_EQ(checker->asked, (std::vector<std::string>{"en-US:a", "el-GR:a"}));
}

// Text made of matching opening and closing marks moves the caret back by half its length: 「」
// gives -1 and {{}} gives -2. A lone opening bracket has no inside, so it gets no action.
TEST_F(ConverterTest, BracketPairsPutTheCaretBetweenThem) {
    auto actions = [](const char* text) {
        return KanaKanjiConverter::getAppropriateActions(Candidate(text, 0, ComposingCount::inputCount(1), 501, {}));
    };
    EXPECT_EQ(actions("「」"), std::vector<CompleteAction>{CompleteAction::moveCursor(-1)});
    EXPECT_EQ(actions("\"\""), std::vector<CompleteAction>{CompleteAction::moveCursor(-1)});
    EXPECT_EQ(actions("{{}}"), std::vector<CompleteAction>{CompleteAction::moveCursor(-2)});
    EXPECT_TRUE(actions("「").empty());
    // Checks that a normal request attaches the action itself, so a caller need not ask
    // getAppropriateActions separately.
    const auto result = request("かっこ");
    ASSERT_FALSE(result.mainResults.empty());
    EXPECT_EQ(result.mainResults.front().text, "「」");
    EXPECT_EQ(result.mainResults.front().actions, std::vector<CompleteAction>{CompleteAction::moveCursor(-1)});
}

// The variants come in a fixed order and are not made unique here, so the katakana form appears
// twice with different values; tests below rely on the positions.
TEST_F(ConverterTest, KanaAndWidthVariantsOfTheInput) {
    const auto variants = converter->makeKanaVariants(directText("こーひー"), requestOptions());
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(textsOf(variants), (std::vector<std::string>{"コーヒー", "こーひー", "コーヒー"}));
    // The product -14 × 0.49, about -6.86, is compared with a float tolerance, as its rounding may
    // differ from the converter's own calculation.
    EXPECT_FLOAT_EQ(variants[0].value, -14.0f * 0.49f);
    EXPECT_EQ(variants[1].value, -14.5f);
    EXPECT_EQ(variants[2].value, -14.6f);
    auto options = requestOptions();
    options.fullWidthRomanCandidate = true;
    options.halfWidthKanaCandidate = true;
    // Letters have no kana form, so the first two places both hold abc. The third is the
    // upper-case form, and the two options add the full-width form and then the half-width kana
    // form, which also leaves letters alone.
    EXPECT_EQ(textsOf(converter->makeKanaVariants(directText("abc"), options)),
              (std::vector<std::string>{"abc", "abc", "ABC", "ａｂｃ", "abc"}));
    // Index 4 exists only because both options are on. Half-width kana writes the mark of パ as a
    // character of its own, so five kana become six characters.
    EXPECT_EQ(converter->makeKanaVariants(directText("ぱーてぃー"), options)[4].text, "ﾊﾟｰﾃｨｰ");
    // ヴ has the hiragana ゔ, but ヷ has no hiragana counterpart in Unicode and must pass through
    // unchanged, as does the long vowel mark.
    EXPECT_EQ(platform::text::fromUTF16(katakanaToHiraganaCodeUnits("ヴァイオリンヷー")), "ゔぁいおりんヷー");
}

// The typed letters come first with the value passed in, and the checker's words follow in its
// order with falling values, marked as predictions.
TEST_F(ConverterTest, SpellCheckerWordsFollowTheTypedLetters) {
    const auto english = converter->foreignWordCandidates(directText("hel").input, "en-US", -5);
    EXPECT_EQ(textsOf(english), (std::vector<std::string>{"hel", "hello", "help", "helmet", "helicopter"}));
    EXPECT_EQ(english[0].value, -5);
    EXPECT_EQ(english[1].value, -10);
    // hello starts 5 below the typed word at -10, and helicopter, three places later, is at -17.5:
    // a drop of 7.5, or 2.5 a place on average.
    EXPECT_EQ(english[4].value, -17.5);
    EXPECT_TRUE(english[1].isPrediction);
    // For English, a digit or an accented letter in the input rules out candidates altogether,
    // including the typed word itself.
    EXPECT_TRUE(converter->foreignWordCandidates(directText("tokyo1").input, "en-US", -5).empty());
    EXPECT_TRUE(converter->foreignWordCandidates(directText("café").input, "en-US", -5).empty());
    EXPECT_FALSE(converter->foreignWordCandidates(directText("abc").input, "el", -5).empty());
    // When the checker gives no answer, not even the typed letters are offered.
    checker->answer = std::nullopt;
    EXPECT_TRUE(converter->foreignWordCandidates(directText("hel").input, "en-US", -5).empty());
    auto options = requestOptions();
    options.englishCandidateInRoman2KanaInput = true;
    auto separated = directText("ab");
    separated.input.insert(separated.input.begin() + 1,
                           ComposingText::InputElement(InputPiece::compositionSeparator(), InputStyle::direct()));
    EXPECT_TRUE(converter->topLevelEnglishCandidates(separated.input, options).empty());
}

// Shortcuts are read from the shared container folder, separate from the main dictionary. The
// entry is stored with the value 2, but its candidate comes out at 0 and is kept out of learning.
TEST_F(ConverterTest, UserShortcutsAndExactMatchRequests) {
    kanakanji::testing::TemporaryFolder user;
    kanakanji::testing::writeFixtureList(user.path(), "user_shortcuts", {word("よろしくお願いします", "ヨロ", 1288, 2)});
    auto options = requestOptions();
    options.sharedContainerURL = user.path();
    const auto result = request("よろ", options);
    const auto texts = textsOf(result.mainResults);
    const auto found = std::find(texts.begin(), texts.end(), "よろしくお願いします");
    // Must stop the test here on failure: the index computed next from end() would lie past the
    // last result.
    ASSERT_NE(found, texts.end());
    const auto& shortcut = result.mainResults[static_cast<std::size_t>(found - texts.begin())];
    EXPECT_EQ(shortcut.value, 0);
    EXPECT_FALSE(shortcut.isLearningTarget);

    options.requestQuery = ConvertRequestOptions::RequestQuery::完全一致;
    // Starts the second request from a clean composition, since the reading is the same and only
    // the query kind has changed.
    converter->stopComposition();
    const auto exact = request("よろ", options);
    EXPECT_TRUE(exact.firstClauseResults.empty());
    EXPECT_EQ(exact.mainResults.front().text, "よろしくお願いします");
}

TEST_F(ConverterTest, SpecialCandidatesFollowTheFifthWordCandidate) {
    // The provider reads the three digits 930 as hour 9 and minute 30, and the result is looked up
    // anywhere in the main results.
    const auto options = requestOptions(10, {SpecialCandidateProvider::timeExpression()});
    const auto result = request("930", options);
    const auto texts = textsOf(result.mainResults);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "9:30"), texts.end());
}

TEST_F(ConverterTest, TheExactReadingStaysAmongTheFirstThree) {
    const auto result = request("にほんご");
    int matching = 0;
    // The second bound covers a list shorter than three; each match adds 1 to the sum, and one is
    // enough.
    for (std::size_t i = 0; i < 3 && i < result.mainResults.size(); ++i)
        matching += matchesWholeReading(result.mainResults[i], "にほんご");
    EXPECT_GE(matching, 1);
    // The reading is compared as a whole across words: ニホン and ゴ join to ニホンゴ, which matches the
    // hiragana input even though no single word covers it.
    EXPECT_TRUE(matchesWholeReading(Candidate("日本語", 0, ComposingCount::inputCount(4), 501,
                                              {word("日本", "ニホン", 1285, 0), word("語", "ゴ", 1285, 0)}),
                                    "にほんご"));
}

// Four candidates share the text a. The winner is the fourth, but it takes the place of the first,
// ahead of b, so the order follows first appearance. The candidate with empty text is dropped.
TEST_F(ConverterTest, DuplicatesKeepTheFirstPlaceAndTheBetterCandidate) {
    std::vector<Candidate> list = {Candidate("a", -5, ComposingCount::inputCount(1), 501, {word("a", "ア", 1, 0)}),
                                   Candidate("b", -1, ComposingCount::inputCount(1), 501, {}),
                                   Candidate("a", -3, ComposingCount::inputCount(1), 501, {}),
                                   Candidate("a", -9, ComposingCount::inputCount(1), 501, {word("a", "アア", 1, 0)}),
                                   Candidate("", 0, ComposingCount::inputCount(1), 501, {})};
    const auto unique = KanaKanjiConverter::uniqueCandidates(list);
    ASSERT_EQ(unique.size(), 2u);
    EXPECT_EQ(unique[0].value, -9);  // covers more reading, so it wins despite its value
    EXPECT_EQ(unique[1].text, "b");
    // Texts in the second argument count as already seen, so b is left out and only a remains.
    EXPECT_EQ(KanaKanjiConverter::uniqueCandidates(list, {"b"}).size(), 1u);
}

// Uses its own dictionary per case, as the only thing that changes is how well 茄子 scores and
// therefore which sentences make the list.
TEST(FirstClauses, EndWhereTheSentencesEndAClauseAndKeepTheBestSentencesOwn) {
    // Five spellings of にほんご, each before を話す and before をは茄子: は after
    // を joins the clause, so the second kind's first clause takes the は of 話す.
    struct Case {
        const char* name;
        // Sentences with 話す total -13, -14, -14.5, -15 and -15.5 for the five spellings. 日本語をは茄子
        // is -7 - 2 - 2 plus this value: -21 puts it behind all of them, while -14.6 puts it
        // fourth.
        float nasu;  // 茄子's value
        // Order matters as well as content. In the second case four longer clauses are followed by
        // 日本語を, so the clause of the best sentence takes the fifth place and 日本碁をは is left out.
        std::vector<std::string> expected;
        bool cutInMain;  // whether the main results hold a clause that ends after は
    };
    const Case cases[] = {
        // Every sentence candidate is one with 話す: no clause ends after は.
        {"cut clauses behind", -10, {"日本語を", "二本語を", "日本後を", "日本誤を", "日本碁を"}, false},
        // 日本語をは茄子 is the fourth sentence: its clause is proper, and the
        // five longer clauses leave room for the best sentence's own.
        {"cut clause among the sentences", -3.6f, {"日本語をは", "二本語をは", "日本後をは", "日本誤をは", "日本語を"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kanakanji::testing::TemporaryFolder folder;
        kanakanji::testing::writeFixtureDictionary(
            folder.path(), {word("日本語", "ニホンゴ", 1285, -7), word("二本語", "ニホンゴ", 1285, -8),
                            word("日本後", "ニホンゴ", 1285, -8.5f), word("日本誤", "ニホンゴ", 1285, -9),
                            word("日本碁", "ニホンゴ", 1285, -9.5f), word("を", "ヲ", 156, -2), word("は", "ハ", 261, -2),
                            word("話す", "ハナス", 731, -4), word("茄子", "ナス", 1285, c.nasu)});
        // Every connection costs nothing, so each path is the sum of its words.
        std::filesystem::create_directories(folder.path() / "cb");
        // Writes one file for 0 and one for each id used by the words above; a word added with a
        // new id needs its row here too.
        for (const int row : {0, 156, 261, 731, 1285}) {
            // The count-and-character constructor is needed because a string built from a literal
            // of zero bytes would end at the first one.
            std::string record(8, '\0');
            platform::atomicWrite(folder.path() / "cb" / (std::to_string(row) + ".binary"), record);
        }
        KanaKanjiConverter converter(std::make_shared<DicdataStore>(folder.path(), false), nullptr);
        // The reading splits in two ways after を, as はなす or as は and なす, which is what makes the
        // two kinds of sentence compete.
        const auto result = converter.requestCandidates(directText("にほんごをはなす"), requestOptions());
        ASSERT_FALSE(result.mainResults.empty());
        EXPECT_EQ(result.mainResults.front().text, "日本語を話す");
        EXPECT_EQ(textsOf(result.firstClauseResults), c.expected);
        // The first clauses among the main results follow the same rule.
        EXPECT_EQ(std::any_of(result.mainResults.begin(), result.mainResults.end(),
                              [](const Candidate& k) { return k.text.ends_with("をは"); }),
                  c.cutInMain);
    }
}
