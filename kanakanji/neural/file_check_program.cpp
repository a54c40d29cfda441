/*
 * Finds an executable ravo-file-check next to the running binary, resolved through /proc/self/exe,
 * and otherwise tries the path compiled in; a failed link read sets the error code instead of
 * throwing, so the fallback still runs.
 */
#include "kanakanji/neural/file_check_program.h"

#include <unistd.h>

#ifndef RAVO_FILE_CHECK_PROGRAM
#define RAVO_FILE_CHECK_PROGRAM ""
#endif

namespace kanakanji {

std::optional<std::filesystem::path> fileCheckProgram() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path beside = self.parent_path() / "ravo-file-check";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    const fs::path built = RAVO_FILE_CHECK_PROGRAM;
    if (!built.empty() && ::access(built.c_str(), X_OK) == 0) return built;
    return std::nullopt;
}

}  // namespace kanakanji
