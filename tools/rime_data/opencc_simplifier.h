#pragma once
// Batch conversion of texts through one of OpenCC's configurations.

#include <filesystem>
#include <string>
#include <vector>

namespace ravo {

// Converts every text with the configuration (a file name OpenCC resolves, or
// a path); throws std::runtime_error when it cannot be opened.
std::vector<std::string> convertWithOpenCC(const std::string& configuration, const std::vector<std::string>& texts);

// The texts in NFC and then through t2s until they stop changing: OpenCC leaves
// compatibility ideographs alone, and some of its mappings chain (薴 to 苧 to 苎).
std::vector<std::string> simplifiedWithOpenCC(const std::vector<std::string>& texts);

}  // namespace ravo
