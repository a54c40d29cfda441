#pragma once
// Updates of the program itself, over the platform's update framework. This
// platform has none, so the plain Updater reports itself unavailable and every
// operation is a no-op (the menu item and the checks stay hidden). Where a
// framework exists it is reached through UpdaterBackend, and the Updater answers
// its driver's questions and keeps the pending-update flag.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravo {

// The framework's updater.
class UpdaterBackend {
public:
    virtual ~UpdaterBackend() = default;
    virtual void setHTTPHeaders(const std::map<std::string, std::string>& headers) = 0;
    // Throws std::exception, whose text is logged, when the updater cannot start.
    virtual void start() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // Checks now, with the framework's own user interface.
    virtual void checkForUpdates() = 0;
};

class Updater {
public:
    // Makes the framework's updater with `delegate` answering its driver.
    using BackendFactory = std::function<std::unique_ptr<UpdaterBackend>(Updater& delegate)>;

    // This platform: no update framework, so updating is unavailable.
    Updater();
    // `bundleInfo` is the program's information dictionary: without a non-empty
    // text under "SUPublicEDKey" no updater is made.
    Updater(const nlohmann::json& bundleInfo, const BackendFactory& makeBackend);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    bool isAvailable() const { return backend_ != nullptr; }
    // A found update waits for the user's attention.
    bool hasPendingUpdate() const { return hasPendingUpdate_; }
    bool checksAutomatically() const;
    void setChecksAutomatically(bool on);
    void checkForUpdates();

    // The framework's driver asks these (main thread).
    std::vector<std::string> allowedSystemProfileKeys() const { return {}; }
    bool supportsGentleScheduledUpdateReminders() const { return true; }
    // Never: a scheduled update only marks itself pending.
    bool standardUserDriverShouldHandleShowingScheduledUpdate(bool inImmediateFocus) const;
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate);
    void standardUserDriverDidReceiveUserAttention() { hasPendingUpdate_ = false; }
    void standardUserDriverWillFinishUpdateSession() { hasPendingUpdate_ = false; }

private:
    std::unique_ptr<UpdaterBackend> backend_;
    bool hasPendingUpdate_ = false;
};

}  // namespace ravo
