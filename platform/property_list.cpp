#include "platform/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <unordered_map>
#include <vector>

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

namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max() / 4;

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return std::min(saturated, a + b); }

std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t at, unsigned width) {
    if (width == 0 || width > 8 || at > bytes.size() || bytes.size() - at < width) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The walk of a binary list's object table (the format's trailer, offset table
// and object markers), each reachable object's expansion worked out once. It
// stops once more than `cap` objects are reachable: the list then holds more
// values than that anyway.
class BinaryWalk {
public:
    BinaryWalk(std::string_view bytes, std::uint64_t cap) : bytes_(bytes), cap_(cap) {}

    std::optional<PropertyList::Extent> run() {
        if (bytes_.size() < 8 + 32) return std::nullopt;
        const std::uint64_t trailer = bytes_.size() - 32;
        offsetSize_ = static_cast<unsigned char>(bytes_[trailer + 6]);
        refSize_ = static_cast<unsigned char>(bytes_[trailer + 7]);
        const auto count = bigEndian(bytes_, trailer + 8, 8);
        const auto root = bigEndian(bytes_, trailer + 16, 8);
        const auto table = bigEndian(bytes_, trailer + 24, 8);
        if (!count || !root || !table || offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8)
            return std::nullopt;
        // The offset table lies between the header and the trailer.
        if (*count == 0 || *table < 8 || *table > trailer || (trailer - *table) / offsetSize_ < *count ||
            *root >= *count)
            return std::nullopt;
        table_ = *table;
        count_ = *count;
        return walk(*root);
    }

private:
    enum class Mark : std::uint8_t { open, done };
    struct Object {
        Mark mark = Mark::open;
        bool container = false;
        std::uint64_t values = 1, textBytes = 0, depth = 0;
        std::uint64_t refs = 0, refsAt = 0;
    };

    // A marker's count: its low four bits, or an integer object after it.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> length(std::uint64_t at) const {
        const unsigned low = static_cast<unsigned char>(bytes_[at]) & 0x0F;
        if (low != 0x0F) return std::pair{std::uint64_t{low}, at + 1};
        if (at + 1 >= table_) return std::nullopt;
        const unsigned marker = static_cast<unsigned char>(bytes_[at + 1]);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return std::nullopt;
        const unsigned width = 1u << (marker & 0x0F);
        const auto value = bigEndian(bytes_, at + 2, width);
        if (!value) return std::nullopt;
        return std::pair{*value, at + 2 + width};
    }

    std::optional<std::uint64_t> reference(const Object& object, std::uint64_t r) const {
        const auto child = bigEndian(bytes_, object.refsAt + r * refSize_, refSize_);
        if (!child || *child >= count_) return std::nullopt;
        return child;
    }

    // The object's text bytes and where its references lie; none when broken.
    std::optional<Object> read(std::uint64_t index) const {
        const auto offset = bigEndian(bytes_, table_ + index * offsetSize_, offsetSize_);
        if (!offset || *offset < 8 || *offset >= table_) return std::nullopt;
        Object object;
        const unsigned type = static_cast<unsigned char>(bytes_[*offset]) >> 4;
        switch (type) {
            case 0x4:    // data
            case 0x5:    // ASCII string
            case 0x6: {  // UTF-16 string, up to three UTF-8 bytes a unit
                const auto n = length(*offset);
                if (!n) return std::nullopt;
                object.textBytes = type == 0x6 ? std::min(saturated, n->first) * 3 : n->first;
                return object;
            }
            case 0xA:    // array
            case 0xC:    // set
            case 0xD: {  // dictionary: the keys, then the values
                const auto n = length(*offset);
                if (!n) return std::nullopt;
                const std::uint64_t refs = type == 0xD ? std::min(saturated, n->first) * 2 : n->first;
                if (n->second > table_ || (table_ - n->second) / refSize_ < refs) return std::nullopt;
                object.container = true;
                object.refs = refs;
                object.refsAt = n->second;
                for (std::uint64_t r = 0; r < refs; ++r)
                    if (!reference(object, r)) return std::nullopt;
                return object;
            }
            default: return object;  // numbers, dates, Booleans, identifiers
        }
    }

    // Depth first without recursion; a reference back into the open path is a cycle.
    std::optional<PropertyList::Extent> walk(std::uint64_t root) {
        std::unordered_map<std::uint64_t, Object> objects;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> path;  // object, next reference
        const auto open = [&](std::uint64_t index) {
            auto object = read(index);
            if (!object) return false;
            objects.emplace(index, *object);
            path.emplace_back(index, 0);
            return true;
        };
        if (!open(root)) return std::nullopt;
        while (!path.empty()) {
            if (objects.size() > cap_) return PropertyList::Extent{saturated, 0, 0};
            auto& [index, next] = path.back();
            Object& object = objects.at(index);
            if (next < object.refs) {
                const std::uint64_t child = *reference(object, next++);
                const auto found = objects.find(child);
                if (found == objects.end()) {
                    if (!open(child)) return std::nullopt;
                } else if (found->second.mark == Mark::open) {
                    return std::nullopt;
                }
                continue;
            }
            for (std::uint64_t r = 0; r < object.refs; ++r) {
                const Object& c = objects.at(*reference(object, r));
                object.values = add(object.values, c.values);
                object.textBytes = add(object.textBytes, c.textBytes);
                object.depth = std::max(object.depth, c.depth);
            }
            if (object.container) ++object.depth;
            object.mark = Mark::done;
            path.pop_back();
        }
        const Object& top = objects.at(root);
        return PropertyList::Extent{top.values, top.textBytes, top.depth};
    }

    std::string_view bytes_;
    std::uint64_t cap_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t table_ = 0, count_ = 0;
};

