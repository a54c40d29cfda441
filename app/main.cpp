#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/self_check.h"
#include "assistant/language_model_probe.h"
#include "core/log.h"
#include "frontend/draw_benchmark.h"
#include "platform/files.h"
#include "platform/language_model/language_model.h"
#include "platform/main_loop.h"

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

}  // namespace

int main(int argc, char** argv) {
    // Measured before any other start-up work, so nothing else colours the figures.
    if (argc > 1 && std::string_view(argv[1]) == "--measure-draw") return ravo::measureDraw(std::cout) ? 0 : 1;
    bool check = argc <= 1;
    bool probe = false;
    std::optional<std::string> script;
    constexpr std::string_view scriptOption = "--language-model-script=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version") {
            std::cout << "Ravo " << RAVO_VERSION << "\n";
            return 0;
        }
        if (arg == "--self-check") {
            check = true;
        } else if (arg == "--probe-language-model") {
            probe = true;
        } else if (arg.starts_with(scriptOption)) {
            script = std::string(arg.substr(scriptOption.size()));
        } else {
            std::cerr << "ravo: unknown option " << arg << "\n";
            return 2;
        }
    }
    if (probe) return probeLanguageModels(std::move(script));
    std::cout << "Ravo " << RAVO_VERSION << "\n";
    if (!check) return 0;
    std::cout << "Self-check of the platform layer:\n";
    const bool ok = ravo::runSelfCheck(std::cout);
    ravo::Log::app().notice("Self-check %{public}s", ok ? "passed" : "failed");
    return ok ? 0 : 1;
}
