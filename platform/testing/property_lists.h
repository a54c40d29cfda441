#pragma once
// The binary form of an XML property list, through libplist, for tests that
// read both forms.

#include <plist/plist.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::testing {

inline std::string binaryPropertyList(std::string_view xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (root == nullptr) throw std::runtime_error("not an XML property list");
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    std::string out(bytes, length);
    std::free(bytes);
    return out;
}

}  // namespace platform::testing