// Where the unit that starts at `from` ends, just past `end`; npos when it
// never does. With `quoted`, an `end` inside double quotes does not count,
// as libplist reads tags, processing instructions and the DOCTYPE.
std::size_t unitEnd(std::string_view bytes, std::size_t from, std::string_view end, bool quoted) {
    if (!quoted) {
        const std::size_t at = bytes.find(end, from);
        return at == std::string_view::npos ? at : at + end.size();
    }
    bool inQuotes = false;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] == '"') inQuotes = !inQuotes;
        else if (!inQuotes && bytes.substr(i).starts_with(end)) return i + end.size();
    }
    return std::string_view::npos;
}

// A DOCTYPE ends at its first '>' outside quotes, or after its internal subset
// at the first "]>" outside quotes.
std::size_t doctypeEnd(std::string_view bytes, std::size_t from) {
    bool inQuotes = false, subset = false;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') inQuotes = !inQuotes;
        else if (inQuotes) continue;
        else if (c == '[') subset = true;
        else if (!subset && c == '>') return i + 1;
        else if (subset && c == ']' && i + 1 < bytes.size() && bytes[i + 1] == '>') return i + 2;
    }
    return std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Opening tags, the text and the nesting of arrays and dictionaries of XML.
// Comments, processing instructions, CDATA sections and the DOCTYPE are
// skipped whole, and a tag's quoted attribute values with it, where libplist
// skips them: a closing tag inside one closes nothing. None when one of them
// never ends, or for markup libplist takes for none of them.
std::optional<PropertyList::Extent> xmlExtent(std::string_view bytes) {
    PropertyList::Extent extent{0, bytes.size(), 0};
    std::uint64_t depth = 0;
    std::size_t i = bytes.find('<');
    while (i != std::string_view::npos) {
        const std::string_view rest = bytes.substr(i);
        std::size_t end;
        if (rest.starts_with("<!--")) {
            end = unitEnd(bytes, i + 4, "-->", false);
        } else if (rest.starts_with("<![CDATA[")) {
            end = unitEnd(bytes, i + 9, "]]>", false);
        } else if (rest.starts_with("<!DOCTYPE")) {
            end = doctypeEnd(bytes, i + 9);
        } else if (rest.starts_with("<!")) {
            return std::nullopt;
        } else if (rest.starts_with("<?")) {
            end = unitEnd(bytes, i + 1, "?>", true);
        } else {
            const bool closing = rest.starts_with("</");
            const std::size_t nameStart = i + (closing ? 2 : 1);
            std::size_t nameEnd = nameStart;
            while (nameEnd < bytes.size() && bytes[nameEnd] != '>' && bytes[nameEnd] != '/' && !isSpace(bytes[nameEnd]))
                ++nameEnd;
            end = unitEnd(bytes, nameEnd, ">", true);
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view name = bytes.substr(nameStart, nameEnd - nameStart);
            if (closing) {
                if ((name == "array" || name == "dict") && depth > 0) --depth;
            } else {
                ++extent.values;
                // Counted as a container whatever follows the name: libplist
                // refuses a name it does not know, and more depth is never less safe.
                const bool container = name.starts_with("array") || name.starts_with("dict");
                const bool empty = bytes[end - 2] == '/';
                if (container) extent.depth = std::max(extent.depth, empty ? depth + 1 : ++depth);
            }
        }
        if (end == std::string_view::npos) return std::nullopt;
        i = bytes.find('<', end);
    }
    return extent;
}

std::optional<PropertyList::Extent> extentWithin(std::string_view bytes, std::uint64_t cap) {
    if (bytes.starts_with("bplist")) return BinaryWalk(bytes, cap).run();
    return xmlExtent(bytes);
}

}  // namespace

std::optional<PropertyList::Extent> PropertyList::extent(std::string_view bytes) {
    return extentWithin(bytes, saturated);
}

std::size_t PropertyList::valueCountBound(std::string_view bytes) {
    if (const auto e = extent(bytes)) return static_cast<std::size_t>(std::min<std::uint64_t>(e->values, SIZE_MAX));
    // The trailer's last 32 bytes hold the object count at 8 to 15, big-endian.
    if (!bytes.starts_with("bplist") || bytes.size() < 40) return 0;
    const auto count = bigEndian(bytes, bytes.size() - 24, 8);
    return static_cast<std::size_t>(std::min<std::uint64_t>(count.value_or(0), SIZE_MAX));
}

PropertyList PropertyList::parse(std::string_view bytes, const PropertyListLimits& limits) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw PropertyListTooLargeError("The property list is too large.");
    const bool binary = bytes.starts_with("bplist");
    // An XML list must be UTF-8 as a whole, as the platform's parser demands.
    if (!binary && !text::isValidUTF8(bytes)) throw PropertyListError("The property list is not UTF-8.");
    const auto size = extentWithin(bytes, limits.values);
    if (!size) {
        // A binary list whose objects cannot be walked: refused, by the count its trailer claims first.
        if (binary && valueCountBound(bytes) > limits.values)
            throw PropertyListTooLargeError("The property list is too large.");
        throw PropertyListError("The data is not a property list.");
    }
    if (size->values > limits.values || size->textBytes > limits.textBytes)
        throw PropertyListTooLargeError("The property list is too large.");
    if (size->depth > limits.depth) throw PropertyListError("The property list nests too deeply.");
    plist_t root = nullptr;
    if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr) throw PropertyListError("The data is not a property list.");
    return PropertyList(root);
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
