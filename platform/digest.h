#pragma once
// SHA-256 digests (GLib underneath), written as 64 lower-case hexadecimal digits.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A digest fed in pieces, for files too large to hold.
class Sha256 {
public:
    Sha256();  // throws std::runtime_error when SHA-256 is not available
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // Ends the digest.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256Hex(std::string_view bytes);

}  // namespace platform
