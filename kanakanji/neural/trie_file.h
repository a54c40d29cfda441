#pragma once
// Reading the marisa tries of the token n-gram models. libmarisa trusts the
// structure of a trie file: one changed byte in it can make a lookup read far
// out of bounds. So libmarisa reads a file only in the helper ravo-file-check,
// which lists its keys to this process; the trie used here is built afresh from
// those keys and never sees the file.

#include <marisa.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kanakanji {

class TrieFileError : public std::runtime_error {
public:
    // `damaged`: the file is there but is no trie libmarisa can list.
    TrieFileError(const std::string& what, bool damaged) : std::runtime_error(what), damaged_(damaged) {}
    bool damaged() const { return damaged_; }

private:
    bool damaged_;
};

namespace trie_file {

// The largest trie file read.
inline constexpr std::size_t maximumFileBytes = std::size_t{1} << 30;

// Every key of the trie file, in the trie's order. Throws TrieFileError for a
// missing or unreadable file or no helper to read it with (not damaged), and
// for a file that is no marisa trie or that libmarisa fails or crashes on
// (damaged).
std::vector<std::string> keys(const std::filesystem::path& path);

// A trie of the file's keys, built here.
std::shared_ptr<marisa::Trie> load(const std::filesystem::path& path);

}  // namespace trie_file
}  // namespace kanakanji
