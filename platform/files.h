#pragma once
// Files: atomic replacement, the program's folders, read-only mapped files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileError : public std::runtime_error {
public:
    FileError(std::filesystem::path path, const std::string& what)
        : std::runtime_error(what + ": " + path.string()), path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct AtomicWriteOptions {
    // Off, a missing folder fails the write instead of being made.
    bool createFolders = true;
    // The temporary is hidden and ends in ".tmp" (".name.tmp-<pid>-<n>.tmp"), so
    // programs listing a shared folder by name or extension never take it for
    // a finished file.
    bool hiddenTemporary = false;
};

// Writes `bytes` to a temporary beside `path`, flushes it and renames it into
// place, creating missing parent folders; throws FileError and leaves any old
// file untouched on failure.
void atomicWrite(const std::filesystem::path& path, std::string_view bytes);
void atomicWriteWith(const std::filesystem::path& path, std::string_view bytes, AtomicWriteOptions options);
// The name of the temporary atomicWrite uses for `path` (its random part varies).
std::filesystem::path temporaryPath(const std::filesystem::path& path, bool hidden);

// Moves a finished file (a download, a built table) to `destination` by a
// rename, copying it to a temporary beside the destination first when the two
// lie on different file systems. The file at the destination is never opened
// for writing: a reader that has it mapped keeps the old contents, where
// truncating it in place would kill that reader (SIGBUS). Throws FileError and
// leaves the destination as it was on failure.
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whole file into memory; throws FileError.
std::string readFile(const std::filesystem::path& path);
std::optional<std::string> readFileIfPresent(const std::filesystem::path& path);

// The folders the program reads and writes. Tests build their own.
struct Locations {
    std::filesystem::path applicationSupport;  // data the program writes
    std::filesystem::path configuration;       // user defaults
    std::filesystem::path caches;
    std::filesystem::path resources;  // data shipped with the program (read-only)

    // XDG folders ($XDG_DATA_HOME/Ravo, $XDG_CONFIG_HOME/Ravo, $XDG_CACHE_HOME/Ravo);
    // $RAVO_HOME puts all three under one folder; $RAVO_RESOURCES names the resources.
    static Locations standard();
    // Everything below one root, for tests.
    static Locations under(const std::filesystem::path& root,
                           std::filesystem::path resources = defaultResources());
    static std::filesystem::path defaultResources();
};

// A read-only view of a whole file: memory-mapped, or read into memory when
// mapping is not possible.
class MappedFile {
public:
    // Throws FileError when the file cannot be opened or read.
    static MappedFile open(const std::filesystem::path& path);
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool isMapped() const { return mapped_; }
    std::string_view bytes() const {
        return {reinterpret_cast<const char*>(data_), size_};
    }

private:
    void release();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace platform
