/*
 * Runs deployments and typing sessions against the real librime, writing schemas and dictionaries
 * into a user folder and comparing the candidates that come out. A deployment starts with prepare,
 * whose callback gets a null exception_ptr on success and the error otherwise; it may run inside
 * prepare or later from the main loop. A session belongs to the deployment it was opened on and
 * has to be reopened after the next one. The learned words live in a file that is read when a
 * session opens, unless a table is handed over. The deployments and maintenances counters show
 * whether work was done or skipped.
 */
#include <gtest/gtest.h>

#include <rime/component.h>
#include <rime/registry.h>

#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "rime/extensions/parallel_deployment.h"
#include "rime/rime_session.h"
#include "rime/rime_user_dictionary.h"
#include "rime/tests/support/rime_test_data.h"

using namespace ravo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The argument must hold an exception, since rethrowing a null exception_ptr is undefined. An
// exception of another type is not caught here and leaves the function, which fails the test with
// that exception's own message.
RimeRuntime::Error::Case errorCase(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RimeRuntime::Error& e) {
        return e.value();
    }
}

std::vector<std::string> texts(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.text);
    return out;
}

// The first ten candidates of an input, the session left empty again.
std::vector<std::string> shown(RimeSession& session, const std::string& input) {
    session.setInput(input);
    auto candidates = texts(session.candidates(10));
    session.setInput("");
    return candidates;
}

bool offers(const std::vector<std::string>& candidates, const std::string& text) {
    return std::find(candidates.begin(), candidates.end(), text) != candidates.end();
}

// Breaks the pinyin keyboard's dictionary: a copy in the user folder takes precedence over the shared one.
void breakDictionary(const fs::path& user) {
    // The list opened by the bracket is never closed, so the file does not parse as YAML and the
    // dictionary cannot be compiled.
    platform::atomicWrite(user / (std::string(RimeSchema::tonelessDictionaryName) + ".dict.yaml"), "---\nname: [\n");
}

using RimeRuntimeTest = test::RimeTest;

}  // namespace

TEST_F(RimeRuntimeTest, FunctionTableHoldsWhatThisLibrimeHas) {
    const RimeFunctions api = RimeRuntime::api();
    const RimeApi* real = rime_get_api();
    // The copied table ends where the shorter of the two does: the loaded library's table or the
    // one the headers declare. If the library reported 400 bytes and the headers 440, the result
    // would be 400, and no function past the library's end would be read.
    EXPECT_EQ(api.rime.data_size, std::min<int>(real->data_size, sizeof(RimeApi) - sizeof(int)));
    EXPECT_NE(api.rime.setup, nullptr);
    EXPECT_NE(api.rime.candidate_list_end, nullptr);
    // librime 1.8 lacks set_input and highlight_candidate: the program's module has them.
    EXPECT_NE(api.ravo.set_input, nullptr);
    EXPECT_NE(api.ravo.highlight_candidate, nullptr);
    EXPECT_NE(api.ravo.get_composition_split, nullptr);
    EXPECT_NE(api.ravo.free_composition_split, nullptr);
    EXPECT_EQ(api.ravo.data_size, static_cast<int>(sizeof(RavoRimeApi) - sizeof(int)));
}

