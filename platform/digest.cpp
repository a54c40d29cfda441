#include "platform/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/lazy_library.h"

namespace platform {
namespace {
// libcrypto is opened at the first digest (a download's check): the engine
// hashes nothing while it serves keys.
struct Crypto {
    decltype(EVP_MD_CTX_new)* newContext = nullptr;
    decltype(EVP_MD_CTX_free)* freeContext = nullptr;
    decltype(EVP_sha256)* sha256 = nullptr;
    decltype(EVP_DigestInit_ex)* init = nullptr;
    decltype(EVP_DigestUpdate)* update = nullptr;
    decltype(EVP_DigestFinal_ex)* final = nullptr;

    bool complete() const { return newContext && freeContext && sha256 && init && update && final; }
};

const Crypto& crypto() {
    static const Crypto loaded = [] {
        static LazyLibrary library(RAVO_CRYPTO_SONAME);
        Crypto c;
        c.newContext = library.function<decltype(EVP_MD_CTX_new)>("EVP_MD_CTX_new");
        c.freeContext = library.function<decltype(EVP_MD_CTX_free)>("EVP_MD_CTX_free");
        c.sha256 = library.function<decltype(EVP_sha256)>("EVP_sha256");
        c.init = library.function<decltype(EVP_DigestInit_ex)>("EVP_DigestInit_ex");
        c.update = library.function<decltype(EVP_DigestUpdate)>("EVP_DigestUpdate");
        c.final = library.function<decltype(EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
        return c;
    }();
    return loaded;
}
}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* handle = nullptr;
    ~Context() {
        if (handle) crypto().freeContext(handle);
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    const Crypto& c = crypto();
    if (!c.complete()) throw std::runtime_error("SHA-256 is not available.");
    context_->handle = c.newContext();
    if (!context_->handle || c.init(context_->handle, c.sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available.");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) { crypto().update(context_->handle, data, size); }

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto().final(context_->handle, digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xf]);
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hexDigest();
}

}  // namespace platform
