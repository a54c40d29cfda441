/*
 * Comparing before writing leaves an unchanged file's modification time and inode alone, and the
 * deployment stamp in rime_runtime.cpp records both.
 */
#include "rime/rime_files.h"

#include "platform/files.h"

namespace ravo {

bool writeIfChanged(const std::filesystem::path& path, std::string_view text) {
    try {
        if (auto existing = platform::readFileIfPresent(path); existing && *existing == text) return false;
    } catch (const platform::FileError&) {
        // Unreadable: replaced below.
    }
    platform::atomicWrite(path, text);
    return true;
}

}  // namespace ravo
