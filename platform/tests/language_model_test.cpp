/*
 * Drives language models whose answers come from a JSON script, and checks what callers get back.
 * A script is parsed into rules, a session sends a prompt, and the answer reaches a callback
 * through the main loop once the manual clock has moved past the rule's delay. Each request is
 * also recorded with its outcome, which the tests read afterwards. The later tests cover how a
 * script is chosen by argument or environment variable, how typed properties are read, and the
 * UUID and trimming helpers.
 */
#include "platform/language_model/language_model.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/language_model/scripted_language_models.h"
#include "platform/testing/temporary_folder.h"
#include "platform/uuid.h"

using namespace platform;
using json = nlohmann::ordered_json;
using Kind = LanguageModel::Kind;
using Request = ScriptedLanguageModels::Request;

namespace {

// One property, "texts", holding a list of one to three strings. An answer that is plain text
// cannot satisfy it, which the "Plain" rule below relies on.
const GenerationSchema listSchema{std::nullopt,
                                  {{"texts", "Results.", GenerationSchema::Type::textList, {GenerationGuide::count(1, 3)}}}};

// The members depend on each other in the order they are declared: the loop uses the clock and the
// models use the loop. Reordering them would hand a constructor something not yet built.
struct Rig {
    ManualClock clock;
    MainLoop loop{clock};
    ScriptedLanguageModels models;
    explicit Rig(const json& script) : models(loop, ScriptedLanguageModels::Script::parse(script)) {}

    // The outcome of one structured request to `kind`, after `within` seconds.
    std::optional<LanguageModelOutcome<GeneratedContent>> ask(Kind kind, const std::string& prompt, double within = 5) {
        // The system model is one shared object, while a private cloud model is made anew for each
        // call.
        auto model = kind == Kind::system ? models.systemModel() : models.makePrivateCloudModel();
        // Stays empty if no answer came in time. The callback writes to this local by reference,
        // so `within` has to cover the delay of the rule that answers.
        std::optional<LanguageModelOutcome<GeneratedContent>> outcome;
        // The session handle is a temporary that is gone before the loop advances, so the answer
        // must not depend on the caller keeping it. The token's flag is never set, so nothing here
        // is cancelled.
        model->makeSession("Be brief.")->respond(prompt, listSchema, true, {}, CancellationToken(std::make_shared<std::atomic<bool>>(false)),
                                                 [&](LanguageModelOutcome<GeneratedContent> o) { outcome = std::move(o); });
        loop.advance(seconds(within));
        return outcome;
    }
};

// Alternative 0 of an outcome is the answer and 1 the error. An empty string means there was no
// error, so it compares directly with the `error` column of the tables.
std::string errorType(const LanguageModelOutcome<GeneratedContent>& o) {
    return o.index() == 1 ? std::get<1>(o).typeName() : "";
}

}  // namespace

TEST(ScriptedLanguageModels, RulesMatchByModelExactPromptOrPrefixInFileOrder) {
    // The first rule in file order that fits wins. "Translate this" sent to the cloud model stops
    // at rule 1. Sent to the system model it passes over rule 1, which names the other model, and
    // stops at the exact prompt in rule 2. "Translate that" fits neither and falls to the prefix
    // in rule 3, which fails it.
    Rig rig({{"models", {{"system", {{"available", true}}}, {"privateCloudCompute", {{"available", true}}}}},
             {"rules",
              {{{"model", "privateCloudCompute"}, {"prefix", "Translate"}, {"content", {{"texts", {"cloud"}}}}},
               {{"prompt", "Translate this"}, {"content", {{"texts", {"exact"}}}}},
               {{"prefix", "Translate"}, {"error", "GenerationError"}, {"message", "refused"}},
               {{"prefix", "Plain"}, {"content", "just text"}}}}});
    struct Case {
        Kind model;
        std::string prompt;
        std::string text;   // the first text of the answer
        std::string error;  // or the error's type
    } cases[] = {
        {Kind::privateCloudCompute, "Translate this", "cloud", ""},
        {Kind::system, "Translate this", "exact", ""},
        {Kind::system, "Translate that", "", "GenerationError"},
        {Kind::system, "Plain", "", "DecodingFailure"},  // a text where an object was due
        {Kind::system, "Something else", "", "NoMatchingRule"},
    };
    for (const auto& c : cases) {
        auto outcome = rig.ask(c.model, c.prompt);
        ASSERT_TRUE(outcome) << c.prompt;
        EXPECT_EQ(errorType(*outcome), c.error) << c.prompt;
        // Only an answer can be read with get<0>; on an error it would throw.
        if (c.error.empty()) {
            EXPECT_EQ(std::get<0>(*outcome).texts("texts").front(), c.text);
        }
    }
    // Requests are recorded in the order they were asked, failed ones included, so the five cases
    // give five records. Number 2 is "Translate that", which ended in the scripted error.
    const auto recorded = rig.models.requests();
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(recorded[0].model, Kind::privateCloudCompute);
    EXPECT_EQ(recorded[0].instructions, "Be brief.");
    EXPECT_EQ(recorded[0].schema, listSchema);
    EXPECT_TRUE(recorded[0].includeSchemaInPrompt);
    EXPECT_EQ(recorded[0].outcome, Request::Outcome::answered);
    EXPECT_EQ(recorded[2].outcome, Request::Outcome::failed);
}

