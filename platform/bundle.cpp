/*
 * Keeps one process-wide Bundle behind a mutex and answers questions about its identifier and
 * folders.
 */
#include "platform/bundle.h"

#include <mutex>

namespace platform {
namespace {
std::mutex mainMutex;
Bundle& mainBundle() {
    static Bundle bundle;
    return bundle;
}
}  // namespace

std::optional<std::string> Bundle::identifier() const {
    const auto it = info.find("CFBundleIdentifier");
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::filesystem::path Bundle::resourcesFolder() const {
    if (resources) return *resources;
    return path.has_parent_path() ? path.parent_path() : path;
}

const Bundle& Bundle::main() {
    std::lock_guard lock(mainMutex);
    // The lock covers fetching the reference, not the caller's later reads, so setMain belongs
    // before the first reader.
    return mainBundle();
}

void Bundle::setMain(Bundle bundle) {
    std::lock_guard lock(mainMutex);
    mainBundle() = std::move(bundle);
}

}  // namespace platform
