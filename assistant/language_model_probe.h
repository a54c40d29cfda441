#pragma once
// The "--probe-language-model" command: reports whether the platform's language
// models can serve, and runs the assistant's translation and suggestion paths
// once per model level, each on throw-away preferences.

#include <filesystem>
#include <functional>
#include <ostream>

#include "platform/language_model/language_model.h"
#include "platform/main_loop.h"

namespace ravo {

// Writes the report to `out` and calls `done` on the loop with true when some
// level translated the sample. The throw-away preferences are suites in
// `defaultsFolder`, removed again when their level is done. `models`, `loop`
// and `out` outlive the probe.
void probeLanguageModels(platform::LanguageModels& models, platform::MainLoop& loop,
                         const std::filesystem::path& defaultsFolder, std::ostream& out,
                         std::function<void(bool)> done);

// Runs the probe on `loop` until it ends; returns the exit status, 0 when some
// level translated and 1 when none did.
int runLanguageModelProbe(platform::LanguageModels& models, platform::MainLoop& loop,
                          const std::filesystem::path& defaultsFolder, std::ostream& out);

}  // namespace ravo