TEST_F(RimeRuntimeTest, DeploysTheGeneratedSchemaAndTypesNihao) {
    EXPECT_FALSE(runtime.isReady());
    deployOrFail();
    EXPECT_TRUE(runtime.isReady());
    EXPECT_TRUE(runtime.hasBuiltSchema());
    EXPECT_EQ(runtime.schema(), RimeSchema{});
    EXPECT_EQ(runtime.deployments(), 1);
    // The file on disk is exactly the schema's YAML for version "1", which is also the version the
    // fixture deploys with.
    EXPECT_EQ(platform::readFile(user.path() / "ravo.schema.yaml"), RimeSchema{}.yaml("1"));
    // Deploying also creates the user dictionary, holding the header line and no words.
    EXPECT_EQ(platform::readFile(RimeUserDictionary::file(user.path())),
              std::string(RimeUserDictionary::header) + "\n");

    RimeSession session(runtime, ChineseScript::simplified);
    ASSERT_TRUE(session.open());
    session.setInput("nihao");
    EXPECT_EQ(session.input(), "nihao");
    const auto candidates = session.candidates(3);
    ASSERT_FALSE(candidates.empty());
    EXPECT_LE(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].text, "你好");
    // The candidates come in librime's order without gaps, so each engine index equals the
    // position in the list.
    for (std::size_t i = 0; i < candidates.size(); ++i) EXPECT_EQ(candidates[i].engineIndex(), static_cast<int>(i));
    EXPECT_EQ(candidates[0].annotation, std::nullopt);
    EXPECT_TRUE(session.candidates(0).empty());
    // The emoji simplifier offers the emoji after the word.
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), Candidate("👋", Candidate::Source::engine(1))),
              candidates.end());

    EXPECT_EQ(session.firstChoice("zhongguo"), "中国");
    // firstChoice types the input, reads the first candidate and clears the input again, so
    // nothing stays composed and nothing was committed.
    EXPECT_EQ(session.input(), "");
    EXPECT_EQ(session.takeCommit(), std::nullopt);
}

TEST_F(RimeRuntimeTest, ScriptSwitchesConvertCandidates) {
    deployOrFail();
    RimeSession session(runtime, ChineseScript::traditional);
    ASSERT_TRUE(session.open());
    // The word tells the three scripts apart: 发展 in simplified, 發展 in traditional and 発展 in
    // Japanese. 中国 could not do this, being the same in simplified and Japanese.
    EXPECT_EQ(session.firstChoice("fazhan"), "發展");
    session.close();
    // The script is changed while the session is closed. The next firstChoice opens the session by
    // itself and already uses the new script.
    session.setScript(ChineseScript::japanese);
    EXPECT_EQ(session.firstChoice("zhongguo"), "中国");
    EXPECT_EQ(session.firstChoice("fazhan"), "発展");
}

TEST_F(RimeRuntimeTest, AnEqualSchemaIsNotDeployedAgain) {
    deployOrFail();
    const auto written = fs::last_write_time(user.path() / "ravo.schema.yaml");
    bool doneAtOnce = false;
    // With an equal schema and version on a ready runtime, the callback runs before prepare
    // returns, so the test needs no turn of the main loop.
    runtime.prepare(RimeSchema{}, "1", [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        doneAtOnce = true;
    });
    EXPECT_TRUE(doneAtOnce);
    EXPECT_EQ(runtime.deployments(), 1);
    EXPECT_EQ(fs::last_write_time(user.path() / "ravo.schema.yaml"), written);
}

TEST_F(RimeRuntimeTest, SetNeedsDeploymentRedeploysWithoutChangingUnchangedFiles) {
    deployOrFail();
    // Modification times are compared because a needless rewrite with the same content would not
    // show in the content.
    const auto schemaWritten = fs::last_write_time(user.path() / "ravo.schema.yaml");
    const auto built = fs::last_write_time(user.path() / "build" / "ravo.schema.yaml");
    const auto table = fs::last_write_time(user.path() / "build" / "ravo_toneless.table.bin");
    // The request takes effect at once: the runtime stops being ready before anything is deployed.
    // The next deployment is counted even though it finds no file to rewrite.
    runtime.setNeedsDeployment();
    EXPECT_FALSE(runtime.isReady());
    deployOrFail();
    EXPECT_TRUE(runtime.isReady());
    EXPECT_EQ(runtime.deployments(), 2);
    EXPECT_EQ(fs::last_write_time(user.path() / "ravo.schema.yaml"), schemaWritten);
    EXPECT_EQ(fs::last_write_time(user.path() / "build" / "ravo.schema.yaml"), built);
    EXPECT_EQ(fs::last_write_time(user.path() / "build" / "ravo_toneless.table.bin"), table);
}

