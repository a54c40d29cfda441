/*
 * Keeps one domain's settings in memory as a JSON object and mirrors them in a file. look reads
 * the bytes, decode turns them into values or marks them damaged, and report logs trouble and may
 * move the file aside. Reloads run these steps through take; set and remove run them through
 * change, which holds the mutex and the file lock from the read to the write. The state and bytes
 * last seen let reloadIfChanged and change skip decoding an unchanged file.
 */
#include "platform/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

namespace platform {

namespace {

Logger appLog() { return Logger("com.vessmark.inputmethod.Ravo", "app"); }

}  // namespace

UserDefaults::UserDefaults(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)), file_(std::move(folder) / (domain_ + ".json")) {
    reload();
}

UserDefaults::Contents UserDefaults::look() const {
    Contents contents;
    try {
        auto text = readRegularFileIfPresent(file_, maximumFileBytes);
        if (!text) return contents;
        contents.state = Contents::State::read;
        contents.bytes = std::move(*text);
    } catch (const NotRegularFileError&) {
        contents.state = Contents::State::damaged;
        contents.problem = "not a regular file";
    } catch (const FileTooLargeError&) {
        contents.state = Contents::State::damaged;
        contents.problem = "too large";
    } catch (const FileError& e) {
        // Gone meanwhile, or a link to nothing: as good as missing.
        std::error_code ignored;
        if (!std::filesystem::exists(file_, ignored)) return contents;
        contents.state = Contents::State::unreadable;
        contents.problem = e.what();
    }
    return contents;
}

// Text whose top level is not an object, such as [1], turns the state from read to damaged, so
// callers that need the state as looked at copy it first.
std::optional<nlohmann::json> UserDefaults::decode(Contents& contents) {
    if (contents.state != Contents::State::read) return std::nullopt;
    auto parsed = parseJSON(contents.bytes);
    if (parsed.is_object()) return parsed;
    contents.state = Contents::State::damaged;
    contents.problem = "no JSON object";
    return std::nullopt;
}

bool UserDefaults::report(const Contents& contents, bool locked) const {
    if (contents.state == Contents::State::unreadable)
        appLog().error("Settings not read: %{public}s", contents.problem);
    if (contents.state != Contents::State::damaged) return false;
    appLog().error("Settings file is damaged (%{public}s), defaults used: %{public}s", contents.problem, file_.string());
    std::optional<FileLock> lock;
    if (!locked) {
        lock.emplace(lockFile());
        // Another process may have written a sound file since the look.
        Contents now = look();
        // The caller's contents were already decoded, so this look needs the same step: bad JSON
        // would otherwise still count as read here and never match.
        decode(now);
        if (now.state != Contents::State::damaged || now.bytes != contents.bytes) return false;
    }
    try {
        const auto aside = platform::setAside(file_, std::chrono::system_clock::now());
        appLog().error("Damaged settings file set aside: %{public}s", aside.string());
        return true;
    } catch (const FileError& e) {
        appLog().error("Damaged settings file not set aside: %{public}s", e.what());
        return false;
    }
}

void UserDefaults::take(Contents contents) {
    // Copied before decode can change it: a later look at the same bad bytes reports read again,
    // and must match what was seen.
    const Contents::State state = contents.state;
    auto values = decode(contents);
    // Runs before the mutex is taken, because change takes the mutex first and the file lock
    // second; waiting in the opposite order could deadlock.
    const bool setAside = report(contents, false);
    std::lock_guard lock(mutex_);
    // Without a decoded object the values held so far are dropped, whereas change keeps them.
    values_ = std::move(values).value_or(nlohmann::json::object());
    if (setAside) see(Contents::State::missing, {});
    else see(state, std::move(contents.bytes));
}

void UserDefaults::reload() { take(look()); }

bool UserDefaults::reloadIfChanged() {
    Contents contents = look();
    {
        // Released before take, which locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (isSeen(contents)) return false;
    }
    take(std::move(contents));
    return true;
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto v = value(key);
    // A stored 2.0 is a floating-point value and gives nothing here, while number accepts both 2
    // and 2.0.
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// Under the file's lock: the file as it is now (what this process holds when
// it is missing or damaged), with this one change, written back and kept.
template <typename Change>
void UserDefaults::change(Change&& apply) {
    std::lock_guard lock(mutex_);
    FileLock locked(lockFile());
    Contents contents = look();
    nlohmann::json values = values_;
    if (!isSeen(contents)) {
        const Contents::State state = contents.state;
        auto decoded = decode(contents);
        if (decoded) values = std::move(*decoded);
        if (report(contents, true)) see(Contents::State::missing, {});
        else see(state, std::move(contents.bytes));
    }
    // Nothing to write, but values merged from another process's file are still kept.
    if (!apply(values)) {
        values_ = std::move(values);
        return;
    }
    // Set before the write, so a throw leaves the new value in memory; the seen bytes stay old,
    // and the next successful change writes it too.
    values_ = values;
    // Compact: a value read back is written at its own size, never larger.
    std::string bytes = values.dump() + "\n";
    atomicWrite(file_, bytes);
    see(Contents::State::read, std::move(bytes));
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    change([&](nlohmann::json& values) {
        values[key] = std::move(value);
        return true;
    });
}

void UserDefaults::remove(const std::string& key) {
    // Erasing an absent key returns 0, which leaves the file untouched.
    change([&](nlohmann::json& values) { return values.erase(key) > 0; });
}

}  // namespace platform
