/*
 * Keeps the input sources in one JSON file that serves as the only state: each operation reads the
 * whole list afresh, and the changing ones alter it in memory and write it back whole. Reading
 * normalizes every entry through decode and encode, so the code after it can index the known
 * fields without checking them again. Problems come back as status codes or an empty optional, and
 * a refused request leaves the file untouched. Nothing here locks the file between the read and
 * the write.
 */
#include "platform/input_method/input_source_registry.h"

#include "platform/files.h"
#include "platform/json.h"

namespace platform {
namespace {

// Room for thousands of sources; the file nests two levels.
constexpr std::size_t maximumBytes = std::size_t{1} << 20;
constexpr int maximumDepth = 8;

// The type is tested before get, which would throw on a number or null; such a value gives an
// empty string instead.
std::string text(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    return found != j.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flag(const nlohmann::json& j, const char* key, bool fallback) {
    const auto found = j.find(key);
    return found != j.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// A field of another type reads as missing.
InputSource decode(const nlohmann::json& j) {
    InputSource s;
    s.identifier = text(j, "identifier");
    s.bundleIdentifier = text(j, "bundleIdentifier");
    s.bundlePath = text(j, "bundlePath");
    s.isEnabled = flag(j, "enabled", false);
    s.isSelectCapable = flag(j, "selectCapable", true);
    s.isSelected = flag(j, "selected", false);
    return s;
}

nlohmann::json encode(const InputSource& s) {
    return {{"identifier", s.identifier},   {"bundleIdentifier", s.bundleIdentifier},
            {"bundlePath", s.bundlePath},   {"enabled", s.isEnabled},
            {"selectCapable", s.isSelectCapable}, {"selected", s.isSelected}};
}

}  // namespace

std::optional<nlohmann::json> InputSourceRegistry::read() const {
    std::optional<std::string> bytes;
    try {
        // A pipe in its place would stall, a device never end.
        bytes = readRegularFileIfPresent(file_, maximumBytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
    // A missing file is an empty list, not an error, so the first registration can create it. An
    // unreadable one gives none, which stops callers from writing over it.
    if (!bytes) return nlohmann::json::array();
    const auto j = parseJSON(*bytes, maximumDepth);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    // Each source as it is written again: the known fields, each of its type.
    nlohmann::json sources = nlohmann::json::array();
    for (const auto& e : j) {
        // One bad entry rejects the whole file. Skipping it would drop it for good at the next
        // write, since callers write back what they got here.
        if (!e.is_object() || !e.contains("identifier") || !e["identifier"].is_string()) return std::nullopt;
        sources.push_back(encode(decode(e)));
    }
    return sources;
}


int InputSourceRegistry::write(const nlohmann::json& sources) const {
    try {
        atomicWrite(file_, sources.dump(2) + "\n");
        return ok;
    } catch (const FileError&) {
        return ioErr;
    }
}

// Works on a copy in memory and writes once at the end, so a malformed third entry returns
// paramErr without storing the first two.
int InputSourceRegistry::registerBundle(const std::filesystem::path& bundlePath, const nlohmann::json& info) {
    const auto bundleIdentifier = info.find("CFBundleIdentifier");
    const auto declared = info.find("InputSources");
    if (bundleIdentifier == info.end() || !bundleIdentifier->is_string() || declared == info.end() ||
        !declared->is_array())
        return paramErr;
    auto sources = read();
    if (!sources) return ioErr;
    for (const auto& d : *declared) {
        if (!d.is_object() || !d.contains("identifier") || !d["identifier"].is_string()) return paramErr;
        InputSource s;
        s.identifier = d["identifier"];
        s.bundleIdentifier = *bundleIdentifier;
        s.bundlePath = bundlePath.string();
        s.isSelectCapable = flag(d, "selectCapable", true);
        bool known = false;
        // Entries appended earlier in this call are searched too, so an identifier declared twice
        // ends up as one entry with the later declaration's values.
        for (auto& e : *sources) {
            if (e["identifier"] != s.identifier) continue;
            // A registered source keeps its enabled and selected state.
            auto old = decode(e);
            // Only the user-changeable state is carried over; the path, bundle and select
            // capability come from the new registration.
            s.isEnabled = old.isEnabled;
            s.isSelected = old.isSelected;
            e = encode(s);
            known = true;
        }
        if (!known) sources->push_back(encode(s));
    }
    return write(*sources);
}

std::optional<std::vector<InputSource>> InputSourceRegistry::list() const {
    const auto sources = read();
    if (!sources) return std::nullopt;
    std::vector<InputSource> out;
    for (const auto& e : *sources) out.push_back(decode(e));
    return out;
}

// Changes the first entry with this identifier and leaves its selected state alone; select demands
// that this has been done first.
int InputSourceRegistry::enable(const std::string& identifier) {
    auto sources = read();
    if (!sources) return ioErr;
    for (auto& e : *sources)
        if (e["identifier"] == identifier) {
            e["enabled"] = true;
            return write(*sources);
        }
    return notFound;
}

int InputSourceRegistry::select(const std::string& identifier) {
    auto sources = read();
    if (!sources) return ioErr;
    bool found = false;
    for (auto& e : *sources)
        if (e["identifier"] == identifier) {
            const auto s = decode(e);
            // All checks finish before any flag changes, so a refused request keeps the previous
            // selection.
            if (!s.isEnabled || !s.isSelectCapable) return paramErr;
            found = true;
        }
    if (!found) return notFound;
    // Sets the flag on every entry in one pass, so the old source is deselected in the same write
    // that selects the new one.
    for (auto& e : *sources) e["selected"] = e["identifier"] == identifier;
    return write(*sources);
}

}  // namespace platform
