#pragma once
// The diagnostics report saved from the Advanced pane: the program's and the
// system's versions, the complete settings, and the program's own recent log
// lines read back from its log ring.

#include <filesystem>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"
#include "platform/main_loop.h"

namespace ravo::Diagnostics {

inline constexpr std::size_t maximumLogLines = 5000;

// The system the program runs on.
struct System {
    std::string prettyName;     // PRETTY_NAME of os-release, else "Linux"
    std::string kernelRelease;  // uname's release
    static System current(const std::filesystem::path& osRelease = "/etc/os-release");
};
// PRETTY_NAME's value from the text of an os-release file; none without one.
std::optional<std::string> prettyName(std::string_view osRelease);

struct Versions {
    std::string shortVersion = "0", buildVersion = "0";
};

// The report's text: five header lines, then the newest 5000 log lines of
// `subsystem`, oldest first, each ending in a line feed. Bytes of the settings
// that are no UTF-8 are replaced, never refused.
std::string report(std::string_view settings, const Versions& versions, const System& system,
                   const std::vector<platform::LogEntry>& entries, std::string_view subsystem);

// Builds the report of this process on a worker; `done` runs on the loop with
// the text, or with the error that stopped it.
platform::Cancellable report(platform::MainLoop& loop, std::string settings, Versions versions,
                             std::function<void(std::string text, std::exception_ptr error)> done);

}  // namespace ravo::Diagnostics
