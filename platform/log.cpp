/*
 * Expands a format with arguments that are already text, stamps the line with time and level and
 * hands it to one process-wide store. The store prints entries from its threshold up and keeps the
 * newest in a bounded queue. One mutex guards threshold, capacity and queue, so loggers on several
 * threads may write at once.
 */
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

std::string formatLogMessage(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' that ends the format has no conversion after it and is copied as it is.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool shown = false;
        if (format[j] == '{') {
            const std::size_t close = format.find('}', j);
            // With no closing brace the '%' is plain text: scanning resumes at the '{' and no
            // argument is used up.
            if (close == std::string_view::npos) {
                out += c;
                continue;
            }
            shown = format.substr(j + 1, close - j - 1) == "public";
            j = close + 1;
        }
        // Skip flags, width, precision and length letters up to the conversion.
        while (j < format.size() && std::string_view("0123456789.-+ #lhqzjt").find(format[j]) != std::string_view::npos) ++j;
        // No conversion letter follows, so the rest is copied as text: "50%5" stays "50%5".
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        // A placeholder beyond the last argument shows as empty when public and as "<private>"
        // otherwise; surplus arguments are ignored.
        const std::string argument = next < arguments.size() ? arguments[next] : std::string();
        ++next;
        out += shown ? argument : std::string("<private>");
        // Leaves i on the conversion letter, whichever it is, for the loop to step past. Width and
        // precision are skipped, not applied: "%{public}5d" with "7" gives "7".
        i = j;
    }
    return out;
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::error: return "error";
        case LogLevel::fault: return "fault";
    }
    return "notice";
}

namespace {
// The value must match a level name exactly, in lower case; unset or unknown gives notice.
LogLevel levelFromEnvironment() {
    const char* value = std::getenv("RAVO_LOG_LEVEL");
    if (value == nullptr) return LogLevel::notice;
    const std::string_view v(value);
    for (LogLevel l : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault})
        if (v == logLevelName(l)) return l;
    return LogLevel::notice;
}
}  // namespace

LogStore::LogStore() : stderrLevel_(levelFromEnvironment()) {}

LogStore& LogStore::shared() {
    static LogStore* store = new LogStore();  // never destroyed: loggers may run during exit
    return *store;
}

void LogStore::setStderrLevel(LogLevel level) {
    std::lock_guard lock(mutex_);
    stderrLevel_ = level;
}

LogLevel LogStore::stderrLevel() const {
    std::lock_guard lock(mutex_);
    return stderrLevel_;
}

void LogStore::setCapacity(std::size_t entries) {
    std::lock_guard lock(mutex_);
    capacity_ = entries;
    while (entries_.size() > capacity_) entries_.pop_front();
}

void LogStore::write(LogEntry entry) {
    std::lock_guard lock(mutex_);
    // Compares the enum's numbers, so the levels must stay declared from mildest to gravest.
    // Printing under the lock keeps the printed lines in the order of the stored entries.
    if (entry.level >= stderrLevel_) {
        const std::time_t t = std::chrono::system_clock::to_time_t(entry.date);
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        std::fprintf(stderr, "%s %s [%s:%s] %s\n", stamp, std::string(logLevelName(entry.level)).c_str(),
                     entry.subsystem.c_str(), entry.category.c_str(), entry.message.c_str());
    }
    // Without this return a capacity of 0 would reach pop_front on an empty queue.
    if (capacity_ == 0) return;
    if (entries_.size() >= capacity_) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::vector<LogEntry> LogStore::entries(std::string_view subsystem) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const auto& e : entries_)
        if (e.subsystem == subsystem) out.push_back(e);
    return out;
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void Logger::write(LogLevel level, std::string message) const {
    LogStore::shared().write(
        LogEntry{std::chrono::system_clock::now(), subsystem_, category_, level, std::move(message)});
}

// The pointer must hold an exception, since rethrowing a null one is undefined.
std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace platform