TEST_F(RimeRuntimeTest, AChangedSchemaIsRewrittenAndRebuilt) {
    deployOrFail();
    RimeSchema fuzzy;
    // With this option z also stands for zh, so the input zongguo below finds the word spelled
    // zhongguo.
    fuzzy.fuzzy = {FuzzyPinyin::zZh};
    deployOrFail(fuzzy);
    EXPECT_EQ(runtime.schema(), fuzzy);
    EXPECT_EQ(platform::readFile(user.path() / "ravo.schema.yaml"), fuzzy.yaml("1"));
    RimeSession session(runtime, ChineseScript::simplified);
    EXPECT_EQ(session.firstChoice("zongguo"), "中国");
}

TEST_F(RimeRuntimeTest, SessionsOpenedBeforeARedeploymentAreStaleUntilReopened) {
    deployOrFail();
    RimeSession session(runtime, ChineseScript::simplified);
    ASSERT_TRUE(session.open());
    session.setInput("nihao");
    runtime.setNeedsDeployment();
    deployOrFail();
    // The session was opened on deployment 1 and the runtime is now at 2. A stale session gives
    // empty answers instead of failing, and it stays stale until open is called.
    EXPECT_FALSE(session.isLive());
    EXPECT_EQ(session.input(), "");
    EXPECT_TRUE(session.candidates(5).empty());
    EXPECT_EQ(session.takeCommit(), std::nullopt);
    ASSERT_TRUE(session.open());
    EXPECT_TRUE(session.isLive());
    // librime's ids are addresses and may come back, so the reopened session
    // is judged by working on the new deployment.
    EXPECT_EQ(session.deployment(), 2);
    session.setInput("nihao");
    EXPECT_FALSE(session.candidates(5).empty());
    session.setInput("");
    // A live session is kept as it is.
    EXPECT_TRUE(session.open());
    EXPECT_NE(session.id(), 0u);
}

// Opening makes librime load what it loads on first use by typing a key and
// clearing it: nothing of that may be left composed, committed or learned.
TEST_F(RimeRuntimeTest, OpeningLeavesNothingComposedOrCommitted) {
    deployOrFail();
    RimeSession session(runtime, ChineseScript::simplified);
    // The second round opens after a close, when librime has already loaded what it needs on first
    // use, so both the first opening and a repeated one are covered.
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(session.open());
        EXPECT_EQ(session.input(), "");
        EXPECT_TRUE(session.candidates(5).empty());
        EXPECT_EQ(session.takeCommit(), std::nullopt);
        session.close();
    }
    ASSERT_TRUE(session.open());
    session.setInput("nihao");
    EXPECT_EQ(session.input(), "nihao");
    EXPECT_FALSE(session.candidates(5).empty());
    EXPECT_EQ(session.firstChoice("nihao"), "你好");
}

TEST_F(RimeRuntimeTest, PreparingDuringADeploymentWaitsForIt) {
    RimeSchema fuzzy;
    fuzzy.fuzzy = {FuzzyPinyin::nL};
    int finished = 0;
    runtime.prepare(RimeSchema{}, "1", [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        ++finished;
    });
    // prepare has returned with the work still under way, as the loop has not run yet to report
    // its end.
    EXPECT_TRUE(runtime.isDeploying());
    EXPECT_FALSE(runtime.isReady());
    runtime.discardBuild();  // nothing happens while deploying
    std::exception_ptr waited;
    // The schema differs from the one being deployed, so this request cannot share its result. It
    // waits and then gets a deployment of its own, which makes two in all. Its callback comes last
    // and is therefore the one that ends the loop.
    runtime.prepare(fuzzy, "1", [&](std::exception_ptr error) {
        waited = error;
        ++finished;
        loop.quit();
    });
    loop.run();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(waited);
    EXPECT_EQ(runtime.schema(), fuzzy);
    EXPECT_EQ(runtime.deployments(), 2);
}

