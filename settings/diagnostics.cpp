/*
 * Builds the text of a diagnostics report from version data, the settings and log entries. The
 * longer report overload is a plain function of its arguments; the other one collects the live
 * system data and log on a worker, calls it, and hands the text or the caught exception to the
 * callback. System data that cannot be read falls back to a default or is left out, so it does not
 * stop the report.
 */
#include "settings/diagnostics.h"

#include <sys/utsname.h>
#include <unicode/unistr.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "core/log.h"
#include "platform/files.h"

namespace ravo::Diagnostics {

// Takes one line off the front of the view per pass and returns at the first PRETTY_NAME line,
// even when its value is empty.
std::optional<std::string> prettyName(std::string_view osRelease) {
    while (!osRelease.empty()) {
        auto end = osRelease.find('\n');
        auto line = osRelease.substr(0, end);
        // The last line may lack a line feed. Then end is npos, and npos + 1 would wrap to 0,
        // remove nothing and loop forever.
        osRelease.remove_prefix(end == std::string_view::npos ? osRelease.size() : end + 1);
        if (!line.starts_with("PRETTY_NAME=")) continue;
        line.remove_prefix(12);
        // The size check keeps a single quote character from serving as both the opening and the
        // closing quote.
        if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
            const char quote = line.front();
            line = line.substr(1, line.size() - 2);
            std::string value;
            for (std::size_t i = 0; i < line.size(); ++i) {
                // Inside double quotes a backslash is dropped and the next character kept, so \"
                // gives ". Inside single quotes a backslash is ordinary text, and so is one at the
                // very end.
                if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
                value += line[i];
            }
            return value;
        }
        return std::string(line);
    }
    return std::nullopt;
}

System System::current(const std::filesystem::path& osRelease) {
    System system;
    try {
        if (auto text = platform::readFileIfPresent(osRelease))
            if (auto name = Diagnostics::prettyName(*text)) system.prettyName = *name;
    } catch (const platform::FileError&) {
    }
    // Covers a missing file, a read error, a file without the entry and an empty value alike.
    if (system.prettyName.empty()) system.prettyName = "Linux";
    struct utsname names {};
    if (uname(&names) == 0) system.kernelRelease = names.release;
    return system;
}

namespace {
std::string repairedUTF8(std::string_view bytes) {
    std::string out;
    // ICU turns malformed sequences into U+FFFD on the way to UTF-16, so the text converted back
    // is valid UTF-8.
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
    return out;
}

std::string isoDate(std::chrono::system_clock::time_point date) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    // The reentrant form is needed because reports are built on a worker, and gmtime shares one
    // static buffer.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
}  // namespace

std::string report(std::string_view settings, const Versions& versions, const System& system,
                   const std::vector<platform::LogEntry>& entries, std::string_view subsystem) {
    std::vector<std::string> lines{
        "Ravo " + versions.shortVersion + " (" + versions.buildVersion + ")",
        system.prettyName + (system.kernelRelease.empty() ? "" : ", Linux " + system.kernelRelease),
        "",
        repairedUTF8(settings),
        "",
    };
    std::vector<const platform::LogEntry*> matching;
    for (const auto& entry : entries)
        if (entry.subsystem == subsystem) matching.push_back(&entry);
    // The entries are filtered before they are counted, so other subsystems do not use up the
    // limit. With 5200 matches, first is 200 and the oldest 200 are left out. The comparison also
    // keeps the unsigned subtraction from wrapping.
    std::size_t first = matching.size() > maximumLogLines ? matching.size() - maximumLogLines : 0;
    for (std::size_t i = first; i < matching.size(); ++i)
        lines.push_back(isoDate(matching[i]->date) + " [" + matching[i]->category + "] " + matching[i]->message);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

platform::Cancellable report(platform::MainLoop& loop, std::string settings, Versions versions,
                             std::function<void(std::string text, std::exception_ptr error)> done) {
    struct Outcome {
        std::string text;
        std::exception_ptr error;
    };
    return loop.runInBackground<Outcome>(
        [settings = std::move(settings), versions = std::move(versions)](const platform::CancellationToken&) {
            Outcome outcome;
            try {
                const auto subsystem = std::string(Log::subsystem);
                outcome.text = report(settings, versions, System::current(),
                                      platform::LogStore::shared().entries(subsystem), subsystem);
            } catch (...) {
                // The exception travels inside the outcome, so a failure reaches done through the
                // same path as a finished text.
                outcome.error = std::current_exception();
            }
            return outcome;
        },
        [done = std::move(done)](Outcome outcome) { done(std::move(outcome.text), outcome.error); });
}

}  // namespace ravo::Diagnostics
