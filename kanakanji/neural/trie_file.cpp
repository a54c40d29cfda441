#include "kanakanji/neural/trie_file.h"

#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "platform/isolated_call.h"

namespace kanakanji::trie_file {

namespace {

// What every marisa trie file begins with, its terminating zero included.
constexpr std::string_view header{"We love Marisa.", 16};
// Listing even a large trie takes seconds.
constexpr auto listingTime = std::chrono::minutes(5);

// In the child: the keys as a four-byte length and the bytes, one after another.
int listKeys(const std::string& bytes, int output) {
    marisa::Trie trie;
    trie.map(bytes.data(), bytes.size());
    marisa::Agent agent;
    agent.set_query("", 0);
    std::string buffer;
    while (trie.predictive_search(agent)) {
        const auto length = static_cast<std::uint32_t>(agent.key().length());
        buffer.append(reinterpret_cast<const char*>(&length), sizeof length);
        buffer.append(agent.key().ptr(), length);
        if (buffer.size() >= (1 << 16)) {
            if (!platform::writeAll(output, buffer.data(), buffer.size())) return 2;
            buffer.clear();
        }
    }
    return platform::writeAll(output, buffer.data(), buffer.size()) ? 0 : 2;
}

}  // namespace

std::vector<std::string> keys(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = platform::readRegularFile(path, maximumFileBytes);
    } catch (const platform::FileTooLargeError& error) {
        throw TrieFileError(error.what(), true);
    } catch (const platform::FileError& error) {
        throw TrieFileError(error.what(), false);
    }
    // The cheap shape checks: marisa's header and its 8-byte alignment.
    if (!bytes.starts_with(header) || bytes.size() % 8 != 0)
        throw TrieFileError("not a marisa trie: " + path.string(), true);
    // The keys take a few times the file's bytes at most.
    const std::size_t maximumOutput = bytes.size() * 64 + (1 << 20);
    const auto result = platform::runIsolated([&](int output) { return listKeys(bytes, output); }, listingTime,
                                              maximumOutput);
    if (result.outcome == platform::IsolatedResult::Outcome::timedOut)
        throw TrieFileError("could not read " + path.string() + ": " + result.reason, false);
    if (result.outcome != platform::IsolatedResult::Outcome::passed)
        throw TrieFileError("a damaged trie: " + path.string() + ": libmarisa " + result.reason, true);
    std::vector<std::string> out;
    const std::string& listing = result.output;
    for (std::size_t at = 0; at < listing.size();) {
        std::uint32_t length = 0;
        if (listing.size() - at < sizeof length) throw TrieFileError("a damaged trie: " + path.string(), true);
        std::memcpy(&length, listing.data() + at, sizeof length);
        at += sizeof length;
        if (listing.size() - at < length) throw TrieFileError("a damaged trie: " + path.string(), true);
        out.emplace_back(listing.data() + at, length);
        at += length;
    }
    return out;
}

std::shared_ptr<marisa::Trie> load(const std::filesystem::path& path) {
    const std::vector<std::string> listed = keys(path);
    marisa::Keyset keyset;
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
