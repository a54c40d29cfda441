#pragma once
// Batch conversion of texts through one of OpenCC's configurations.

#include <filesystem>
#include <string>
#include <vector>

namespace ravo {

// Converts every text with the configuration (a file name OpenCC resolves, or
// a path); throws std::runtime_error when it cannot be opened.
std::vector<std::string> convertWithOpenCC(const std::string& configuration, const std::vector<std::string>& texts);

}  // namespace ravo
