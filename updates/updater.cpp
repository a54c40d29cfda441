/*
 * Makes and starts a backend when the bundle information holds a usable key, then forwards
 * settings and checks to it. A null backend_ stands for "unavailable", and each forwarding method
 * tests it first. The pending flag is kept apart from the backend and changes only through the
 * driver's calls.
 */
#include "updates/updater.h"

#include <exception>

#include "core/log.h"

namespace ravo {
namespace {
const platform::Logger& updatesLog() {
    static const platform::Logger logger(std::string(Log::subsystem), "updates");
    return logger;
}
}  // namespace

Updater::Updater() = default;

Updater::Updater(const nlohmann::json& bundleInfo, const BackendFactory& makeBackend) {
    const auto key = bundleInfo.is_object() ? bundleInfo.find("SUPublicEDKey") : bundleInfo.end();
    // The type test must come before get_ref, which throws on a value that is not a string, such
    // as 42.
    if (key == bundleInfo.end() || !key->is_string() || key->get_ref<const std::string&>().empty()) return;
    if (!makeBackend) return;
    auto backend = makeBackend(*this);
    if (!backend) return;
    backend->setHTTPHeaders({{"Accept-Language", "*"}});
    try {
        backend->start();
    } catch (const std::exception& e) {
        updatesLog().error("The updater did not start: %{public}s", e.what());
        return;
    }
    // Stored only after start() returns; on a failure the local pointer destroys the backend and
    // backend_ stays null.
    backend_ = std::move(backend);
}

Updater::~Updater() = default;

bool Updater::checksAutomatically() const { return backend_ && backend_->automaticallyChecksForUpdates(); }

void Updater::setChecksAutomatically(bool on) {
    if (backend_) backend_->setAutomaticallyChecksForUpdates(on);
}

void Updater::checkForUpdates() {
    if (backend_) backend_->checkForUpdates();
}

bool Updater::standardUserDriverShouldHandleShowingScheduledUpdate(bool) const { return false; }

void Updater::standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate) {
    // True leaves the flag as it was, so an update already pending stays pending.
    if (!handleShowingUpdate) hasPendingUpdate_ = true;
}

}  // namespace ravo
