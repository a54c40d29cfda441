// ravo: the input method, and a small command-line tool. "--measure-draw",
// "--probe-language-model" and "--register" run once and exit (tested in
// that order, the first present wins); "--show-settings" runs the settings
// window as a program of its own; otherwise the process becomes the input
// method server and runs the main loop until it is told to stop: "--ibus"
// serves the desktop's input-method framework (started by it), without it the
// server runs on its own loop with no framework attached. The menus open the
// settings window by starting this program again with "--show-settings".
// The window is GTK's: this file builds two programs, ravo-settings with the
// window, and ravo without GTK (and the dozens of libraries it pulls in, whose
// pages would stay resident in the engine), whose "--show-settings" becomes
// ravo-settings with the same switches.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_environment.h"
#include "app/bundle_info.h"
#include "app/desktop_panels.h"
#include "app/self_check.h"
#include "app/settings_program.h"
#include "assistant/language_model_probe.h"
#include "core/log.h"
#include "frontend/draw_benchmark.h"
#include "frontend/drawn_panels.h"
#include "frontend/input_menu.h"
#include "frontend/localization.h"
#include "platform/drawing/pango_text_engine.h"
#include "platform/files.h"
#include "platform/input_method/desktop_input_method.h"
#include "platform/input_method/input_source_registry.h"
#include "platform/language_model/language_model.h"
#include "platform/main_loop.h"
#if RAVO_SETTINGS_WINDOW
#include "settings/gtk/gtk_settings_window.h"
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

// The scripted models answer only when a person names their rule file; saying
// so on standard error keeps a forgotten environment variable from passing
// scripted answers off as a model's.
int probeLanguageModels(std::optional<std::string> script) {
    platform::MainLoop loop;
    platform::ChosenLanguageModels chosen;
    try {
        chosen = platform::chooseLanguageModels(loop, std::move(script));
    } catch (const std::exception& e) {
        std::cerr << "ravo: the language-model script cannot be used: " << e.what() << "\n";
        return 2;
    }
    if (chosen.script) std::cerr << "ravo: language models scripted by " << *chosen.script << "\n";
    return ravo::runLanguageModelProbe(*chosen.models, loop, platform::Locations::standard().configuration,
                                       std::cout);
}

constexpr const char* helpText =
    "Usage: ravo [SWITCH]\n"
    "Ravo types Chinese, Japanese and English into the desktop's applications.\n"
    "\n"
    "  --ibus                    serve desktop applications as an IBus engine (ibus-daemon starts this)\n"
    "  --register                write the IBus component and enable Ravo's input source, then exit\n"
    "  --show-settings           open the settings window, a program of its own\n"
    "  --measure-draw            time the drawing of the candidate window, then exit\n"
    "  --probe-language-model    say whether the system's language models serve, then exit\n"
    "  --language-model-script=FILE\n"
    "                            let a rule file answer as the language models\n"
    "  --self-check              check the platform layer, then exit\n"
    "  --version                 print the version, then exit\n"
    "  --help                    print this text, then exit\n"
    "  --settings-requests=FD    (given by the engine) take the settings window's requests from descriptor FD\n"
    "\n"
    "Without a switch the input method runs on its own loop, with no desktop framework attached.\n"
    "Settings and data live in $XDG_CONFIG_HOME/Ravo and $XDG_DATA_HOME/Ravo ($RAVO_HOME puts both below\n"
    "one folder); $RAVO_RESOURCES names the generated data.\n";

platform::MainLoop* runningLoop = nullptr;
extern "C" void stopRunning(int) {
    if (runningLoop) runningLoop->quit();
}

// The one server of the process; it makes its controllers once launched.
platform::InputMethodServer& inputMethodServer(const platform::Bundle& bundle) {
    static platform::InputMethodServer server(ravo::connectionName(bundle), bundle.identifier());
    return server;
}