TEST_F(RimeRuntimeTest, AFailedDeploymentFailsEveryoneWaiting) {
    breakDictionary(user.path());
    std::vector<std::exception_ptr> errors;
    runtime.prepare(RimeSchema{}, "1", [&](std::exception_ptr error) { errors.push_back(error); });
    // An equal request made during a deployment joins it: both callbacks get the failure, while
    // deployments counts only 1. Only the second callback quits the loop, so that both have run by
    // then.
    runtime.prepare(RimeSchema{}, "1", [&](std::exception_ptr error) {
        errors.push_back(error);
        loop.quit();
    });
    loop.run();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errorCase(errors[0]), RimeRuntime::Error::Case::deploymentFailed);
    EXPECT_EQ(errorCase(errors[1]), RimeRuntime::Error::Case::deploymentFailed);
    EXPECT_FALSE(runtime.isReady());
    EXPECT_EQ(runtime.schema(), std::nullopt);
    EXPECT_EQ(runtime.deployments(), 1);
    RimeSession session(runtime, ChineseScript::simplified);
    // The two ways to a session report the missing deployment differently: open returns false,
    // createSession throws.
    EXPECT_FALSE(session.open());
    EXPECT_THROW(runtime.createSession(), RimeRuntime::Error);
}

TEST_F(RimeRuntimeTest, AFailedCompilationFailsEvenWhenTheSchemaTextDidNotChange) {
    deployOrFail();
    breakDictionary(user.path());
    // The schema text is the same as before, so the broken dictionary can show only through the
    // compilation that this request brings about.
    runtime.setNeedsDeployment();
    auto error = test::deploy(runtime, loop);
    ASSERT_TRUE(error);
    EXPECT_EQ(errorCase(error), RimeRuntime::Error::Case::deploymentFailed);
    EXPECT_TRUE(runtime.hasBuiltSchema());  // the earlier build is still there
    EXPECT_FALSE(runtime.isReady());
}

TEST_F(RimeRuntimeTest, FileErrorsComeBeforeLibrimeIsTouched) {
    platform::atomicWrite(user.path() / "blocked", "a file where the user folder should be");
    // The parent of this user folder is a regular file, so the folder cannot be created.
    RimeRuntime blocked(RimeRuntime::Directories{test::sharedData(), user.path() / "blocked" / "Rime"}, loop);
    blocked.setNeedsDeployment();
    auto error = test::deploy(blocked, loop);
    // The file error reaches the callback with its own type and is not turned into a
    // deploymentFailed. The checks below show that it came before librime was initialized and
    // before a deployment was counted.
    EXPECT_THROW(std::rethrow_exception(error), platform::FileError);
    EXPECT_FALSE(blocked.isInitialized());
    EXPECT_EQ(blocked.deployments(), 0);
    EXPECT_FALSE(blocked.isReady());
}

TEST_F(RimeRuntimeTest, DiscardBuildRemovesTheBuildFolder) {
    EXPECT_NO_THROW(runtime.discardBuild());  // nothing to remove is fine
    deployOrFail();
    runtime.discardBuild();
    EXPECT_FALSE(fs::exists(user.path() / "build"));
    EXPECT_FALSE(runtime.hasBuiltSchema());
    EXPECT_THROW(runtime.createSession(), RimeRuntime::Error);
    // The schema is the same as the one deployed before, so the new build is asked for explicitly.
    runtime.setNeedsDeployment();
    deployOrFail();
    EXPECT_TRUE(runtime.hasBuiltSchema());
}

TEST_F(RimeRuntimeTest, LearnedWordsAreOfferedAfterReopening) {
    deployOrFail();
    RimeSession session(runtime, ChineseScript::simplified);
    ASSERT_TRUE(session.open());
    session.setInput("nihao");
    auto before = texts(session.candidates(10));
    // The word is not offered before the file lists it, so finding it later proves that it came
    // from the file.
    EXPECT_EQ(std::find(before.begin(), before.end(), "拟好"), before.end());
    RimeUserDictionary::write(std::string(RimeUserDictionary::header) + "\n拟好\tni hao\t1800000000\n", user.path());
    // Calling open on a live session keeps it as it is. The session has to be closed first for the
    // new file to be read.
    session.close();
    ASSERT_TRUE(session.open());
    session.setInput("nihao");
    auto after = texts(session.candidates(10));
    EXPECT_NE(std::find(after.begin(), after.end(), "拟好"), after.end());
}

