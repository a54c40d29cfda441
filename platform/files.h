#pragma once
// Files: atomic replacement, the program's folders, read-only mapped files.

#include <chrono>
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
// file untouched on failure. Temporaries of `path` that a killed writer left
// behind (its process is gone, or a day has passed) are removed after a write.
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

// Whole file into memory; throws FileError. For the program's own files: a
// file from outside goes through readRegularFile.
std::string readFile(const std::filesystem::path& path);
std::optional<std::string> readFileIfPresent(const std::filesystem::path& path);

// A file past a reader's byte limit.
class FileTooLargeError : public FileError {
public:
    using FileError::FileError;
};

// A pipe, a device, a socket or a folder where a regular file was expected.
class NotRegularFileError : public FileError {
public:
    using FileError::FileError;
};

// The bytes of a regular file (a link to one is followed) of at most
// `maximumBytes`, for files from outside. Opened without blocking and looked at
// before a byte is read, so a pipe, a device or a folder fails at once
// (NotRegularFileError) and a file past the limit is never read (FileTooLargeError).
// Copied into memory, never mapped: the file may shrink or change meanwhile.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maximumBytes);
// None when nothing is at the path.
std::optional<std::string> readRegularFileIfPresent(const std::filesystem::path& path, std::size_t maximumBytes);
// At most `limit` bytes from the start of a regular file, and whether it holds
// more; none when it is no regular file or cannot be read.
struct FilePrefix {
    std::string bytes;
    bool truncated = false;
};
std::optional<FilePrefix> readRegularFilePrefix(const std::filesystem::path& path, std::size_t limit);

// Moves a damaged file out of the way, to its path + ".damaged-" + the time
// (yyyy-MM-ddTHHmmss in UTC, "-2" and on when that name is taken), so that it is
// kept for a look but never read again. Returns the new path; throws FileError.
std::filesystem::path setAside(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

// An exclusive lock (flock) on a lock file while it lives, for a read, a change
// and an atomicWrite of a file several processes share; none when the lock
// file cannot be made (the change is then made unlocked).
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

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
    // How the file's pages will be read. `random`: lookups that jump across the
    // file; the kernel reads only the pages a lookup touches, not the pages
    // around them, so what stays resident follows the lookups.
    enum class Access { sequential, random };
    // Throws FileError when the file cannot be opened or read.
    static MappedFile open(const std::filesystem::path& path, Access access = Access::sequential);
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
