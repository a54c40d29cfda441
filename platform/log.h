#pragma once
// The program's log: one subsystem, one category per area. Arguments of
// "%{public}s"-style placeholders are shown; every other argument is "<private>".
// Lines go to standard error from a chosen level up, and the most recent are
// kept in memory so the program can read its own log back.

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

enum class LogLevel { debug = 0, info = 1, notice = 2, error = 3, fault = 4 };

struct LogEntry {
    std::chrono::system_clock::time_point date;
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string message;
    bool operator==(const LogEntry&) const = default;
};

namespace detail {
template <typename T>
std::string logArgument(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}
}  // namespace detail

// Expands a format: "%{public}s" / "%{public}d" / "%{public}@" take an argument
// and show it, "%s" "%d" "%@" "%{private}s" take one and show "<private>", "%%" is "%".
std::string formatLogMessage(std::string_view format, const std::vector<std::string>& arguments);

class LogStore {
public:
    static LogStore& shared();
    void setStderrLevel(LogLevel level);
    LogLevel stderrLevel() const;
    void setCapacity(std::size_t entries);
    void write(LogEntry entry);
    // The kept entries of one subsystem, oldest first.
    std::vector<LogEntry> entries(std::string_view subsystem) const;
    void clear();

private:
    LogStore();
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    std::size_t capacity_ = 2000;
    LogLevel stderrLevel_;
};

class Logger {
public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    template <typename... Args>
    void log(LogLevel level, std::string_view format, const Args&... args) const {
        write(level, formatLogMessage(format, {detail::logArgument(args)...}));
    }
    template <typename... Args>
    void debug(std::string_view format, const Args&... args) const {
        log(LogLevel::debug, format, args...);
    }
    template <typename... Args>
    void info(std::string_view format, const Args&... args) const {
        log(LogLevel::info, format, args...);
    }
    template <typename... Args>
    void notice(std::string_view format, const Args&... args) const {
        log(LogLevel::notice, format, args...);
    }
    template <typename... Args>
    void error(std::string_view format, const Args&... args) const {
        log(LogLevel::error, format, args...);
    }
    template <typename... Args>
    void fault(std::string_view format, const Args&... args) const {
        log(LogLevel::fault, format, args...);
    }

private:
    void write(LogLevel level, std::string message) const;
    std::string subsystem_;
    std::string category_;
};

std::string_view logLevelName(LogLevel level);

// What an error says of itself, for a log line: what() of a std::exception,
// "Unknown error." otherwise.
std::string describeError(const std::exception_ptr& error);

}  // namespace platform