// The composition root over the host's windows and event state, launched,
// and the one server of the process making its controllers. The menus and
// everything given live as long as the process.
platform::InputMethodServer& launch(const platform::Bundle& bundle, platform::MainLoop& loop,
                                    const platform::EventState& events, ravo::CandidatePanel& candidates,
                                    ravo::ModeIndicatorPanel& indicator, const std::vector<std::string>& arguments) {
    static const auto folders = platform::Locations::standard();
    static platform::UserDefaults defaults(bundle.identifier().value_or(ravo::bundleIdentifier), folders.configuration);
    static platform::UserDefaults link(ravo::EngineLink::domain(defaults.domain()), folders.configuration);
    static platform::NoRunningApplications applications;
    static auto models = platform::chooseLanguageModels(loop, std::nullopt);
    ravo::AppEnvironment::configureShared([&] {
        ravo::AppEnvironment::Services services{ravo::AppLocations::shared(), bundle, defaults,
                                                platform::NotificationCenter::defaultCenter(), loop,
                                                ravo::preferredLanguages(), events, applications, &candidates,
                                                &indicator, models.models.get()};
        // The settings window runs as a program of its own, so nothing it does can end typing.
        services.settingsProgram = std::filesystem::read_symlink("/proc/self/exe");
        services.link = &link;
        return services;
    });
    auto& server = inputMethodServer(bundle);
    static std::shared_ptr<platform::Menu> mainMenu, windowsMenu;
    auto& environment = ravo::AppEnvironment::shared();
    server.registerControllerClass(ravo::RavoInputController::className,
                                   [&environment] { return environment.makeController(); });
    ravo::AppDelegate::finishLaunching(environment, arguments, mainMenu, windowsMenu);
    return server;
}

int runInputMethod(const platform::Bundle& bundle, const std::vector<std::string>& arguments) {
    platform::MainLoop loop;
    platform::SystemEventState events;
    // The windows drawn over the desktop; no framework shows them without "--ibus".
    platform::Desktop desktop;
    platform::PangoTextEngine text;
    ravo::CandidateWindowController window(loop, desktop, text, [](std::string_view s) { return ravo::localized(s); });
    ravo::ModeIndicatorController indicatorWindow(loop, desktop, text);
    ravo::DrawnCandidatePanel candidates(window);
    ravo::DrawnModeIndicator indicator(indicatorWindow);
    launch(bundle, loop, events, candidates, indicator, arguments);
    runningLoop = &loop;
    std::signal(SIGINT, stopRunning);
    std::signal(SIGTERM, stopRunning);
    loop.run();
    runningLoop = nullptr;
    ravo::AppEnvironment::shared().endedCleanly();
    // The shared environment holds references to this function's objects and
    // would be destroyed after them at exit: end the process here instead.
    std::cout.flush();
    std::quick_exit(0);
}

// The candidate window and the mode indicator drawn by the program itself.
struct DrawnPanels {
    platform::PangoTextEngine text;
    ravo::CandidateWindowController window;
    ravo::ModeIndicatorController indicatorWindow;
    ravo::DrawnCandidatePanel candidates;
    ravo::DrawnModeIndicator indicator;

    DrawnPanels(platform::MainLoop& loop, platform::Desktop& desktop, const ravo::Localizer& localize)
        : window(loop, desktop, text, localize),
          indicatorWindow(loop, desktop, text),
          candidates(window),
          indicator(indicatorWindow) {}
};

