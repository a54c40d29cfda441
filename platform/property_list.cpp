#include "platform/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/text.h"

namespace platform {

bool PropertyList::Node::isArray() const { return plist_get_node_type(node_) == PLIST_ARRAY; }
bool PropertyList::Node::isDictionary() const { return plist_get_node_type(node_) == PLIST_DICT; }
bool PropertyList::Node::isString() const { return plist_get_node_type(node_) == PLIST_STRING; }

std::size_t PropertyList::Node::arraySize() const { return isArray() ? plist_array_get_size(node_) : 0; }

PropertyList::Node PropertyList::Node::at(std::size_t index) const {
    return Node(plist_array_get_item(node_, static_cast<std::uint32_t>(index)));
}

std::optional<PropertyList::Node> PropertyList::Node::value(const std::string& key) const {
    if (!isDictionary()) return std::nullopt;
    plist_t item = plist_dict_get_item(node_, key.c_str());
    if (item == nullptr) return std::nullopt;
    return Node(item);
}

std::optional<std::string> PropertyList::Node::string() const {
    if (!isString()) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node_, &length);
    if (text == nullptr) return std::string();
    const std::string_view value(text, static_cast<std::size_t>(length));
    // A binary list's strings may hold any bytes; an ill-formed one is no text.
    if (!text::isValidUTF8(value)) return std::nullopt;
    return std::string(value);
}

PropertyList PropertyList::parse(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw PropertyListError("The property list is too large.");
    // An XML list must be UTF-8 as a whole, as the platform's parser demands.
    if (!bytes.starts_with("bplist") && !text::isValidUTF8(bytes))
        throw PropertyListError("The property list is not UTF-8.");
    plist_t root = nullptr;
    if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr) throw PropertyListError("The data is not a property list.");
    return PropertyList(root);
}

std::size_t PropertyList::valueCountBound(std::string_view bytes) {
    if (bytes.starts_with("bplist")) {
        // The trailer's last 32 bytes hold the object count at 8 to 15, big-endian.
        if (bytes.size() < 40) return 0;
        std::uint64_t count = 0;
        for (std::size_t i = bytes.size() - 24; i < bytes.size() - 16; ++i)
            count = (count << 8) | static_cast<unsigned char>(bytes[i]);
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::size_t>::max()));
    }
    std::size_t count = 0;
    for (std::size_t i = bytes.find('<'); i != std::string_view::npos; i = bytes.find('<', i + 1))
        if (i + 1 < bytes.size() && bytes[i + 1] != '/' && bytes[i + 1] != '?' && bytes[i + 1] != '!') ++count;
    return count;
}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
    if (this != &other) {
        if (root_) plist_free(root_);
        root_ = other.root_;
        other.root_ = nullptr;
    }
    return *this;
}

PropertyList::~PropertyList() {
    if (root_) plist_free(root_);
}

}  // namespace platform