TEST(ScriptedLanguageModels, AnswersComeAfterTheirDelayAndNeverOnceCancelled) {
    // An empty prefix fits every prompt, so both requests below meet this rule and its delay of
    // two seconds.
    Rig rig(json{{"rules", {{{"prefix", ""}, {"content", "pong"}, {"delay", 2}}}}});
    auto session = rig.models.systemModel()->makeSession(std::nullopt);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> answers;
    // get<0> throws if it is handed an error, so the cancelled request must stay silent and not
    // report its cancellation here.
    auto note = [&](LanguageModelOutcome<std::string> o) { answers.push_back(std::get<0>(o)); };
    session->respond("ping", {}, CancellationToken(std::make_shared<std::atomic<bool>>(false)), note);
    session->respond("ping", {}, CancellationToken(flag), note);
    rig.loop.advance(seconds(1.9));
    EXPECT_TRUE(answers.empty());
    // Cancelled while both requests are still waiting, at 1.9 of 2 seconds. The last 0.1 makes
    // both due, yet only the first may answer.
    flag->store(true);
    rig.loop.advance(seconds(0.1));
    EXPECT_EQ(answers, std::vector<std::string>{"pong"});
    const auto recorded = rig.models.requests();
    EXPECT_EQ(recorded[0].outcome, Request::Outcome::answered);
    EXPECT_EQ(recorded[1].outcome, Request::Outcome::cancelled);
    // A plain text request carries no schema, and the record shows that.
    EXPECT_FALSE(recorded[1].schema);
}

TEST(ScriptedLanguageModels, ModelsReportWhatTheScriptSays) {
    // The system model is left out of the script on purpose: it must then report itself
    // unavailable with a reason of its own, and its quota must read as not reached.
    Rig rig({{"supported", false},
             {"entitlements", {{"a", true}, {"b", "yes"}}},
             {"models", {{"privateCloudCompute", {{"available", false}, {"reason", "modelNotReady"}, {"quotaLimitReached", true}}}}}});
    EXPECT_FALSE(rig.models.isSupported());
    EXPECT_EQ(rig.models.systemModel()->availability().description(), "unavailable (not in the script)");
    auto cloud = rig.models.makePrivateCloudModel();
    EXPECT_EQ(cloud->availability().description(), "unavailable (modelNotReady)");
    EXPECT_TRUE(cloud->quotaUsage().isLimitReached);
    EXPECT_FALSE(rig.models.systemModel()->quotaUsage().isLimitReached);
    EXPECT_TRUE(rig.models.hasEntitlement("a"));
    EXPECT_FALSE(rig.models.hasEntitlement("b"));  // only a Boolean true counts
    EXPECT_FALSE(rig.models.hasEntitlement("c"));
    EXPECT_EQ(rig.models.systemModel(), rig.models.systemModel());  // one shared on-device model
    EXPECT_NE(rig.models.makePrivateCloudModel(), cloud);
    // Two were made in this test: `cloud` and the one compared with it just above.
    EXPECT_EQ(rig.models.privateCloudModelsMade(), 2u);
}

TEST(ScriptedLanguageModels, AMalformedScriptIsRefusedWithAReason) {
    const json cases[] = {
        json::array(),
        {{"rules", {{{"prefix", "x"}}}}},                                            // neither content nor error
        {{"rules", {{{"prefix", "x"}, {"content", "a"}, {"error", "E"}}}}},           // both
        {{"rules", {{{"model", "cloud"}, {"content", "a"}}}}},                       // unknown model
        {{"rules", {{{"prompt", 3}, {"content", "a"}}}}},                            // mistyped
        {{"rules", {{{"content", "a"}, {"delay", -1}}}}},
        {{"models", {{"system", {{"available", "yes"}}}}}},
        {{"entitlements", true}},
    };
    for (const auto& c : cases) {
        try {
            ScriptedLanguageModels::Script::parse(c);
            // Reached only if parse accepted the script. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << c.dump();
        } catch (const LanguageModelError& e) {
            EXPECT_EQ(e.typeName(), "ScriptError");
        }
    }
}

