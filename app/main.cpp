// ravo: the input method, and a small command-line tool. "--measure-draw",
// "--probe-language-model" and "--register" run once and exit (tested in
// that order, the first present wins); otherwise the process becomes the
// input method server and runs the main loop until it is told to stop:
// "--ibus" serves the desktop's input-method framework (started by it),
// without it the server runs on its own loop with no framework attached;
// the settings window opens on a display for "--show-settings".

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
#include "settings/gtk/gtk_settings_window.h"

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

platform::MainLoop* runningLoop = nullptr;
extern "C" void stopRunning(int) {
    if (runningLoop) runningLoop->quit();
}

// The composition root over the host's windows and event state, launched,
// and the one server of the process making its controllers. The menus and
// everything given live as long as the process.
platform::InputMethodServer& launch(const platform::Bundle& bundle, platform::MainLoop& loop,
                                    const platform::EventState& events, ravo::CandidatePanel& candidates,
                                    ravo::ModeIndicatorPanel& indicator, const std::vector<std::string>& arguments) {
    static const auto folders = platform::Locations::standard();
    static platform::UserDefaults defaults(bundle.identifier().value_or(ravo::bundleIdentifier), folders.configuration);
    static platform::NoRunningApplications applications;
    static auto models = platform::chooseLanguageModels(loop, std::nullopt);
    ravo::AppEnvironment::configureShared([&] {
        ravo::AppEnvironment::Services services{ravo::AppLocations::shared(), bundle, defaults,
                                                platform::NotificationCenter::defaultCenter(), loop,
                                                ravo::preferredLanguages(), events, applications, &candidates,
                                                &indicator, models.models.get()};
        // The settings window on the desktop, when a display can be opened.
        services.settingsPresenter = [&loop] { return ravo::gtk::GtkSettingsPresenter::makeIfDisplay(&loop); };
        return services;
    });
    static platform::InputMethodServer server(ravo::connectionName(bundle), bundle.identifier());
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
    // The shared environment holds references to this function's objects and
    // would be destroyed after them at exit: end the process here instead.
    std::cout.flush();
    std::quick_exit(0);
}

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
    auto& desktop = framework->desktop();
    platform::PangoTextEngine text;
    const ravo::Localizer localize = [](std::string_view s) { return ravo::localized(s); };
    ravo::CandidateWindowController window(loop, desktop, text, localize);
    ravo::ModeIndicatorController indicatorWindow(loop, desktop, text);
    ravo::DrawnCandidatePanel drawnCandidates(window);
    ravo::DrawnModeIndicator drawnIndicator(indicatorWindow);
    ravo::ListedCandidatePanel listedCandidates(*framework, localize);
    ravo::StatusModeIndicator statusIndicator(*framework, loop);
    const bool drawn = framework->drawsOwnWindows();
    auto& server = launch(bundle, loop, framework->events(),
                          drawn ? static_cast<ravo::CandidatePanel&>(drawnCandidates) : listedCandidates,
                          drawn ? static_cast<ravo::ModeIndicatorPanel&>(drawnIndicator) : statusIndicator, arguments);
    framework->serve(server);
    const int status = framework->run();
    // The composition root lives in a static that refers to this frame's
    // objects: leave without running static destructors. Every write is
    // already in the store (one transaction each).
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto has = [&](std::string_view s) {
        for (const auto& a : arguments)
            if (a == s) return true;
        return false;
    };
    std::optional<std::string> script;
    bool check = false;
    constexpr std::string_view scriptOption = "--language-model-script=";
    for (const auto& arg : arguments) {
        if (arg == "--version") {
            std::cout << "Ravo " << RAVO_VERSION << "\n";
            return 0;
        }
        if (arg == "--self-check") {
            check = true;
        } else if (arg.starts_with(scriptOption)) {
            script = arg.substr(scriptOption.size());
        } else if (arg != "--measure-draw" && arg != "--probe-language-model" && arg != "--register" &&
                   arg != "--show-settings" && arg != "--ibus") {
            std::cerr << "ravo: unknown option " << arg << "\n";
            return 2;
        }
    }
    // Measured before any other start-up work, so nothing else colours the figures.
    if (has("--measure-draw")) return ravo::measureDraw(std::cout) ? 0 : 1;
    platform::Bundle::setMain(ravo::makeMainBundle(RAVO_VERSION));
    const auto& bundle = platform::Bundle::main();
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
    if (has("--show-settings") && !ravo::gtk::displayAvailable()) {
        std::cerr << "ravo: --show-settings opens a window, and no display can be opened "
                     "(DISPLAY or WAYLAND_DISPLAY is unset or unreachable)\n";
        return 1;
    }
    if (has("--ibus")) return runDesktopInputMethod(bundle, arguments);
    return runInputMethod(bundle, arguments);
}
