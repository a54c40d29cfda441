/*
 * Compares one-call and incremental SHA-256 results with the same expected strings, then searches
 * the process's own memory map for the OpenSSL library once the hashing is done.
 */
#include "platform/digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

// Known digests, whole and fed in pieces; no digest maps OpenSSL into the
// process (the engine makes one at every start).
TEST(Sha256, KnownDigestsWholeAndInPiecesWithoutOpenSsl) {
    struct Case {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
        Sha256 pieces;
        // 4093 is not a multiple of SHA-256's 64-byte block, so pieces end inside blocks: a
        // million bytes become 244 full pieces and one of 1308. The empty input skips the loop and
        // is digested with no update at all.
        for (std::size_t at = 0; at < c.bytes.size(); at += 4093) pieces.update(std::string_view(c.bytes).substr(at, 4093));
        EXPECT_EQ(pieces.hexDigest(), c.digest) << c.bytes.size() << " bytes in pieces";
    }
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    EXPECT_EQ(all.str().find("libcrypto"), std::string::npos);
}

}  // namespace
}  // namespace platform
