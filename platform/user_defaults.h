#pragma once
// Typed key-value settings of one domain, kept as a JSON file that is
// replaced atomically on every change. Several processes may share a domain
// (the engine and the settings window): a change takes the file's lock,
// reads the file again and changes only its own key, so no process writes
// back what another one changed.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

class UserDefaults {
public:
    // A larger settings file is damaged: no process writes one near it.
    static constexpr std::size_t maximumFileBytes = 8 * 1024 * 1024;

    // The file is <folder>/<domain>.json; a missing or unreadable file starts
    // empty. A damaged one (no JSON object, too large, or no regular file at
    // all) is set aside beside it and logged.
    UserDefaults(std::string domain, std::filesystem::path folder);

    const std::string& domain() const { return domain_; }
    const std::filesystem::path& file() const { return file_; }
    // What a change locks while it reads and writes the file: "<file>.lock".
    std::filesystem::path lockFile() const { return file_.string() + ".lock"; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;

    // Stores and writes the file; throws FileError when it cannot be written
    // (the value stays set in memory).
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);
    // Re-reads the file.
    void reload();
    // Re-reads the file when its contents are no longer those last read or
    // written here (another process replaced it); true when it did. Reads the
    // file's bytes every time, but decodes them only when they changed.
    bool reloadIfChanged();

private:
    // One look at the file.
    struct Contents {
        enum class State { missing, unreadable, damaged, read };
        State state = State::missing;
        std::string bytes;  // read: what the file holds
        std::string problem;  // unreadable or damaged: why
    };
    // The file's bytes; damaged when it is no regular file within the limit.
    Contents look() const;
    // The stored values of what was read; none when it holds no JSON object
    // (it is then damaged).
    static std::optional<nlohmann::json> decode(Contents& contents);
    // Logs what is unreadable or damaged and moves a damaged file aside, under
    // the file's lock unless `locked` says the caller holds it; a file that
    // changed since the look stays. True when it was set aside.
    bool report(const Contents& contents, bool locked) const;
    // Whether the file is as last read or written here. Only the bytes tell:
    // a replacement may come with the inode, size and time of the one before
    // (ext4 hands the freed inode out again, and the time comes from a clock
    // that moves in ticks of milliseconds).
    bool isSeen(const Contents& contents) const {
        return contents.state == seenState_ && contents.bytes == seenBytes_;
    }
    void see(Contents::State state, std::string bytes) {
        seenState_ = state;
        seenBytes_ = std::move(bytes);
    }
    void take(Contents contents);
    template <typename Change>
    void change(Change&& change);

    std::string domain_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    Contents::State seenState_ = Contents::State::missing;
    std::string seenBytes_;
};

}  // namespace platform
