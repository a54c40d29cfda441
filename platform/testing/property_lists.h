#pragma once
// The binary form of an XML property list, through libplist, for tests that
// read both forms.

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// A binary list written by hand, object by object: each object is the bytes of
// its marker and payload, references are four bytes, the root is object 0.
inline std::string binaryPropertyListOf(const std::vector<std::string>& objects) {
    const auto put = [](std::string& s, std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string body = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(body.size());
        body += object;
    }
    const std::uint64_t table = body.size();
    for (const auto offset : offsets) put(body, offset, 8);
    std::string trailer(6, '\0');
    trailer += static_cast<char>(8);  // offset size
    trailer += static_cast<char>(4);  // reference size
    put(trailer, objects.size(), 8);
    put(trailer, 0, 8);
    put(trailer, table, 8);
    return body + trailer;
}

// An array of the given references (one byte of marker, four per reference).
inline std::string binaryArray(const std::vector<std::uint32_t>& references) {
    std::string out(1, static_cast<char>(0xA0 | references.size()));
    for (const auto r : references)
        for (int i = 3; i >= 0; --i) out += static_cast<char>((r >> (8 * i)) & 0xFF);
    return out;
}

// `levels` arrays, each holding the next one twice, then one string: a few
// bytes a level on disk, and twice the values of the level below once parsed.
inline std::string doublingPropertyList(int levels, std::string_view text = "x") {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i)
        objects.push_back(binaryArray({static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 1)}));
    objects.push_back(std::string(1, static_cast<char>(0x50 | text.size())) + std::string(text));
    return binaryPropertyListOf(objects);
}

// `depth` arrays, each inside the one before.
inline std::string nestedPropertyList(int depth) {
    std::vector<std::string> objects;
    for (int i = 0; i + 1 < depth; ++i) objects.push_back(binaryArray({static_cast<std::uint32_t>(i + 1)}));
    objects.push_back(binaryArray({}));
    return binaryPropertyListOf(objects);
}

}  // namespace platform::testing