TEST(LanguageModels, TheUnavailableModelsAreTheDefaultAndTheScriptOnlyWhenNamed) {
    platform::testing::TemporaryFolder folder("ravo-lm");
    ManualClock clock;
    MainLoop loop(clock);
    // setenv and unsetenv need a name that ends in a null character, which c_str() on this string
    // provides. The variable is cleared first so that the environment of whoever runs the tests
    // does not decide the choice.
    const std::string variable(languageModelScriptVariable);
    ::unsetenv(variable.c_str());
    // With neither an argument nor the variable, the system counts as supported but no model is
    // available, and no script is reported.
    auto chosen = chooseLanguageModels(loop, std::nullopt);
    EXPECT_FALSE(chosen.script);
    EXPECT_TRUE(chosen.models->isSupported());
    EXPECT_FALSE(chosen.models->systemModel()->isAvailable());
    EXPECT_FALSE(chosen.models->makePrivateCloudModel()->isAvailable());
    EXPECT_FALSE(chosen.models->hasEntitlement("com.apple.developer.private-cloud-compute"));

    // An unavailable model asked anyway fails rather than never answering.
    std::optional<std::string> failure;
    chosen.models->systemModel()->makeSession(std::nullopt)->respond(
        "hello", {}, CancellationToken(std::make_shared<std::atomic<bool>>(false)),
        [&](LanguageModelOutcome<std::string> o) { failure = std::get<1>(o).typeName(); });
    // The clock is not moved, so the failure has to arrive without any delay.
    loop.runUntilIdle();
    EXPECT_EQ(failure, "ModelNotAvailable");

    const auto script = folder / "rules.json";
    atomicWrite(script, R"({"models": {"system": {"available": true}}})");
    // The argument is enough by itself here, as the variable is still unset. Below it is the other
    // way round: no argument, and the variable names the script.
    chosen = chooseLanguageModels(loop, script.string());
    EXPECT_EQ(chosen.script, script.string());
    EXPECT_TRUE(chosen.models->systemModel()->isAvailable());

    ::setenv(variable.c_str(), script.string().c_str(), 1);
    chosen = chooseLanguageModels(loop, std::nullopt);
    EXPECT_EQ(chosen.script, script.string());
    EXPECT_TRUE(chosen.models->systemModel()->isAvailable());

    atomicWrite(script, "{not json");
    // A script that was named but cannot be used is an error, never a quiet return to the
    // unavailable models. Bad contents and a missing file are told apart by the exception's type.
    EXPECT_THROW(chooseLanguageModels(loop, std::nullopt), LanguageModelError);
    ::setenv(variable.c_str(), (folder / "missing.json").string().c_str(), 1);
    EXPECT_THROW(chooseLanguageModels(loop, std::nullopt), FileError);
    ::unsetenv(variable.c_str());
}

TEST(LanguageModels, GeneratedContentReadsTypedPropertiesOnly) {
    // nlohmann::json builds an object from braces only if each element is itself a pair that
    // starts with a string. So the outer braces make an object, while {"x", "y"} and {"x", 1} stay
    // lists.
    GeneratedContent content{std::nullopt, {{"a", "text"}, {"list", {"x", "y"}}, {"mixed", {"x", 1}}}};
    EXPECT_EQ(content.text("a"), "text");
    EXPECT_EQ(content.texts("list"), (std::vector<std::string>{"x", "y"}));
    for (const char* property : {"missing", "list"}) EXPECT_THROW(content.text(property), LanguageModelError);
    // A single text is not taken as a list of one, and one number among the strings refuses the
    // whole list instead of being dropped.
    for (const char* property : {"missing", "a", "mixed"}) EXPECT_THROW(content.texts(property), LanguageModelError);
}

TEST(Identifiers, UUIDsAreFreshUpperCaseAndInTheStandardForm) {
    const auto a = makeUUID(), b = makeUUID();
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The form is 8-4-4-4-12: 32 digits and four hyphens make 36 characters, with the hyphens
        // at 8, 13, 18 and 23. Lower-case hex digits fail.
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(a[i], '-') << a;
        else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
    EXPECT_EQ(a[14], '4') << a;  // random, version 4
    EXPECT_NE(a, b);
}

TEST(Text, TrimmingRemovesWhiteSpaceAndLineBreaksAtTheEndsOnly) {
    EXPECT_EQ(text::trimmed("  a\nb \n"), "a\nb");
    // The ideographic space and the no-break space take several bytes in UTF-8, so trimming must
    // recognise whole characters, not single bytes.
    EXPECT_EQ(text::trimmed("\u3000全角\u00a0"), "全角");
    EXPECT_EQ(text::trimmed(" \t\r\n"), "");
}
