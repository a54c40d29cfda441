#pragma once
// The kernel's flags ("VmFlags" of /proc/self/smaps) of this process's first
// mapping of `file`, e.g. "rd mr mw me rr": "rr" is a mapping advised for
// random reads, "sr" for sequential ones. Empty when nothing maps the file.

#include <filesystem>
#include <fstream>
#include <string>

namespace platform::testing {

inline std::string mappingFlags(const std::filesystem::path& file) {
    const std::string wanted = std::filesystem::canonical(file).string();
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.starts_with("VmFlags:")) {
            if (inside) return line.substr(8) + " ";
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.find(' ') < colon) inside = line.ends_with(" " + wanted);
    }
    return {};
}

}  // namespace platform::testing
