#pragma once
// Property lists (XML or binary) as the platform's coder reads them, over
// libplist. A parsed list is walked node by node, without copying its tree.

#include <cstddef>
#include <cstdint>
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

// A list that would become more than a reader takes.
class PropertyListTooLargeError : public PropertyListError {
public:
    using PropertyListError::PropertyListError;
};

// What a parsed list may become at most. A binary list can use one object in
// many places, and libplist copies it into each: what counts is the tree after
// that expansion, not the objects on disk.
struct PropertyListLimits {
    std::size_t values = SIZE_MAX;
    std::size_t textBytes = SIZE_MAX;  // of all strings and data, expanded
    // Nested arrays and dictionaries; libplist recurses once per level.
    std::size_t depth = 64;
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

    // Throws PropertyListError, and PropertyListTooLargeError past `limits`
    // (found before libplist sees the bytes).
    static PropertyList parse(std::string_view bytes, const PropertyListLimits& limits = {});

    // What the bytes become when parsed, found without parsing: the values
    // (opening tags of XML; a binary list's objects counted once for every
    // place they are used), their text and data bytes, and the nesting of
    // arrays and dictionaries; XML comments, processing instructions, CDATA
    // sections and the DOCTYPE count as nothing. None for a binary list whose
    // objects cannot be walked (a reference out of range, a cycle, a table past
    // the end), and for XML where one of those, or a tag, never ends.
    struct Extent {
        std::uint64_t values = 0;
        std::uint64_t textBytes = 0;
        std::uint64_t depth = 0;
    };
    static std::optional<Extent> extent(std::string_view bytes);
    // The values of extent(); for a binary list that cannot be walked, the
    // object count its trailer claims; 0 for XML that cannot be measured.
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
