/*
 * Checks the assistant from the exact prompt texts up to timing and cancellation, against scripted
 * models on a manual clock. The first group calls static functions alone; the others load a
 * script, make requests, advance the clock and compare the answer, the requests sent and the log.
 * The scripts' rules pick an answer by model and by prompt or prompt prefix, so a change in prompt
 * wording also breaks tests that are about something else. Scripted delays turn the order of
 * events into exact times.
 */
#include "assistant/tests/assistant_rig.h"

namespace ravo::testing {
namespace {

using json = nlohmann::ordered_json;

// Used both as rule prefixes and as the start of the expected prompts, so these must match the
// assistant's instruction texts to the letter.
constexpr const char* translateIntoChinese = "Translate the text into Chinese (Simplified Chinese).";
constexpr const char* translateIntoEnglish = "Translate the text into English.";

// Fills all four fields, because an answer that lacks one cannot be decoded. An empty string
// stands for a field the model left blank.
json suggestionAnswer(std::string conversion, std::string japanese, std::string chinese, std::string english) {
    return {{"conversion", conversion}, {"japanese", japanese}, {"chinese", chinese}, {"english", english}};
}

// --- The texts sent to the models -----------------------------------------------------------

TEST(AssistantPrompts, SuggestionPromptsAreExact) {
    // Each case switches optional lines on or off. The first has no text before the cursor, so
    // that line is missing altogether, while the second has 我们是 and gets it. The last two ask for
    // no conversion and get the line that says to leave the field empty. Translations are listed
    // as given: English asked for twice is named twice.
    struct Case {
        CompositionRequest request;
        std::string prompt;
    } cases[] = {
        {kishaRequest(),
         "Input method composition in Japanese.\n"
         "Reading (hiragana): きしゃのきしゃがきしゃできしゃした\n"
         "The input method's conversion: 貴社の記者が汽車で帰社した\n"
         "Give the most natural Japanese text for the reading, fitting the text before the cursor.\n"
         "Translate the conversion into: Chinese, English. Leave other translation fields empty."},
        {CompositionRequest(InputMode::chinese, "zhongguoren", "中国人", "我们是", true, {AssistLanguage::japanese}),
         "Input method composition in Chinese.\n"
         "Reading (pinyin): zhongguoren\n"
         "The input method's conversion: 中国人\n"
         "Text before the cursor: 我们是\n"
         "Give the most natural Chinese text for the reading, fitting the text before the cursor.\n"
         "Translate the conversion into: Japanese. Leave other translation fields empty."},
        {CompositionRequest(InputMode::chinese, "nihao", "你好", "", false, {}),
         "Input method composition in Chinese.\n"
         "Reading (pinyin): nihao\n"
         "The input method's conversion: 你好\n"
         "Leave the conversion field empty.\n"
         "Leave the translation fields empty."},
        {CompositionRequest(InputMode::japanese, "にほん", "日本", "", false,
                            {AssistLanguage::english, AssistLanguage::english}),
         "Input method composition in Japanese.\n"
         "Reading (hiragana): にほん\n"
         "The input method's conversion: 日本\n"
         "Leave the conversion field empty.\n"
         "Translate the conversion into: English, English. Leave other translation fields empty."},
    };
    for (const auto& c : cases) EXPECT_EQ(AppleLanguageAssistant::suggestionPrompt(c.request), c.prompt);
    // The wording is repeated here in full rather than taken from the constant, so that any edit
    // to the instructions has to be made knowingly in both places.
    EXPECT_EQ(AppleLanguageAssistant::suggestionInstructions,
              "You help an input method. Answer only with the fields asked for, with no explanations or quotation "
              "marks.");
    EXPECT_EQ(AppleLanguageAssistant::rewriteInstructions,
              "You edit text for the user. Answer only with the resulting text, with no explanations or quotation "
              "marks.");
}

TEST(AssistantPrompts, EveryTaskHasItsInstructionAndTheTextFollowsUntouched) {
    struct Case {
        TextTask task;
        std::string instruction;
    } cases[] = {
        {TextTask::rewrite(RewriteStyle::fixGrammar),
         "Fix the grammar, spelling and punctuation of the text, keeping its language, meaning and tone."},
        {TextTask::rewrite(RewriteStyle::formal), "Rewrite the text to be more formal, keeping its language and meaning."},
        {TextTask::rewrite(RewriteStyle::casual), "Rewrite the text to be more casual, keeping its language and meaning."},
        {TextTask::rewrite(RewriteStyle::shorter), "Rewrite the text to be shorter, keeping its language and meaning."},
        {TextTask::translate(AssistLanguage::chinese), "Translate the text into Chinese (Simplified Chinese)."},
        {TextTask::translate(AssistLanguage::japanese), "Translate the text into Japanese."},
        {TextTask::translate(AssistLanguage::english), "Translate the text into English."},
    };
    // The sample text begins with two spaces and ends in a line break, and both must survive in
    // the prompt. Trimming is for answers only; here the spaces and breaks belong to the user's
    // text.
    for (const auto& c : cases) {
        EXPECT_EQ(AppleLanguageAssistant::taskInstruction(c.task), c.instruction);
        EXPECT_EQ(AppleLanguageAssistant::rewritePrompt(c.task, "  two\nlines \n"),
                  c.instruction + "\n\nText:\n  two\nlines \n");
    }
    EXPECT_EQ(AppleLanguageAssistant::rewritePrompt(TextTask::rewrite(RewriteStyle::shorter), "A long sentence."),
              "Rewrite the text to be shorter, keeping its language and meaning.\n\nText:\nA long sentence.");
}

TEST(AssistantPrompts, StructuredAnswersHaveTheirSchemasAndRoundTrip) {
    const auto& suggestion = AppleLanguageAssistant::Suggestion::generationSchema();
    EXPECT_FALSE(suggestion.description);
    // An assertion rather than an expectation, because the loop below indexes four properties.
    ASSERT_EQ(suggestion.properties.size(), 4u);
    const char* names[] = {"conversion", "japanese", "chinese", "english"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(suggestion.properties[i].name, names[i]);
        EXPECT_EQ(suggestion.properties[i].type, platform::GenerationSchema::Type::text);
        EXPECT_TRUE(suggestion.properties[i].guides.empty());
    }
    // The description tells the model to leave the conversion empty when the input method was
    // already right, which is why an empty conversion counts as an ordinary answer elsewhere.
    EXPECT_EQ(suggestion.properties[0].description,
              "The most natural text for the reading, in the composition's language; empty when the input method's "
              "conversion is already right.");
    EXPECT_EQ(suggestion.properties[2].description,
              "The conversion translated into Simplified Chinese; empty unless asked.");
    const auto& alternatives = AppleLanguageAssistant::Alternatives::generationSchema();
    ASSERT_EQ(alternatives.properties.size(), 1u);
    EXPECT_EQ(alternatives.properties[0].name, "texts");
    EXPECT_EQ(alternatives.properties[0].description, "Results, best first.");
    // The guide asks the model for one to three texts, and the description asks for the best
    // first. Taking the first text as the answer relies on that order.
    EXPECT_EQ(alternatives.properties[0].guides,
              (std::vector<platform::GenerationGuide>{platform::GenerationGuide::count(1, 3)}));

    const AppleLanguageAssistant::Suggestion s{"記者", "きしゃ", "记者", "reporter"};
    // Comparing the dumped text checks the order of the properties as well as their values, which
    // comparing unordered objects would not.
    EXPECT_EQ(s.generatedContent().properties.dump(),
              R"({"conversion":"記者","japanese":"きしゃ","chinese":"记者","english":"reporter"})");
    EXPECT_EQ(AppleLanguageAssistant::Suggestion::fromGeneratedContent(s.generatedContent()), s);
    const AppleLanguageAssistant::Alternatives a{{"a", "b"}};
    EXPECT_EQ(AppleLanguageAssistant::Alternatives::fromGeneratedContent(a.generatedContent()), a);
    // Three of the four fields are missing here, and in the next check a plain string stands where
    // a list belongs. Both must throw the model error type, since that is what lets a malformed
    // answer be handled like a failed request.
    EXPECT_THROW(AppleLanguageAssistant::Suggestion::fromGeneratedContent({std::nullopt, {{"conversion", "x"}}}),
                 platform::LanguageModelError);
    EXPECT_THROW(AppleLanguageAssistant::Alternatives::fromGeneratedContent({std::nullopt, {{"texts", "x"}}}),
                 platform::LanguageModelError);
}

// --- Which models serve ---------------------------------------------------------------------

using AssistantModels = AssistantRig;

TEST_F(AssistantModels, TheModelListFollowsLevelEntitlementAvailabilityAndQuota) {
    const auto off = LanguageModelLevel::off;
    const auto device = LanguageModelLevel::onDevice;
    const auto cloud = LanguageModelLevel::privateCloudCompute;
    // `list` is in the order the models are tried, and `available` is what the settings window is
    // told. The two can differ: with the cloud entitled and available but its quota reached, and
    // no system model, the list is empty while the level still counts as available. At the cloud
    // level the on-device model is enough for availability, so the row without the entitlement but
    // with a system model expects true.
    struct Case {
        LanguageModelLevel level;
        bool entitled, system, privateCloud, quotaReached;
        std::vector<Kind> list;
        bool available;  // isAvailable for the level
    } cases[] = {
        {off, true, true, true, false, {}, false},
        {device, true, true, true, false, {Kind::system}, true},
        {device, true, false, true, false, {}, false},
        {cloud, true, true, true, false, {Kind::privateCloudCompute, Kind::system}, true},
        {cloud, true, false, true, false, {Kind::privateCloudCompute}, true},
        {cloud, true, true, true, true, {Kind::system}, true},
        {cloud, true, false, true, true, {}, true},  // the settings window ignores the quota
        {cloud, true, true, false, false, {Kind::system}, true},
        {cloud, true, false, false, false, {}, false},
        {cloud, false, true, true, false, {Kind::system}, true},
        {cloud, false, false, true, false, {}, false},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message, as all rows share the same checks.
        SCOPED_TRACE(std::string(rawValue(c.level)) + " entitled " + std::to_string(c.entitled) + " system " +
                     std::to_string(c.system) + " cloud " + std::to_string(c.privateCloud) + " quota " +
                     std::to_string(c.quotaReached));
        // Each row builds new models, so the count of private cloud models made starts again from
        // zero.
        script({{"entitlements", {{"com.apple.developer.private-cloud-compute", c.entitled}}},
                {"models",
                 {{"system", {{"available", c.system}}},
                  {"privateCloudCompute", {{"available", c.privateCloud}, {"quotaLimitReached", c.quotaReached}}}}}},
               c.level);
        std::vector<Kind> kinds;
        for (const auto& m : assistant->availableModels()) kinds.push_back(m->kind());
        EXPECT_EQ(kinds, c.list);
        // The private cloud handle is made once, at the first request of that level, entitled or not.
        assistant->availableModels();
        EXPECT_EQ(models->privateCloudModelsMade(), c.level == cloud ? 1u : 0u);
        // Asked after the count has been checked, so whatever this call creates cannot disturb it.
        EXPECT_EQ(AppleLanguageAssistant::isAvailable(c.level, *models), c.available);
    }
}

TEST_F(AssistantModels, OnlyABooleanTrueEntitlementCounts) {
    // The text "true", the number 1 and null must all be refused. The JSON library does not treat
    // 1 and true as equal, so the expectation holds for the first value alone.
    for (const json& value : {json(true), json(false), json("true"), json(1), json(nullptr)}) {
        script({{"entitlements", {{"com.apple.developer.private-cloud-compute", value}}}}, LanguageModelLevel::off);
        EXPECT_EQ(AppleLanguageAssistant::hasPrivateCloudEntitlement(*models), value == json(true)) << value.dump();
    }
    // Two further ways to lack the entitlement: a script that lists none, and a platform that has
    // no language models at all. The latter also makes both levels unavailable.
    script(json::object(), LanguageModelLevel::off);
    EXPECT_FALSE(AppleLanguageAssistant::hasPrivateCloudEntitlement(*models));
    platform::UnavailableLanguageModels none(loop);
    EXPECT_FALSE(AppleLanguageAssistant::hasPrivateCloudEntitlement(none));
    EXPECT_FALSE(AppleLanguageAssistant::isAvailable(LanguageModelLevel::privateCloudCompute, none));
    EXPECT_FALSE(AppleLanguageAssistant::isAvailable(LanguageModelLevel::onDevice, none));
}

TEST_F(AssistantModels, TheLevelIsReadAtEveryRequest) {
    // One assistant serves all three steps. The list grows from the system model alone to private
    // cloud plus system, then becomes empty, which would fail if the level were remembered from
    // construction.
    script(bothModelsUsable(), LanguageModelLevel::onDevice);
    EXPECT_EQ(assistant->availableModels().size(), 1u);
    store.update([](Preferences& p) { p.languageModel = LanguageModelLevel::privateCloudCompute; });
    EXPECT_EQ(assistant->availableModels().size(), 2u);
    store.update([](Preferences& p) { p.languageModel = LanguageModelLevel::off; });
    EXPECT_TRUE(assistant->availableModels().empty());
}

// --- Composition suggestions ----------------------------------------------------------------

using AssistantSuggestions = AssistantRig;

TEST_F(AssistantSuggestions, LevelOffAsksNothingAndStillAnswersLater) {
    script(bothModelsUsable(), LanguageModelLevel::off);
    std::optional<CompositionSuggestions> answer;
    std::optional<std::vector<std::string>> revised;
    assistant->suggest(kishaRequest(), [&](CompositionSuggestions s) { answer = s; });
    assistant->revise(TextTask::rewrite(RewriteStyle::casual), "Hello", [&](std::vector<std::string> r) { revised = r; });
    EXPECT_FALSE(answer);  // never from inside the call
    EXPECT_FALSE(revised);
    // No time needs to pass: the empty answers are already posted and only wait for the loop to
    // run.
    loop.runUntilIdle();
    ASSERT_TRUE(answer && revised);
    EXPECT_TRUE(answer->isEmpty());
    EXPECT_TRUE(revised->empty());
    // Being switched off is not a failure, so there is no request, no private cloud handle and no
    // log line.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(models->privateCloudModelsMade(), 0u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AssistantSuggestions, ThePrivateCloudAnswersInOneStructuredRequest) {
    // The scripted answer fills Japanese, which was not requested, and leaves English blank, which
    // was. Only the conversion and the Chinese text may come through.
    script(bothModelsUsable({{{"model", "privateCloudCompute"},
                              {"prefix", "Input method composition"},
                              {"content", suggestionAnswer("記者が", "ignored", "贵社的记者乘火车回到了公司", "")}}}),
           LanguageModelLevel::privateCloudCompute);
    const auto answer = suggest(kishaRequest());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->conversions, (std::vector<std::string>{"記者が"}));
    // English was asked for but came back empty; Japanese was not asked for.
    EXPECT_EQ(answer->translations,
              (std::map<AssistLanguage, std::string>{{AssistLanguage::chinese, "贵社的记者乘火车回到了公司"}}));
    const auto sent = requests();
    // A single request carries the conversion and both translations; the on-device path would need
    // one for each language.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].model, Kind::privateCloudCompute);
    EXPECT_EQ(sent[0].prompt, AppleLanguageAssistant::suggestionPrompt(kishaRequest()));
    EXPECT_EQ(sent[0].instructions, std::string(AppleLanguageAssistant::suggestionInstructions));
    EXPECT_EQ(sent[0].schema, AppleLanguageAssistant::Suggestion::generationSchema());
    EXPECT_TRUE(sent[0].includeSchemaInPrompt);
    EXPECT_EQ(sent[0].options, platform::GenerationOptions{});
}

TEST_F(AssistantSuggestions, StructuredAnswersKeepOnlyWhatWasAskedFor) {
    // The first row returns a conversion nobody asked for, and it is dropped. In the second the
    // conversion is blank, which gives an empty list rather than a list holding one blank text.
    // The third fills only a language that was not requested, so nothing is left. The last keeps
    // its surrounding spaces, unlike texts from the rewrite path.
    struct Case {
        bool convert;
        std::vector<AssistLanguage> asked;
        json answer;
        CompositionSuggestions expected;
    } cases[] = {
        {false, {AssistLanguage::english}, suggestionAnswer("記者", "", "", "reporter"),
         {{}, {{AssistLanguage::english, "reporter"}}}},
        {true, {AssistLanguage::english}, suggestionAnswer("", "", "", "reporter"),
         {{}, {{AssistLanguage::english, "reporter"}}}},
        {true, {AssistLanguage::japanese}, suggestionAnswer("", "", "", "stray English"), {}},
        {true, {}, suggestionAnswer(" 記者 ", "", "", ""), {{" 記者 "}, {}}},  // not trimmed
    };
    for (const auto& c : cases) {
        script(bothModelsUsable({{{"model", "privateCloudCompute"}, {"prefix", "Input"}, {"content", c.answer}}}),
               LanguageModelLevel::privateCloudCompute);
        EXPECT_EQ(suggest(kishaRequest(c.convert, c.asked)), c.expected) << c.answer.dump();
    }
    // An answer with every field empty is an answer: no fallback to the on-device model.
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(AssistantSuggestions, TheOnDeviceModelTranslatesOneLanguageAtATime) {
    // Each answer takes one second. The Chinese request goes out at 0 and is answered at 1, which
    // sends the English one, due at 2. The checks fall at 0.5, 1.5 and 2.5 seconds, so they see
    // one request, then two without an answer, then the finished result.
    script(bothModelsUsable({{{"prefix", translateIntoChinese}, {"content", {{"texts", {" 贵社记者 ", "其他"}}}}, {"delay", 1}},
                             {{"prefix", translateIntoEnglish}, {"content", {{"texts", {"The reporter"}}}}, {"delay", 1}}}),
           LanguageModelLevel::onDevice);
    std::optional<CompositionSuggestions> answer;
    assistant->suggest(kishaRequest(), [&](CompositionSuggestions s) { answer = s; });
    wait(0.5);
    ASSERT_EQ(requests().size(), 1u);  // the second waits for the first
    wait(1);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_FALSE(answer);
    wait(1);
    ASSERT_TRUE(answer);
    // The request did ask for a conversion, but this model only translates, so the list stays
    // empty without any error.
    EXPECT_TRUE(answer->conversions.empty());
    // Of the two Chinese texts only the first is used, with its outer spaces removed.
    EXPECT_EQ(answer->translations, (std::map<AssistLanguage, std::string>{{AssistLanguage::chinese, "贵社记者"},
                                                                           {AssistLanguage::english, "The reporter"}}));
    const auto sent = requests();
    // What gets translated is the input method's conversion, not the hiragana reading.
    const std::string conversion = "貴社の記者が汽車で帰社した";
    EXPECT_EQ(sent[0].prompt, std::string(translateIntoChinese) + "\n\nText:\n" + conversion);
    EXPECT_EQ(sent[1].prompt, std::string(translateIntoEnglish) + "\n\nText:\n" + conversion);
    for (const auto& r : sent) {
        EXPECT_EQ(r.model, Kind::system);
        EXPECT_EQ(r.instructions, std::string(AppleLanguageAssistant::rewriteInstructions));
        EXPECT_EQ(r.schema, AppleLanguageAssistant::Alternatives::generationSchema());
    }
}

TEST_F(AssistantSuggestions, OnDeviceWithNothingToTranslateAsksNothing) {
    script(bothModelsUsable(), LanguageModelLevel::onDevice);
    // A conversion is wanted but no language is given. With nothing this model can do, the empty
    // answer comes without a request.
    EXPECT_EQ(suggest(kishaRequest(true, {})), CompositionSuggestions{});
    EXPECT_TRUE(requests().empty());
}

TEST_F(AssistantSuggestions, AFailedTranslationLeavesOnlyItsLanguageOut) {
    // The failing language comes first on purpose: the English request must still be sent after
    // it, and the failure shows up only as a log line.
    script(bothModelsUsable({{{"prefix", translateIntoChinese}, {"error", "GenerationError"}},
                             {{"prefix", translateIntoEnglish}, {"content", {{"texts", {"The reporter"}}}}}}),
           LanguageModelLevel::onDevice);
    EXPECT_EQ(suggest(kishaRequest()), (CompositionSuggestions{{}, {{AssistLanguage::english, "The reporter"}}}));
    EXPECT_EQ(logLines(), std::vector<std::string>{"Language model request failed: GenerationError"});
}

TEST_F(AssistantSuggestions, APrivateCloudFailureFallsBackToOnDeviceTranslations) {
    // Two kinds of failure must lead to the same fallback: a request that ends in an error, and an
    // answer that arrives but cannot be decoded.
    for (const json& failing : {json{{"error", "GenerationError"}, {"message", "quota for secret@example.com"}},
                                json{{"content", {{"conversion", "記者"}}}}}) {  // missing fields: cannot decode
        // Called again by hand because both rounds run in one test, and the second expects exactly
        // one line in the log.
        SetUp();
        json rule = failing;
        rule["model"] = "privateCloudCompute";
        rule["prefix"] = "Input method composition";
        script(bothModelsUsable({rule,
                                 {{"prefix", translateIntoChinese}, {"content", {{"texts", {"记者"}}}}},
                                 {{"prefix", translateIntoEnglish}, {"content", {{"texts", {"Reporter"}}}}}}),
               LanguageModelLevel::privateCloudCompute);
        EXPECT_EQ(suggest(kishaRequest()),
                  (CompositionSuggestions{{}, {{AssistLanguage::chinese, "记者"}, {AssistLanguage::english, "Reporter"}}}));
        const auto sent = requests();
        // One request to the private cloud, then one on-device request for each of the two
        // languages. The conversion is lost on the way, since the on-device model gives none.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].model, Kind::privateCloudCompute);
        EXPECT_EQ(sent[1].model, Kind::system);
        EXPECT_EQ(sent[2].model, Kind::system);
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        // The whole line is compared, so the scripted error message must not appear in it. For the
        // undecodable answer the line names the decoding error instead.
        EXPECT_EQ(lines[0], failing.contains("error") ? "Language model request failed: GenerationError"
                                                      : "Language model request failed: DecodingFailure");
        const auto entries = platform::LogStore::shared().entries(Log::subsystem);
        EXPECT_EQ(entries[0].category, "app");
        EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    }
}

TEST_F(AssistantSuggestions, APrivateCloudFailureWithoutTheSystemModelGivesNothing) {
    // With the system model switched off there is nothing to fall back on. The caller still gets
    // an answer, an empty one, after one request and one log line.
    auto setup = bothModelsUsable({{{"prefix", "Input"}, {"error", "GenerationError"}}});
    setup["models"]["system"]["available"] = false;
    script(setup, LanguageModelLevel::privateCloudCompute);
    EXPECT_EQ(suggest(kishaRequest()), CompositionSuggestions{});
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(logLines().size(), 1u);
}

// --- Rewrites and translations of a selection ----------------------------------------------

using AssistantRevisions = AssistantRig;

TEST_F(AssistantRevisions, AnswersAreTrimmedAndBlankOnesDropped) {
    // The single space is blank once trimmed and disappears, while the line break inside the last
    // text stays. The remaining texts keep their order.
    script(bothModelsUsable({{{"prefix", "Rewrite the text to be more casual"},
                              {"content", {{"texts", {"  Hey there\n", " ", "Hi,\nyou"}}}}}}),
           LanguageModelLevel::onDevice);
    EXPECT_EQ(revise(TextTask::rewrite(RewriteStyle::casual), "Good day.\nRegards"),
              (std::vector<std::string>{"Hey there", "Hi,\nyou"}));
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].prompt,
              "Rewrite the text to be more casual, keeping its language and meaning.\n\nText:\nGood day.\nRegards");
}

