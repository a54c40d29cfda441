// A developer command: builds the settings window over a preference store in a
// given folder and a stand-in model library, runs a script of acts by label
// (see settings/settings_driver.h), then prints the tree and the stored preferences.
//
//   ravo-settings-driver --defaults DIR [--script FILE] [--installed rimeIce,pellornModel]
//                        [--engine-error TEXT] [--entitled] [--store DIR]
//
// --store opens (or makes) a learned-word store in DIR, for the Learning and
// Dictionaries panes; without it they run as without a store.

#include <fstream>
#include <iostream>
#include <sstream>

#include "learning/learned_store.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "settings/settings_driver.h"
#include "settings/testing/scripted_library.h"

// Exits with 2 for a bad argument or unknown item, and with 1 when the learned store, the script
// file or the script itself fails. Locals are destroyed in reverse order, so the window and model
// go before the stores, clock, loop and dialogs whose addresses they were given; keep new
// dependencies above the environment.
int main(int argc, char** argv) {
    using namespace ravo;
    std::string defaultsFolder, scriptFile, installed, engineError, storeFolder;
    bool entitled = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves the loop's own index, so the value is not read again as an option: with
        // "--defaults DIR", i goes from 1 to 2 here and the loop goes on at 3. An option in last
        // place ends the process with 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--defaults") defaultsFolder = next();
        else if (arg == "--script") scriptFile = next();
        else if (arg == "--installed") installed = next();
        else if (arg == "--engine-error") engineError = next();
        else if (arg == "--entitled") entitled = true;
        else if (arg == "--store") storeFolder = next();
        else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    // An empty value for --defaults counts as a missing one, so the driver runs only with a named
    // folder.
    if (defaultsFolder.empty()) {
        std::cerr << "usage: ravo-settings-driver --defaults DIR [--script FILE] [--installed ITEMS] "
                     "[--engine-error TEXT] [--entitled] [--store DIR]\n";
        return 2;
    }
    platform::UserDefaults defaults("com.vessmark.inputmethod.Ravo", defaultsFolder);
    // The learned store posts to the default centre.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // One clock, set once to the present, is shared by the loop, the learned store and the
    // environment, so they agree on the time.
    platform::ManualClock clock;
    clock.set(platform::SystemClock::shared().now());
    platform::MainLoop loop(clock);
    // Stays null without --store, and that null is what the environment receives.
    std::unique_ptr<LearnedStore> learned;
    if (!storeFolder.empty()) {
        try {
            learned = std::make_unique<LearnedStore>(std::filesystem::path(storeFolder) / "learned.sqlite", std::nullopt, clock);
        } catch (const std::exception& error) {
            std::cerr << "cannot open the learned store: " << error.what() << "\n";
            return 1;
        }
    }
    PreferencesStore store(defaults, systemPreferredLanguages(), center);
    testing::ScriptedLibrary library;
    std::stringstream items(installed);
    // "rimeIce,pellornModel" gives two items. An empty list gives none, because the first getline
    // fails, and a trailing comma adds no empty item.
    for (std::string item; std::getline(items, item, ',');) {
        auto parsed = fromRaw<ModelLibrary::Item>(item);
        if (!parsed) {
            std::cerr << "unknown item " << item << "\n";
            return 2;
        }
        library.states[*parsed] = ModelLibrary::State::installed();
        library.installed[*parsed] = true;
    }
    testing::ScriptedEngines engines;
    if (!engineError.empty()) engines.error = engineError;
    DefaultsAppLanguage language(defaults, [] { throw std::runtime_error("no relaunch in the driver"); });
    testing::ScriptedDialogs dialogs;

    SettingsEnvironment environment;
    environment.preferences = &store;
    environment.center = &center;
    environment.loop = &loop;
    environment.clock = &clock;
    environment.library = &library;
    environment.engines = &engines;
    environment.language = &language;
    environment.dialogs = &dialogs;
    environment.assistant.hasPrivateCloudEntitlement = entitled;
    environment.store = learned.get();
    auto model = SettingsModel::make(environment);
    SettingsWindow window(model, defaults);
    window.show();

    // Declared outside the if so that the stream is still open when the script runs.
    std::ifstream file;
    if (!scriptFile.empty()) {
        file.open(scriptFile);
        if (!file) {
            std::cerr << "cannot read " << scriptFile << "\n";
            return 1;
        }
    }
    try {
        // Without --script the acts come from standard input. Both branches are lvalues that bind
        // as std::istream, so no stream is copied. A script error returns before the tree and
        // preferences are printed.
        runSettingsScript(window, dialogs, scriptFile.empty() ? std::cin : file, std::cout);
    } catch (const SettingsScriptError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    // Work the script left on the loop runs before the output, so the printed state includes its
    // effects.
    loop.runUntilIdle();
    for (const auto& alert : dialogs.shown) std::cout << "alert: " << alert.message << "\n";
    for (const auto& request : library.requests) std::cout << "library: " << request << "\n";
    std::cout << describe(*window.root());
    std::cout << store.preferences().encode(Preferences::Formatting::prettySorted) << "\n";
    return 0;
}
