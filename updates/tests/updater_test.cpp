/*
 * Tests the Updater against a scripted backend that writes each changing call as text into a list,
 * so that calls and their order can be compared. A test passes the framework's factory to the
 * Updater's constructor, then calls the Updater and reads the list or the Updater's own state. The
 * backend holds a reference to the framework, so the framework must be declared before the Updater
 * and outlive it.
 */
#include "updates/updater.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log.h"
#include "platform/log.h"

namespace ravo {
namespace {

// A scripted update framework: records what the Updater asks of it.
struct ScriptedFramework {
    // Kept here and not in Backend, so the record survives when the Updater destroys a backend
    // that failed to start.
    std::vector<std::string> calls;
    bool automatic = true;
    // When set, start() throws this text.
    std::optional<std::string> startFailure;
    // Counts factory calls; zero shows that the Updater gave up before asking for a backend.
    int made = 0;

    // The lambda captures this, so the framework must stay in place while the factory can be
    // called. It ignores the Updater it is given: the tests call the driver methods on the Updater
    // directly.
    Updater::BackendFactory factory() {
        return [this](Updater&) -> std::unique_ptr<UpdaterBackend> {
            ++made;
            return std::make_unique<Backend>(*this);
        };
    }

    struct Backend final : UpdaterBackend {
        explicit Backend(ScriptedFramework& f) : f(f) {}
        void setHTTPHeaders(const std::map<std::string, std::string>& headers) override {
            std::string text = "headers";
            // The map iterates in key order, so the text does not depend on the order in which
            // headers were given.
            for (const auto& [k, v] : headers) text += " " + k + "=" + v;
            f.calls.push_back(text);
        }
        void start() override {
            // Recorded before the throw, so a failed start still appears in the list.
            f.calls.push_back("start");
            if (f.startFailure) throw std::runtime_error(*f.startFailure);
        }
        bool automaticallyChecksForUpdates() const override { return f.automatic; }
        void setAutomaticallyChecksForUpdates(bool on) override {
            f.calls.push_back(on ? "automatic on" : "automatic off");
            f.automatic = on;
        }
        void checkForUpdates() override { f.calls.push_back("check"); }
        ScriptedFramework& f;
    };
};

// The log store is shared by the whole process, so entries are narrowed to the subsystem and
// category that the Updater logs under.
std::vector<platform::LogEntry> updateLines() {
    std::vector<platform::LogEntry> out;
    for (auto& e : platform::LogStore::shared().entries(Log::subsystem))
        if (e.category == "updates") out.push_back(e);
    return out;
}

TEST(Updater, WithoutAFrameworkOrAPublicKeyUpdatingIsUnavailableAndEverythingIsANoOp) {
    Updater plain;
    EXPECT_FALSE(plain.isAvailable());
    EXPECT_FALSE(plain.checksAutomatically());
    plain.setChecksAutomatically(true);
    EXPECT_FALSE(plain.checksAutomatically());
    plain.checkForUpdates();

    struct Case {
        const char* name;
        // The JSON library turns a braced list of pairs that begin with a string into an object,
        // so the last case needs an explicit array: it holds the key's name as an element, not as
        // a key.
        nlohmann::json info;
    } cases[] = {
        {"no key", {{"CFBundleShortVersionString", "1.0"}}},
        {"empty key", {{"SUPublicEDKey", ""}}},
        {"a number", {{"SUPublicEDKey", 42}}},
        {"not a dictionary", nlohmann::json::array({"SUPublicEDKey"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFramework framework;
        Updater updater(c.info, framework.factory());
        EXPECT_FALSE(updater.isAvailable());
        // The key is checked before the factory is called, so no backend is made and then dropped.
        EXPECT_EQ(framework.made, 0);
        EXPECT_FALSE(updater.checksAutomatically());
        updater.setChecksAutomatically(true);
        updater.checkForUpdates();
        EXPECT_TRUE(framework.calls.empty());
    }
}

TEST(Updater, StartsWithOneHeaderAndPassesTheSettingAndChecksOn) {
    ScriptedFramework framework;
    Updater updater({{"SUPublicEDKey", "key"}}, framework.factory());
    ASSERT_TRUE(updater.isAvailable());
    EXPECT_EQ(framework.calls, (std::vector<std::string>{"headers Accept-Language=*", "start"}));
    EXPECT_TRUE(updater.checksAutomatically());
    updater.setChecksAutomatically(false);
    EXPECT_FALSE(updater.checksAutomatically());
    updater.checkForUpdates();
    // By now the list is the headers, "start", "automatic off" and "check", so only the last entry
    // is compared.
    EXPECT_EQ(framework.calls.back(), "check");
    EXPECT_TRUE(updater.allowedSystemProfileKeys().empty());
    EXPECT_TRUE(updater.supportsGentleScheduledUpdateReminders());
    EXPECT_FALSE(updater.standardUserDriverShouldHandleShowingScheduledUpdate(true));
    EXPECT_FALSE(updater.standardUserDriverShouldHandleShowingScheduledUpdate(false));
}

TEST(Updater, AFailedStartLogsOneLineAndLeavesUpdatingUnavailable) {
    // Earlier tests in the same process may have logged, and the count below expects exactly one
    // line.
    platform::LogStore::shared().clear();
    ScriptedFramework framework;
    framework.startFailure = "The feed address is missing.";
    Updater updater({{"SUPublicEDKey", "key"}}, framework.factory());
    EXPECT_FALSE(updater.isAvailable());
    updater.checkForUpdates();
    // The check made after the failed start adds nothing, because no backend was kept.
    EXPECT_EQ(framework.calls, (std::vector<std::string>{"headers Accept-Language=*", "start"}));
    const auto lines = updateLines();
    // Stops the test here when the list is empty, before lines[0] is read.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, platform::LogLevel::error);
    EXPECT_EQ(lines[0].message, "The updater did not start: The feed address is missing.");
}

TEST(Updater, PendingFlagFollowsTheDriver) {
    ScriptedFramework framework;
    Updater updater({{"SUPublicEDKey", "key"}}, framework.factory());
    // The steps share one Updater, so each starts from the flag the last one left. The third
    // passes true and still expects pending, since true does not clear a flag set by the second;
    // only attention or the session's end does.
    struct Step {
        std::function<void(Updater&)> event;
        bool pending;
    } steps[] = {
        {[](Updater& u) { u.standardUserDriverWillHandleShowingUpdate(true); }, false},
        {[](Updater& u) { u.standardUserDriverWillHandleShowingUpdate(false); }, true},
        {[](Updater& u) { u.standardUserDriverWillHandleShowingUpdate(true); }, true},
        {[](Updater& u) { u.standardUserDriverDidReceiveUserAttention(); }, false},
        {[](Updater& u) { u.standardUserDriverWillHandleShowingUpdate(false); }, true},
        {[](Updater& u) { u.standardUserDriverWillFinishUpdateSession(); }, false},
    };
    EXPECT_FALSE(updater.hasPendingUpdate());
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].event(updater);
        EXPECT_EQ(updater.hasPendingUpdate(), steps[i].pending) << "step " << i;
    }
}

}  // namespace
}  // namespace ravo
