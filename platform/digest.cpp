#include "platform/digest.h"

#include <glib.h>

#include <stdexcept>

namespace platform {

// GLib's checksums: GLib is in every process of the program already, where
// OpenSSL's first digest would map libcrypto and set up its providers, some
// 3 MB that stay resident.
struct Sha256::Context {
    GChecksum* handle = g_checksum_new(G_CHECKSUM_SHA256);
    ~Context() {
        if (handle) g_checksum_free(handle);
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->handle) throw std::runtime_error("SHA-256 is not available.");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // GLib takes lengths as gssize: feed what exceeds it in pieces.
    const auto* bytes = static_cast<const guchar*>(data);
    constexpr std::size_t piece = std::size_t{1} << 30;
    while (size > 0) {
        const std::size_t n = size < piece ? size : piece;
        g_checksum_update(context_->handle, bytes, static_cast<gssize>(n));
        bytes += n;
        size -= n;
    }
}

std::string Sha256::hexDigest() { return g_checksum_get_string(context_->handle); }

std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hexDigest();
}

}  // namespace platform
