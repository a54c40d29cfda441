#pragma once
// The real engine process a benchmark started under a private ibus-daemon,
// found by its "--ibus" and its data folder, and what /proc says of it.

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ravo::bench {

inline std::string readProcFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 0 when no such process runs.
inline pid_t enginePid(const std::string& home) {
    pid_t found = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (readProcFile(dir + "/cmdline").find(std::string("--ibus")) == std::string::npos) continue;
        if (readProcFile(dir + "/environ").find("RAVO_HOME=" + home + '\0') == std::string::npos) continue;
        found = pid;
    }
    ::closedir(proc);
    return found;
}

}  // namespace ravo::bench
