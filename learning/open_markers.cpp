#include "learning/open_markers.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/log.h"

namespace ravo {
namespace fs = std::filesystem;

namespace {
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The boot and the kernel's start time of the process: a pid alone is reused.
std::optional<std::string> processIdentity(long pid) {
    static const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
    const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Field 22 of the whole line, the 20th after the name.
    for (int n = 0; n < 20 && fields >> field; ++n) {
    }
    if (!fields) return std::nullopt;
    return boot + " " + field;
}

bool processAlive(long pid, const std::string& recorded) {
    const auto identity = processIdentity(pid);
    return identity && *identity == recorded;
}

std::atomic<unsigned> opens{0};

// The markers this process holds: a program that leaves by exit() or
// quick_exit() without destroying its stores still ended them cleanly.
std::mutex heldLock;
std::set<std::string>& held() {
    static auto* paths = new std::set<std::string>;
    return *paths;
}

void removeHeld() {
    std::lock_guard lock(heldLock);
    for (const auto& path : held()) ::unlink(path.c_str());
    held().clear();
}

void hold(const fs::path& marker) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(removeHeld);
        std::at_quick_exit(removeHeld);
    });
    std::lock_guard lock(heldLock);
    held().insert(marker.string());
}

void release(const fs::path& marker) {
    {
        std::lock_guard lock(heldLock);
        held().erase(marker.string());
    }
    std::error_code ignored;
    fs::remove(marker, ignored);
}
}  // namespace

OpenMarkers::OpenMarkers(const fs::path& file) {
    const std::string prefix = file.filename().string() + ".open-";
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        long pid = 0;
        const char* digits = name.data() + prefix.size();
        const auto parsed = std::from_chars(digits, name.data() + name.size(), pid);
        const bool wellFormed = parsed.ec == std::errc() && parsed.ptr != digits && pid > 0;
        if (wellFormed && processAlive(pid, firstLine(it->path()))) continue;
        uncleanBefore_ = true;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
    const auto identity = processIdentity(::getpid());
    if (!identity) {
        // Without /proc nothing can be told apart: every open checks.
        uncleanBefore_ = true;
        return;
    }
    own_ = folder / (prefix + std::to_string(::getpid()) + "-" + std::to_string(opens++));
    // Renamed into place so that no sweeper reads it half-written; not flushed,
    // as a marker lost with the machine only costs the check after a power loss
    // that SQLite's journal survives anyway.
    const fs::path temporary = folder / ("." + own_.filename().string() + ".tmp");
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << *identity << '\n';
        written = static_cast<bool>(out.flush());
    }
    std::error_code renamed;
    if (written) {
        hold(own_);
        fs::rename(temporary, own_, renamed);
    }
    if (!written || renamed) {
        Log::learning().error("Open marker not written beside the learned store");
        fs::remove(temporary, renamed);
        release(own_);
        own_.clear();
        uncleanBefore_ = true;
    }
}

OpenMarkers::~OpenMarkers() {
    if (!own_.empty()) release(own_);
}

}  // namespace ravo
