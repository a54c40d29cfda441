/*
 * Holds mode names as strings and turns them into an InputMode only when asked. remember changes
 * the map in memory before saving the whole of it, so lookups give the new mode even if the save
 * fails.
 */
#include "frontend/defaults_mode_memory.h"

#include "core/log.h"
#include "platform/files.h"

namespace ravo {

DefaultsModeMemory::DefaultsModeMemory(platform::UserDefaults& defaults) : defaults_(defaults) {
    const auto stored = defaults_.value(key);
    if (!stored || !stored->is_object()) return;
    // Collected apart and moved over at the end, so a bad entry leaves modes_ empty and not half
    // filled.
    std::map<std::string, std::string> modes;
    for (const auto& [bundle, name] : stored->items()) {
        // One value of another kind makes the whole map untrustworthy.
        if (!name.is_string()) return;
        modes[bundle] = name.get<std::string>();
    }
    modes_ = std::move(modes);
}

std::optional<InputMode> DefaultsModeMemory::mode(const std::string& bundleIdentifier) {
    const auto it = modes_.find(bundleIdentifier);
    if (it == modes_.end()) return std::nullopt;
    return fromRaw<InputMode>(it->second);
}

void DefaultsModeMemory::remember(InputMode mode, const std::string& bundleIdentifier) {
    const std::string name(rawValue(mode));
    const auto it = modes_.find(bundleIdentifier);
    // Choosing the same mode again costs no write.
    if (it != modes_.end() && it->second == name) return;
    modes_[bundleIdentifier] = name;
    try {
        defaults_.set(key, nlohmann::json(modes_));
    } catch (const platform::FileError& e) {
        Log::app().error("Mode memory not saved: %{public}s", e.what());
    }
}

}  // namespace ravo
