#pragma once
// Property lists (XML or binary) as the platform's coder reads them, over
// libplist. A parsed list is walked node by node, without copying its tree.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Bytes that are no property list.
class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PropertyList {
public:
    // One value inside the list; valid while its PropertyList lives.
    class Node {
    public:
        bool isArray() const;
        bool isDictionary() const;
        bool isString() const;
        std::size_t arraySize() const;  // 0 unless an array
        Node at(std::size_t index) const;
        // The value under `key` of a dictionary, or none.
        std::optional<Node> value(const std::string& key) const;
        // The text of a string, or none for any other value and for bytes that are not UTF-8.
        std::optional<std::string> string() const;

    private:
        friend class PropertyList;
        explicit Node(void* node) : node_(node) {}
        void* node_;
    };

    // Throws PropertyListError.
    static PropertyList parse(std::string_view bytes);
    // How many values the bytes would become at most, found without parsing
    // (opening tags of XML, the object count of a binary list): parsing costs
    // far more memory than the bytes, so callers refuse lists they cannot use.
    static std::size_t valueCountBound(std::string_view bytes);
    PropertyList(PropertyList&& other) noexcept : root_(other.root_) { other.root_ = nullptr; }
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();

    Node root() const { return Node(root_); }

private:
    explicit PropertyList(void* root) : root_(root) {}
    void* root_;
};

}  // namespace platform
