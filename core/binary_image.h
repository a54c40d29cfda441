#pragma once
// The whole image of one of the program's binary data files, kept in memory
// (memory-mapped when read from a file), with little-endian readers. Copies
// share the one immutable image.

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/files.h"

namespace ravo {

// A binary data file that does not add up.
enum class BinaryFormatErrorCode { invalidFormat };
class BinaryFormatError : public std::runtime_error {
public:
    explicit BinaryFormatError(BinaryFormatErrorCode code, const std::string& what)
        : std::runtime_error(what), code_(code) {}
    BinaryFormatErrorCode code() const { return code_; }

private:
    BinaryFormatErrorCode code_;
};

class BinaryImage {
public:
    explicit BinaryImage(std::string bytes) : storage_(std::make_shared<const Storage>(std::move(bytes))) {}
    explicit BinaryImage(platform::MappedFile file)
        : storage_(std::make_shared<const Storage>(std::move(file))) {}
    // Throws platform::FileError.
    static BinaryImage read(const std::filesystem::path& path) {
        return BinaryImage(platform::MappedFile::open(path, platform::MappedFile::Access::random));
    }

    std::string_view bytes() const {
        if (const auto* s = std::get_if<std::string>(storage_.get())) return *s;
        return std::get<platform::MappedFile>(*storage_).bytes();
    }
    std::uint64_t size() const { return bytes().size(); }

    // Readers take offsets the caller has checked against size().
    std::uint32_t u32(std::uint64_t offset) const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes().data() + offset);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::uint64_t u64(std::uint64_t offset) const { return u32(offset) | std::uint64_t(u32(offset + 4)) << 32; }
    float f32(std::uint64_t offset) const { return std::bit_cast<float>(u32(offset)); }
    std::string_view range(std::uint64_t offset, std::uint64_t length) const { return bytes().substr(offset, length); }

private:
    using Storage = std::variant<std::string, platform::MappedFile>;
    std::shared_ptr<const Storage> storage_;
};

// Little-endian writers for the encoders.
inline void appendU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void appendU64(std::string& out, std::uint64_t v) {
    appendU32(out, static_cast<std::uint32_t>(v));
    appendU32(out, static_cast<std::uint32_t>(v >> 32));
}
inline void appendF32(std::string& out, float v) { appendU32(out, std::bit_cast<std::uint32_t>(v)); }

}  // namespace ravo