TEST_F(AssistantRevisions, APrivateCloudFailureRepeatsTheSameRequestOnDevice) {
    script(bothModelsUsable({{{"model", "privateCloudCompute"}, {"prefix", "Fix"}, {"error", "RateLimited"}},
                             {{"model", "system"}, {"prefix", "Fix"}, {"content", {{"texts", {"It works."}}}}}}),
           LanguageModelLevel::privateCloudCompute);
    EXPECT_EQ(revise(TextTask::rewrite(RewriteStyle::fixGrammar), "it work"), std::vector<std::string>{"It works."});
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].model, Kind::privateCloudCompute);
    EXPECT_EQ(sent[1].model, Kind::system);
    // Unlike a suggestion, which falls back to different prompts, a revision sends the second
    // model the same prompt and instructions.
    EXPECT_EQ(sent[0].prompt, sent[1].prompt);
    EXPECT_EQ(sent[0].instructions, sent[1].instructions);
    EXPECT_EQ(logLines(), std::vector<std::string>{"Language model request failed: RateLimited"});
}

TEST_F(AssistantRevisions, AFailingModelLogsOneLineWithItsTypeAndOffersNothing) {
    // The scripted message repeats the user's text, which must stay out of the log. A revision and
    // a suggestion with one language both go through this rule, so two failures give two lines.
    script(bothModelsUsable({{{"prefix", "Translate"},
                              {"error", "GenerationError"},
                              {"message", "refused to translate 私の住所は東京都"}}}),
           LanguageModelLevel::onDevice);
    EXPECT_EQ(revise(TextTask::translate(AssistLanguage::english), "私の住所は東京都"), std::vector<std::string>{});
    EXPECT_EQ(suggest(kishaRequest(false, {AssistLanguage::english})), CompositionSuggestions{});
    // One line per failed request, naming only the error's type.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Language model request failed: GenerationError",
                                                    "Language model request failed: GenerationError"}));
}

