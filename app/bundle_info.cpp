/*
 * Describes the running program as a bundle, with its paths and an information dictionary, and
 * reads the connection name back from that dictionary.
 */
#include "app/bundle_info.h"

#include <system_error>

#include "platform/files.h"

namespace ravo {

platform::Bundle makeMainBundle(const std::string& version) {
    platform::Bundle bundle;
    std::error_code error;
    // With the error code passed in, a failed read does not throw: the path stays empty, and
    // --register then falls back to argv[0].
    bundle.path = std::filesystem::read_symlink("/proc/self/exe", error);
    bundle.resources = platform::Locations::standard().resources;
    bundle.info = {{"CFBundleIdentifier", bundleIdentifier},
                   {"CFBundleName", "Ravo"},
                   {"CFBundleShortVersionString", version},
                   {"CFBundleVersion", version},
                   {"InputMethodConnectionName", defaultConnectionName},
                   {"InputSources", {{{"identifier", bundleIdentifier}, {"selectCapable", true}}}}};
    return bundle;
}

std::string connectionName(const platform::Bundle& bundle) {
    const auto it = bundle.info.find("InputMethodConnectionName");
    return it != bundle.info.end() && it->is_string() ? it->get<std::string>() : defaultConnectionName;
}

}  // namespace ravo
