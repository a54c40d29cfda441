#pragma once
// Generated files are replaced only when their text changed.

#include <filesystem>
#include <string_view>

namespace ravo {

// Writes `text` atomically unless the file already holds exactly it (an
// unreadable file counts as different); true when it wrote. Throws platform::FileError.
bool writeIfChanged(const std::filesystem::path& path, std::string_view text);

}  // namespace ravo
