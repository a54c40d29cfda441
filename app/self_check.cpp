/*
 * Tries small pieces of the platform layer against results known beforehand and writes one line
 * for each to the given stream, then two of the standard folders. One local lambda runs each check
 * and turns an exception into a failure, so a broken service does not keep the later ones from
 * being tried. The checks that write files share a scratch folder, which is removed at the end.
 */
#include "app/self_check.h"

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/text.h"
#include "platform/user_defaults.h"

namespace ravo {
namespace fs = std::filesystem;

bool runSelfCheck(std::ostream& out) {
    bool allPassed = true;
    auto check = [&](const char* name, const std::function<bool()>& test) {
        bool ok = false;
        std::string detail;
        try {
            ok = test();
        } catch (const std::exception& e) {
            detail = std::string(" (") + e.what() + ")";
        }
        out << "  " << (ok ? "ok    " : "FAILED") << "  " << name << detail << "\n";
        allPassed = allPassed && ok;
    };

    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path scratch = fs::temp_directory_path() / ("ravo-self-check-" + std::to_string(::getpid()));
    check("text: grapheme clusters and canonical equivalence", [] {
        // Four code points make two clusters: "e" with its combining accent, and two regional
        // indicators that form one flag.
        return platform::text::characterCount("e\xCC\x81\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5") == 2 &&
               platform::text::canonicallyEqual("e\xCC\x81", "\xC3\xA9") &&
               platform::text::isIdeographic(U'\u4F60');
    });
    check("main loop: posted work, timers and background work", [] {
        platform::ManualClock clock;
        platform::MainLoop loop(clock);
        int steps = 0;
        loop.post([&] { ++steps; });
        loop.postAfter(platform::seconds(0.45), [&] { ++steps; });
        loop.runInBackground<int>([](const platform::CancellationToken&) { return 1; },
                                  [&](int v) { steps += v; });
        // The worker has to be done before the clock moves, so its result is ready for the loop: 1
        // for the posted step, 1 for the timer (0.45 s lies within the 0.5 s advance) and 1 from
        // the worker give 3.
        loop.waitForWorkers();
        loop.advance(platform::seconds(0.5));
        return steps == 3;
    });
    check("log: public arguments shown, others private", [] {
        return platform::formatLogMessage("%{public}s %s", {"shown", "hidden"}) == "shown <private>";
    });
    check("user defaults: a value survives reopening", [&] {
        {
            // This object is gone before the second one opens, so the value must come from the
            // file.
            platform::UserDefaults defaults("check", scratch);
            defaults.set("Preferences", nlohmann::json{{"candidatesPerPage", 9}});
        }
        platform::UserDefaults reopened("check", scratch);
        // With nothing stored this indexes a JSON null, which gives null and not 9: the check
        // fails without an exception.
        return reopened.value("Preferences").value_or(nullptr)["candidatesPerPage"] == 9;
    });
    check("notifications: delivered to observers", [] {
        platform::NotificationCenter center;
        int seen = 0;
        auto token = center.addObserver("RavoPreferencesDidChange", nullptr,
                                        [&](const platform::Notification&) { ++seen; });
        center.post("RavoPreferencesDidChange");
        return seen == 1;
    });
    check("files: atomic replace and mapped read", [&] {
        platform::atomicWrite(scratch / "file.bin", "RVL1");
        // Both contents have the same length, so only the bytes can tell whether the second write
        // took effect.
        platform::atomicWrite(scratch / "file.bin", "RVK1");
        return platform::MappedFile::open(scratch / "file.bin").bytes() == "RVK1";
    });
    const auto locations = platform::Locations::standard();
    out << "  support folder: " << locations.applicationSupport.string() << "\n"
        << "  resources:      " << locations.resources.string() << "\n";
    // With an error code, a failed cleanup neither throws nor changes the result.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return allPassed;
}

}  // namespace ravo