// The server inside the desktop's framework: the program's own windows on
// the display when one is reachable, else the framework's candidate list.
int runDesktopInputMethod(const platform::Bundle& bundle, const std::vector<std::string>& arguments) {
    platform::MainLoop loop;
    std::unique_ptr<platform::DesktopInputMethod> framework;
    try {
        framework = platform::DesktopInputMethod::open(loop);
    } catch (const platform::DesktopInputMethodError& e) {
        std::cerr << "ravo: " << e.what() << "\n";
        return 1;
    }
    const ravo::Localizer localize = [](std::string_view s) { return ravo::localized(s); };
    // The program's windows only when the framework found a display for them:
    // setting their text up loads fontconfig, the fonts and the shaping
    // libraries' pages, megabytes a process that lists its candidates in the
    // desktop's panel would keep for nothing.
    std::optional<DrawnPanels> drawn;
    if (framework->drawsOwnWindows()) drawn.emplace(loop, framework->desktop(), localize);
    ravo::ListedCandidatePanel listedCandidates(*framework, localize);
    ravo::StatusModeIndicator statusIndicator(*framework, loop);
    // The framework is told of the engine before the engine is built: its
    // requests (an input context made and focused) are on their way while the
    // start goes on, and are taken up once the loop runs, after every
    // controller factory is in place.
    framework->serve(inputMethodServer(bundle));
    launch(bundle, loop, framework->events(),
           drawn ? static_cast<ravo::CandidatePanel&>(drawn->candidates) : listedCandidates,
           drawn ? static_cast<ravo::ModeIndicatorPanel&>(drawn->indicator) : statusIndicator, arguments);
    const int status = framework->run();
    // A signal or IBus ending the engine: not a crash.
    ravo::AppEnvironment::shared().endedCleanly();
    // The composition root lives in a static that refers to this frame's
    // objects: leave without running static destructors. Every write is
    // already in the store (one transaction each); quick_exit still tells
    // the store's file that it was left cleanly.
    std::cout.flush();
    std::cerr.flush();
    std::quick_exit(status);
}