// A table read off the sessions' thread replaces the learned words of every
// open session in place, offering what a reopened session would, and nothing
// of the table before it.
TEST_F(RimeRuntimeTest, AnAdoptedTableOffersWhatReopeningWould) {
    deployOrFail();
    const std::string header = std::string(RimeUserDictionary::header) + "\n";
    RimeUserDictionary::write(header + "拟好\tni hao\t1800000000\n", user.path());
    // Two sessions are open so that the test can see the adoption through one of them reach the
    // other.
    RimeSession open(runtime, ChineseScript::simplified), other(runtime, ChineseScript::simplified);
    ASSERT_TRUE(open.open());
    ASSERT_TRUE(other.open());
    const RimeSessionId id = open.id();
    ASSERT_TRUE(offers(shown(open, "nihao"), "拟好"));

    // 拟好 goes, 拟国 (in no table) comes.
    RimeUserDictionary::write(header + "拟国\tni guo\t1800000000\n", user.path());
    const auto table = RimeUserDictionary::load(user.path());
    ASSERT_TRUE(table);
    ASSERT_TRUE(open.adoptUserDictionary(*table));
    EXPECT_EQ(open.id(), id) << "no session reopened";
    for (RimeSession* session : {&open, &other}) {
        EXPECT_FALSE(offers(shown(*session, "nihao"), "拟好"));
        EXPECT_TRUE(offers(shown(*session, "niguo"), "拟国"));
    }
    const std::vector<std::string> inputs = {"nihao", "niguo", "ni", "zhongguo"};
    std::vector<std::vector<std::string>> adopted;
    // The answers are recorded while the adopted table is in use, to be compared below with those
    // of a session that read the same file itself.
    for (const auto& input : inputs) adopted.push_back(shown(open, input));
    // Every session closed: the next one reads the file afresh.
    other.close();
    open.close();
    RimeSession reopened(runtime, ChineseScript::simplified);
    ASSERT_TRUE(reopened.open());
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(shown(reopened, inputs[i]), adopted[i]) << inputs[i];
}

// A table read ahead off the sessions' thread serves the next session to open
// while its file is the one read; a file rewritten since is read afresh.
TEST_F(RimeRuntimeTest, ATableReadAheadServesTheNextSessionOnlyWhileItsFileIsUnchanged) {
    deployOrFail();
    const std::string header = std::string(RimeUserDictionary::header) + "\n";
    struct Case {
        const char* name;
        bool rewritten;
    };
    for (const Case c : {Case{"unchanged", false}, Case{"rewritten after the read", true}}) {
        SCOPED_TRACE(c.name);
        RimeUserDictionary::write(header + "拟好\tni hao\t1800000000\n", user.path());
        ASSERT_TRUE(RimeUserDictionary::offer(user.path()));
        // Both tables have the same length in bytes, because the words and their pinyin are
        // equally long. The size of the file alone could not reveal the rewrite.
        if (c.rewritten) RimeUserDictionary::write(header + "拟国\tni guo\t1800000000\n", user.path());
        // The session lives for one pass only, so none is left open with the old words when the
        // next pass writes and offers its table.
        RimeSession session(runtime, ChineseScript::simplified);
        ASSERT_TRUE(session.open());
        EXPECT_EQ(offers(shown(session, "nihao"), "拟好"), !c.rewritten);
        EXPECT_EQ(offers(shown(session, "niguo"), "拟国"), c.rewritten);
    }
    EXPECT_FALSE(RimeUserDictionary::offer(user.path() / "nowhere"));
}

