#pragma once
// Where the helper ravo-file-check is: beside the running program, else where
// the build put it. None when neither is there.

#include <filesystem>
#include <optional>

namespace kanakanji {

std::optional<std::filesystem::path> fileCheckProgram();

}  // namespace kanakanji
