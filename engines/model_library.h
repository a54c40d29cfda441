#pragma once
// The optional data items for the settings window: whether each is on disk,
// what it is doing now, which newer release was found for it, which release of
// it was installed ("installed.json" in the models folder), and its install
// task. Confined to the main loop: downloads, unpacking and placing files run on
// a worker whose progress and outcome are posted back; every state change goes
// through one setter that calls `onChange`.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "downloads/github_releases.h"
#include "downloads/url_session.h"
#include "engines/model_host.h"
#include "engines/model_item.h"
#include "platform/clock.h"
#include "platform/main_loop.h"

namespace ravo {

class ModelLibrary {
public:
    using Item = ModelItem;
    static constexpr double minimumReleaseAge = 1209600;
    static constexpr double minimumCheckInterval = 86400;
    static constexpr std::string_view recordsFile = "installed.json";

    struct Failure {
        enum class Kind { server, other, checksumMismatch, extraction, notEnoughSpace };
        Kind kind = Kind::other;
        int status = 0;       // server
        std::string message;  // other

        static Failure server(int status) { return {Kind::server, status, {}}; }
        static Failure other(std::string message) { return {Kind::other, 0, std::move(message)}; }
        static Failure checksumMismatch() { return {Kind::checksumMismatch, 0, {}}; }
        static Failure extraction() { return {Kind::extraction, 0, {}}; }
        static Failure notEnoughSpace() { return {Kind::notEnoughSpace, 0, {}}; }
        // What an install error becomes.
        static Failure from(const std::exception_ptr& error);
        bool operator==(const Failure&) const = default;
    };

    struct State {
        enum class Kind { downloading, failed, notInstalled, installing, installed };
        Kind kind = Kind::notInstalled;
        double fraction = 0;  // downloading
        Failure failure;      // failed

        static State downloading(double f) { return {Kind::downloading, f, {}}; }
        static State failed(Failure f) { return {Kind::failed, 0, std::move(f)}; }
        static State notInstalled() { return {}; }
        static State installing() { return {Kind::installing, 0, {}}; }
        static State installed() { return {Kind::installed, 0, {}}; }
        // Same case and equal payload (a NaN fraction equals nothing).
        bool operator==(const State& other) const;
    };

    // One install record: which release's file the last successful install put in place.
    struct Installed {
        std::string version;
        std::string sha256;
        bool operator==(const Installed&) const = default;
    };

    using Pinned = std::function<Release(Item)>;
    // The most bytes an install of the item may unpack (what the catalogue says it holds).
    using UnpackedLimit = std::function<std::uint64_t(Item)>;
    // The newest acceptable upstream release, or none; runs on a worker and may throw.
    using Latest = std::function<std::optional<Release>(Item, const platform::CancellationToken&)>;

    // The host outlives the library (the composition root owns both), and so does
    // the loop. Reads the records file, and puts back a rime-ice install a crash
    // stopped. Without `unpackedLimit` an archive may unpack to sixteen times
    // the size of the release's download.
    ModelLibrary(ModelHost& engines, Pinned pinned, Latest latest, platform::MainLoop& loop,
                 const URLSession& session = URLSession::ravo(), UnpackedLimit unpackedLimit = nullptr);
    // Cancels running installs; their outcomes no longer reach the host.
    ~ModelLibrary();
    ModelLibrary(const ModelLibrary&) = delete;
    ModelLibrary& operator=(const ModelLibrary&) = delete;

    const std::map<Item, State>& states() const;
    const std::map<Item, Release>& updates() const;
    // Called with an item after its state or pending update changed.
    void setOnChange(std::function<void(Item)> onChange);

    // Whether the item's files are on disk now (the hub's probes).
    bool isInstalled(Item item) const;
    State state(Item item) const;
    // The record that update checks compare with: the file's, or the pinned
    // release for an item on disk without one; none when not on disk.
    std::optional<Installed> installedRecord(Item item) const;

    void install(Item item);
    void cancel(Item item);
    void remove(Item item);
    // At most once per day (counted from the start of the previous check).
    void checkForUpdates(platform::TimePoint now);

    // Whether an install, a removal or an update check is still under way.
    bool isBusy() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

// Swaps the staged rime-ice tables in as `tables` and writes `manifest` last. The
// manifest is gone while the folders move (the item counts as not installed);
// on any failure the old tables and the old manifest are put back before the
// error is rethrown, and after a crash recoverRimeIceSwap puts them back.
// `write` writes a file atomically; `reached` is told each step (0 to 3) before
// it is taken.
void swapInRimeIceTables(const std::filesystem::path& staged, const std::filesystem::path& tables,
                         const std::filesystem::path& manifest, const std::string& manifestText,
                         const std::function<void(const std::filesystem::path&, std::string_view)>& write,
                         const std::function<void(int)>& reached = nullptr);
// Finishes or undoes a swap that a crash stopped: with the new manifest in
// place the old install is dropped, else it is put back. The library does this
// when it is made.
void recoverRimeIceSwap(const std::filesystem::path& tables, const std::filesystem::path& manifest);

}  // namespace ravo