// A table that cannot be read is none, and a closed session opens on the file instead.
TEST_F(RimeRuntimeTest, AMissingTableIsNoneAndAClosedSessionReadsTheFile) {
    deployOrFail();
    EXPECT_FALSE(RimeUserDictionary::load(user.path() / "nowhere"));
    RimeUserDictionary::write(std::string(RimeUserDictionary::header) + "\n拟国\tni guo\t1800000000\n", user.path());
    const auto table = RimeUserDictionary::load(user.path());
    ASSERT_TRUE(table);
    RimeSession session(runtime, ChineseScript::simplified);
    // This session was never opened. Adopting a table opens it, and it then takes the words from
    // the file.
    EXPECT_TRUE(session.adoptUserDictionary(*table));
    ASSERT_TRUE(session.isLive());
    session.setInput("niguo");
    const auto shown = texts(session.candidates(10));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "拟国"), shown.end());
}

TEST_F(RimeRuntimeTest, TheProgramsDeploymentTasksReplaceLibrimes) {
    deployOrFail();
    // librime finds its deployment tasks in the registry by name. The cast gives null if nothing
    // is registered under the name or if librime's own component is still there, so both names
    // must lead to the program's classes.
    auto* workspace = rime::Registry::instance().Find("workspace_update");
    auto* schema = rime::Registry::instance().Find("schema_update");
    EXPECT_NE(dynamic_cast<rime::Component<ParallelWorkspaceUpdate>*>(workspace), nullptr);
    EXPECT_NE(dynamic_cast<rime::Component<ParallelSchemaUpdate>*>(schema), nullptr);
    // The single-schema update compiles through the same queue.
    const RimeApi& api = RimeRuntime::api().rime;
    EXPECT_TRUE(api.deploy_schema((user.path() / "ravo.schema.yaml").c_str()));
    // The same call that just succeeded now has to fail, which shows that the result of the
    // dictionary's compilation reaches the caller.
    breakDictionary(user.path());
    EXPECT_FALSE(api.deploy_schema((user.path() / "ravo.schema.yaml").c_str()));
}

// The deployment is the helper's: what it reports decides, whatever the folders hold.
TEST_F(RimeRuntimeTest, TheDeploymentCompilesInTheHelperProcess) {
    ASSERT_TRUE(runtime.deploymentHelper()) << "ravo-rime-deploy was not built";
    deployOrFail();
    EXPECT_EQ(runtime.maintenances(), 1);
    EXPECT_TRUE(runtime.hasBuiltSchema());
    {
        RimeSession session(runtime, ChineseScript::simplified);
        EXPECT_EQ(session.firstChoice("nihao"), "你好");
    }

    // /bin/false exits with a failure. /bin/true exits with success but writes no files, so a good
    // exit status is not enough to count as deployed.
    const struct {
        const char* program;
        const char* why;
    } helpers[] = {{"/bin/false", "a helper that fails"}, {"/bin/true", "a helper that built nothing"}};
    for (const auto& h : helpers) {
        // Each helper gets an empty folder, so that an earlier build cannot hide that it made
        // nothing.
        test::TemporaryFolder other;
        RimeRuntime fresh(RimeRuntime::Directories{test::sharedData(), other.path()}, loop);
        fresh.setDeploymentHelper(fs::path(h.program));
        const auto error = test::deploy(fresh, loop, RimeSchema{});
        ASSERT_TRUE(error) << h.why;
        EXPECT_EQ(errorCase(error), RimeRuntime::Error::Case::deploymentFailed) << h.why;
        EXPECT_FALSE(fresh.isReady()) << h.why;
    }
}