#if RAVO_SETTINGS_WINDOW
// The settings window as a program of its own: until the window closes. With
// a requests descriptor (the engine started it) the window waits for the
// first request; without, it opens on General.
int runSettingsWindow(const platform::Bundle& bundle, std::optional<int> requests) {
    platform::MainLoop loop;
    const auto folders = platform::Locations::standard();
    platform::UserDefaults defaults(bundle.identifier().value_or(ravo::bundleIdentifier), folders.configuration);
    platform::UserDefaults link(ravo::EngineLink::domain(defaults.domain()), folders.configuration);
    auto models = platform::chooseLanguageModels(loop, std::nullopt);
    ravo::SettingsProgram::Services services{ravo::AppLocations::shared(), bundle, defaults, link,
                                             platform::NotificationCenter::defaultCenter(), loop,
                                             ravo::preferredLanguages(), models.models.get()};
    services.presenter = [&loop] { return ravo::gtk::GtkSettingsPresenter::makeIfDisplay(&loop); };
    services.relaunch = [&loop] {
        ravo::AppLanguages::relaunch(std::filesystem::read_symlink("/proc/self/exe"), [&loop] { loop.quit(); });
    };
    ravo::SettingsProgram program(std::move(services));
    program.onClose = [&loop] { loop.quit(); };
    std::unique_ptr<ravo::SettingsRequestReader> reader;
    if (requests) {
        reader = std::make_unique<ravo::SettingsRequestReader>(
            *requests, loop, [&program](const ravo::SettingsRequest& request) { program.perform(request); },
            // The engine went before it asked for anything: nothing to show.
            [&loop, &program] {
                if (!program.window().isVisible()) loop.quit();
            });
    } else {
        program.window().show(ravo::SettingsWindowController::Pane::general);
    }
    runningLoop = &loop;
    std::signal(SIGINT, stopRunning);
    std::signal(SIGTERM, stopRunning);
    loop.run();
    runningLoop = nullptr;
    reader.reset();
    std::cout.flush();
    std::cerr.flush();
    // GTK's and the stores' own objects are not worth tearing down one by one.
    std::quick_exit(0);
}
#else
// The program with the window: beside this one, else where the build put it.
// It replaces this process, so whoever started this one (the engine's
// launcher) keeps the same child and descriptors.
int runSettingsProgram(char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::filesystem::path> candidates;
    if (!error) candidates.push_back(self.parent_path() / "ravo-settings");
    candidates.emplace_back(RAVO_SETTINGS_PROGRAM);
    for (const auto& program : candidates) {
        if (program.empty() || ::access(program.c_str(), X_OK) != 0) continue;
        ::execv(program.c_str(), argv);
        std::cerr << "ravo: the settings window's program " << program << " cannot start (" << std::strerror(errno)
                  << ")\n";
        return 1;
    }
    std::cerr << "ravo: the settings window's program ravo-settings is missing beside " << self << "\n";
    return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto has = [&](std::string_view s) {
        for (const auto& a : arguments)
            if (a == s) return true;
        return false;
    };
    std::optional<std::string> script;
    std::optional<int> requests;
    bool check = false;
    constexpr std::string_view scriptOption = "--language-model-script=";
    const std::string_view requestsOption = ravo::SettingsLauncher::requestsSwitch;
    for (const auto& arg : arguments) {
        if (arg == "--version") {
            std::cout << "Ravo " << RAVO_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << helpText;
            return 0;
        }
        if (arg == "--self-check") {
            check = true;
        } else if (arg.starts_with(scriptOption)) {
            script = arg.substr(scriptOption.size());
        } else if (arg.starts_with(requestsOption)) {
            const std::string number = arg.substr(requestsOption.size());
            char* end = nullptr;
            const long descriptor = std::strtol(number.c_str(), &end, 10);
            if (number.empty() || *end || descriptor < 0 || descriptor > 1024) {
                std::cerr << "ravo: " << arg << " names no descriptor\n";
                return 2;
            }
            requests = static_cast<int>(descriptor);
        } else if (arg != "--measure-draw" && arg != "--probe-language-model" && arg != "--register" &&
                   arg != "--show-settings" && arg != "--ibus") {
            std::cerr << "ravo: unknown option " << arg << " (ravo --help lists them)\n";
            return 2;
        }
    }
    // Measured before any other start-up work, so nothing else colours the figures.
    if (has("--measure-draw")) return ravo::measureDraw(std::cout) ? 0 : 1;
    platform::Bundle::setMain(ravo::makeMainBundle(RAVO_VERSION));
    const auto& bundle = platform::Bundle::main();
    // The interface language is chosen once, at start.
    ravo::AppLanguages::useCatalogues(bundle, platform::Locations::standard().configuration, ravo::preferredLanguages());
    if (has("--probe-language-model")) return probeLanguageModels(std::move(script));
    if (has("--register")) {
        platform::InputSourceRegistry registry(platform::Locations::standard().configuration / "input-sources.json");
        const bool listed = ravo::registerInputSources(registry, bundle);
        // The desktop starts the program from its description, so it names this very executable.
        const auto registration = platform::registerWithDesktop(
            bundle, bundle.path.empty() ? std::filesystem::path(argv[0]) : bundle.path,
            platform::Locations::standard().applicationSupport);
        std::cout << registration.report;
        return listed && registration.ok ? 0 : 1;
    }
    if (check) {
        std::cout << "Ravo " << RAVO_VERSION << "\nSelf-check of the platform layer:\n";
        const bool ok = ravo::runSelfCheck(std::cout);
        ravo::Log::app().notice("Self-check %{public}s", ok ? "passed" : "failed");
        return ok ? 0 : 1;
    }
    if (has("--ibus")) return runDesktopInputMethod(bundle, arguments);
    if (has("--show-settings")) {
#if RAVO_SETTINGS_WINDOW
        if (!ravo::gtk::displayAvailable()) {
            std::cerr << "ravo: --show-settings opens a window, and no display can be opened "
                         "(DISPLAY or WAYLAND_DISPLAY is unset or unreachable)\n";
            return 1;
        }
        return runSettingsWindow(bundle, requests);
#else
        return runSettingsProgram(argv);
#endif
    }
    return runInputMethod(bundle, arguments);
}