TEST_F(AssistantRevisions, AnUnmatchedPromptFailsLikeAnyModelError) {
    // The rule names a whole prompt that is never sent, so the scripted model reports an error of
    // its own. It takes the usual route: one log line and an empty list.
    script(bothModelsUsable({{{"prompt", "something else"}, {"content", {{"texts", {"x"}}}}}}),
           LanguageModelLevel::onDevice);
    EXPECT_EQ(revise(TextTask::rewrite(RewriteStyle::formal), "hey"), std::vector<std::string>{});
    EXPECT_EQ(logLines(), std::vector<std::string>{"Language model request failed: NoMatchingRule"});
}

// --- Cancellation and late answers on the virtual clock --------------------------------------

using AssistantTiming = AssistantRig;

TEST_F(AssistantTiming, ACancelledRequestIsNeverAnsweredNorHandedOn) {
    // The failure is due at 2 seconds and the cancel comes at 1. The second rule would answer a
    // fallback request, so if the chain went on after the cancel, both the callback and the
    // request count would show it.
    script(bothModelsUsable({{{"model", "privateCloudCompute"}, {"prefix", "Input"}, {"error", "GenerationError"}, {"delay", 2}},
                             {{"prefix", "Translate"}, {"content", {{"texts", {"x"}}}}}}),
           LanguageModelLevel::privateCloudCompute);
    bool called = false;
    auto handle = assistant->suggest(kishaRequest(), [&](CompositionSuggestions) { called = true; });
    wait(1);
    handle.cancel();
    wait(5);
    EXPECT_FALSE(called);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);  // the failure that came after the cancel did not reach the next model
    EXPECT_EQ(sent[0].outcome, Request::Outcome::cancelled);
    // A cancelled request is not a failed one, so nothing is logged.
    EXPECT_TRUE(logLines().empty());

    // An answer that needs no model still waits for the loop, so a cancel right away holds.
    store.update([](Preferences& p) { p.languageModel = LanguageModelLevel::off; });
    bool revised = false;
    // The returned handle is cancelled in the same statement, before the loop has had a chance to
    // deliver the posted answer.
    assistant->revise(TextTask::translate(AssistLanguage::english), "y", [&](std::vector<std::string>) {
        revised = true;
    }).cancel();
    loop.runUntilIdle();
    EXPECT_FALSE(revised);
}