// This test builds its own loop on a clock moved by hand, so the time limit passes without a real
// wait.
TEST(RimeRuntimeTimeout, ADeploymentThatOutlastsItsTimeFailsWithoutJoining) {
    test::TemporaryFolder user;
    platform::ManualClock clock;
    platform::MainLoop loop(clock);
    RimeRuntime runtime(RimeRuntime::Directories{test::sharedData(), user.path()}, loop);
    runtime.setDeploymentHelper(std::nullopt);  // librime's own thread, polled on the loop's clock
    std::exception_ptr error;
    bool done = false;
    runtime.prepare(RimeSchema{}, "1", [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_FALSE(done);  // librime is compiling the fresh folder on its own thread
    clock.advance(RimeRuntime::maintenanceTimeout + 1s);
    // Moving the clock past the limit calls nothing by itself. Advancing the loop by one poll
    // interval lets the poll run and notice that the time is up.
    loop.advance(RimeRuntime::pollInterval);
    ASSERT_TRUE(done);
    EXPECT_EQ(errorCase(error), RimeRuntime::Error::Case::deploymentFailed);
    EXPECT_FALSE(runtime.isReady());
    // The runtime gave up without waiting for librime's thread. The test joins it here, before the
    // folder it may still be writing to is removed at the end of the scope.
    RimeRuntime::api().rime.join_maintenance_thread();
}

TEST_F(RimeRuntimeTest, TheGrammarPluginLoadsAndAMissingModelOnlyLogs) {
    RimeSchema withGrammar;
    withGrammar.grammar = std::string(RimeSchema::grammarLanguage);
    deployOrFail(withGrammar);
    // find_module gives null for a module that is not loaded, so this checks the plugin apart from
    // the typing below.
    EXPECT_NE(RimeRuntime::api().rime.find_module("octagram"), nullptr);
    RimeSession session(runtime, ChineseScript::simplified);
    EXPECT_EQ(session.firstChoice("nihao"), "你好");
}

TEST_F(RimeRuntimeTest, ZhuyinCodesAndDoublePinyinSpellTheSameDictionary) {
    RimeSchema zhuyin;
    zhuyin.keyboard = ChineseKeyboard::zhuyin;
    deployOrFail(zhuyin);
    RimeSession session(runtime, ChineseScript::simplified);
    // The digits are tones: ni3 hao3 is nǐ hǎo and zhong1 guo2 is zhōng guó.
    EXPECT_EQ(session.firstChoice("ni3hao3"), "你好");
    EXPECT_EQ(session.firstChoice("zhong1guo2"), "中国");

    RimeSchema xiaohe;
    xiaohe.scheme = PinyinScheme::xiaohe;
    deployOrFail(xiaohe);
    // Each syllable takes two keys here: ni and hc, with c for ao, give ni hao; vs and go, with v
    // for zh, s for ong and o for uo, give zhong guo. The session dates from the zhuyin
    // deployment, and firstChoice reopens it on the new one.
    EXPECT_EQ(session.firstChoice("nihc"), "你好");
    EXPECT_EQ(session.firstChoice("vsgo"), "中国");
}

TEST_F(RimeRuntimeTest, RuntimesOverOtherFoldersTakeLibrimeInTurn) {
    deployOrFail();
    test::TemporaryFolder otherUser;
    RimeRuntime other(RimeRuntime::Directories{test::sharedData(), otherUser.path()}, loop);
    ASSERT_FALSE(test::deploy(other, loop));
    EXPECT_TRUE(fs::exists(otherUser.path() / "build" / "ravo.schema.yaml"));
    // Back to the first folder: librime deploys there again, not into the other one.
    RimeUserDictionary::write(std::string(RimeUserDictionary::header) + "\n拟好\tni hao\t1800000000\n", user.path());
    runtime.setNeedsDeployment();
    deployOrFail();
    RimeSession session(runtime, ChineseScript::simplified);
    ASSERT_TRUE(session.open());
    session.setInput("nihao");
    const auto offered = texts(session.candidates(10));
    EXPECT_NE(std::find(offered.begin(), offered.end(), "拟好"), offered.end());
}

// A later start on a folder deployed before: librime's check of every source is
// skipped only while nothing it reads or made has changed since.
TEST_F(RimeRuntimeTest, ALaterStartOnAnUnchangedFolderSkipsLibrimesCheck) {
    deployOrFail();
    EXPECT_EQ(runtime.maintenances(), 1);
    // A second runtime on the same folder plays the part of the program's next start. It has no
    // state in memory from the first and can rely only on what the folder holds.
    RimeRuntime later(RimeRuntime::Directories{test::sharedData(), user.path()}, loop);
    ASSERT_FALSE(test::deploy(later, loop));
    // The counter belongs to the runtime, so 0 means that this one reached the ready state without
    // running librime's maintenance.
    EXPECT_EQ(later.maintenances(), 0);
    EXPECT_TRUE(later.isReady());
    EXPECT_EQ(later.schema(), RimeSchema{});
    RimeSession session(later, ChineseScript::simplified);
    EXPECT_EQ(session.firstChoice("zhongguo"), "中国");
}

TEST_F(RimeRuntimeTest, ALaterStartChecksAgainWhatChanged) {
    // Each case deploys a fresh folder, applies one change and starts again. The check must run
    // every time; compiles says whether it is then expected to succeed. version and rebuildAsked
    // cover causes that lie outside the folder.
    struct Case {
        const char* change;
        std::function<void(const fs::path& user)> apply;
        bool compiles = true;
        std::string version = "1";
        bool rebuildAsked = false;
    };
    const std::vector<Case> cases = {
        {"nothing, but a rebuild is asked for", [](const fs::path&) {}, true, "1", true},
        {"another program version", [](const fs::path&) {}, true, "2"},
        {"a dictionary added to the user folder", [](const fs::path& u) { breakDictionary(u); }, false},
        {"a built table replaced",
         [](const fs::path& u) {
             const fs::path table = u / "build" / "ravo_toneless.table.bin";
             // The same bytes are written back, so the content does not differ. Replacing the file
             // is enough to bring on the check.
             platform::atomicWrite(table, platform::readFile(table));
         }},
        {"a built file removed", [](const fs::path& u) { fs::remove(u / "build" / "ravo_toneless.prism.bin"); }},
        {"the record removed", [](const fs::path& u) { fs::remove(u / "build" / "ravo.deployed"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        test::TemporaryFolder folder;
        RimeRuntime first(RimeRuntime::Directories{test::sharedData(), folder.path()}, loop);
        ASSERT_FALSE(test::deploy(first, loop));
        c.apply(folder.path());
        RimeRuntime later(RimeRuntime::Directories{test::sharedData(), folder.path()}, loop);
        if (c.rebuildAsked) later.setNeedsDeployment();
        std::exception_ptr error;
        bool done = false;
        later.prepare(RimeSchema{}, c.version, [&](std::exception_ptr e) {
            error = e;
            done = true;
            loop.quit();
        });
        // The callback may already have run inside prepare, and its quit would then have come
        // before the loop started. Running the loop after that could wait for a callback that
        // never comes.
        if (!done) loop.run();
        EXPECT_EQ(later.maintenances(), 1);
        EXPECT_EQ(error == nullptr, c.compiles);
        if (!c.compiles) continue;
        RimeSession session(later, ChineseScript::simplified);
        EXPECT_EQ(session.firstChoice("zhongguo"), "中国");
        // Checked and recorded again, the start after it skips the check.
        RimeRuntime next(RimeRuntime::Directories{test::sharedData(), folder.path()}, loop);
        next.prepare(RimeSchema{}, c.version, [&](std::exception_ptr e) { EXPECT_FALSE(e); });
        EXPECT_EQ(next.maintenances(), 0);
    }
}

// The record is read back only to be compared: any damage to it means a full check.
TEST_F(RimeRuntimeTest, ADamagedDeploymentRecordMeansAFullCheck) {
    deployOrFail();
    const fs::path record = user.path() / "build" / "ravo.deployed";
    const std::string sample = platform::readFile(record);
    platform::testing::fuzz({sample}, 12, 12, [&](const std::string& bytes, int) {
        platform::atomicWrite(record, bytes);
        RimeRuntime later(RimeRuntime::Directories{test::sharedData(), user.path()}, loop);
        ASSERT_FALSE(test::deploy(later, loop));
        // A mutation can happen to give back the original bytes. The record then still matches and
        // the check is skipped; any other bytes cost exactly one maintenance.
        EXPECT_EQ(later.maintenances(), bytes == sample ? 0 : 1);
        EXPECT_TRUE(later.isReady());
        // The check writes the record again byte for byte as it was, so its content depends only
        // on the folder's state and not on the damaged text it replaced.
        EXPECT_EQ(platform::readFile(record), sample);
    });
}
