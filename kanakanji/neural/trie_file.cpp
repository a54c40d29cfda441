/*
 * Turns a trie file into a list of keys and, on request, into a new in-memory trie. keys() checks
 * the file's size, runs the helper and parses the listing it prints; load() builds from that
 * result. Failures carry a flag telling a damaged file from one that merely could not be read.
 */
#include "kanakanji/neural/trie_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "kanakanji/neural/file_check_program.h"
#include "platform/helper_process.h"

namespace kanakanji::trie_file {

namespace {

// Listing even a large trie takes seconds.
constexpr auto listingTime = std::chrono::minutes(5);
// The helper's statuses for a file it cannot read and for one that is no trie.
constexpr int unreadable = 10;

}  // namespace

std::vector<std::string> keys(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw TrieFileError("no trie: " + path.string(), false);
    // Checked before the helper starts; the limit also keeps the multiplication by 64 below far
    // from overflowing a 64-bit size.
    if (static_cast<std::uint64_t>(info.st_size) > maximumFileBytes) throw TrieFileError("too large: " + path.string(), true);
    const auto helper = fileCheckProgram();
    if (!helper) throw TrieFileError("no ravo-file-check to read " + path.string() + " with", false);
    // The keys take a few times the file's bytes at most.
    const std::size_t maximumOutput = static_cast<std::size_t>(info.st_size) * 64 + (1 << 20);
    const auto result = platform::runHelper(*helper, {"trie", path.string()}, listingTime, maximumOutput);
    using Outcome = platform::HelperResult::Outcome;
    // An unknown outcome says nothing about the file itself, so it is not reported as damaged.
    if (result.outcome == Outcome::unknown)
        throw TrieFileError("could not read " + path.string() + ": " + result.reason, false);
    if (result.outcome == Outcome::failed) {
        if (result.status == unreadable) throw TrieFileError("could not read " + path.string(), false);
        throw TrieFileError("a damaged trie: " + path.string() + ": libmarisa " + result.reason, true);
    }
    std::vector<std::string> out;
    const std::string& listing = result.output;
    // The listing is a run of records, each a four-byte length in host byte order and then that
    // many bytes: "ab" takes six. An empty listing gives no keys.
    for (std::size_t at = 0; at < listing.size();) {
        std::uint32_t length = 0;
        if (listing.size() - at < sizeof length) throw TrieFileError("a damaged trie: " + path.string(), true);
        std::memcpy(&length, listing.data() + at, sizeof length);
        at += sizeof length;
        // Comparing with the bytes left, rather than adding length to at, cannot wrap around, and
        // at never passes the end.
        if (listing.size() - at < length) throw TrieFileError("a damaged trie: " + path.string(), true);
        out.emplace_back(listing.data() + at, length);
        at += length;
    }
    return out;
}

std::shared_ptr<marisa::Trie> load(const std::filesystem::path& path) {
    const std::vector<std::string> listed = keys(path);
    marisa::Keyset keyset;
    // The length is passed explicitly, so a key containing a zero byte is kept whole.
    for (const auto& key : listed) keyset.push_back(key.data(), key.size());
    auto trie = std::make_shared<marisa::Trie>();
    try {
        trie->build(keyset);
    } catch (const marisa::Exception& error) {
        throw TrieFileError("could not rebuild " + path.string() + ": " + error.what(), true);
    }
    return trie;
}

}  // namespace kanakanji::trie_file