TEST_F(AssistantTiming, RequestsInFlightEachGetTheirOwnAnswerWhenItArrives) {
    // The first rule fits only the prompt for "slow" and the second serves "quick". The slow
    // request starts at 0 and is due at 3; the quick one starts at 0.5 and is due at 1.5, so they
    // finish in the opposite order to the one they were made in.
    script(bothModelsUsable({{{"prompt", AppleLanguageAssistant::rewritePrompt(TextTask::rewrite(RewriteStyle::shorter), "slow")},
                              {"content", {{"texts", {"slow answer"}}}},
                              {"delay", 3}},
                             {{"prefix", "Rewrite the text to be shorter"}, {"content", {{"texts", {"quick answer"}}}}, {"delay", 1}}}),
           LanguageModelLevel::onDevice);
    std::vector<std::string> arrived;
    // Both requests add to the same list, so its order is the order of arrival.
    auto note = [&](std::vector<std::string> r) { arrived.insert(arrived.end(), r.begin(), r.end()); };
    assistant->revise(TextTask::rewrite(RewriteStyle::shorter), "slow", note);
    wait(0.5);
    assistant->revise(TextTask::rewrite(RewriteStyle::shorter), "quick", note);
    wait(1);
    EXPECT_EQ(arrived, std::vector<std::string>{"quick answer"});
    // This brings the clock to 2.9 seconds, just short of the slow answer; the last tenth releases
    // it.
    wait(1.4);
    EXPECT_EQ(arrived, std::vector<std::string>{"quick answer"});
    wait(0.1);
    EXPECT_EQ(arrived, (std::vector<std::string>{"quick answer", "slow answer"}));
}

TEST_F(AssistantTiming, AnAnswerOutlivesTheAssistantThatAskedForIt) {
    script(bothModelsUsable({{{"prefix", "Translate"}, {"content", {{"texts", {"late"}}}}, {"delay", 2}}}),
           LanguageModelLevel::onDevice);
    std::optional<std::vector<std::string>> revised;
    assistant->revise(TextTask::translate(AssistLanguage::japanese), "late",
                      [&](std::vector<std::string> r) { revised = r; });
    // Destroyed while the answer is still two seconds away. The models and the loop stay alive, as
    // the request needs them, and the callback must run all the same.
    assistant.reset();
    wait(3);
    EXPECT_EQ(revised, std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace ravo::testing
