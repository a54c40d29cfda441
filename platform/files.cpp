/*
 * Replaces, reads, locks and maps files, and decides which folders hold data, configuration and
 * cache. A write fills a temporary beside its target and renames it over the target, so a reader
 * finds either the old content or the new. Temporaries in progress are registered for the whole
 * process, because each successful write then sweeps leftovers of the same target and must spare
 * those still being filled. Size-limited reads share one way of opening and one reading loop.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#ifndef RAVO_DEFAULT_RESOURCE_DIR
// A relative path, so it depends on the working directory; it serves when the build defines no
// other.
#define RAVO_DEFAULT_RESOURCE_DIR "resources"
#endif

namespace platform {
namespace fs = std::filesystem;

namespace {
// Reads errno as it is now, so callers take the text before any close or unlink that could change
// it.
std::string errnoText() { return std::strerror(errno); }

constexpr std::string_view temporaryMark = ".tmp-";

// Process id and random number form the name that temporaryWriter takes apart again, so the two
// must change together. One generator per thread needs no lock.
std::string temporarySuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return std::string(temporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000);
}

// The temporaries this process is writing now, which a cleanup must leave.
struct Writing {
    std::mutex lock;
    // A multiset, so a path registered twice stays protected until both registrations are gone.
    std::multiset<std::string> paths;
};
Writing& writing() {
    static Writing w;
    return w;
}

// Registers a path for as long as the object lives. It is made before the file is created and
// outlives the rename, so another thread's sweep never meets the file unregistered.
class WritingTemporary {
public:
    explicit WritingTemporary(std::string path) : path_(std::move(path)) {
        std::lock_guard guard(writing().lock);
        writing().paths.insert(path_);
    }
    ~WritingTemporary() {
        std::lock_guard guard(writing().lock);
        // Erasing by iterator removes one registration; erasing by value would remove every equal
        // one.
        if (const auto found = writing().paths.find(path_); found != writing().paths.end()) writing().paths.erase(found);
    }
    WritingTemporary(const WritingTemporary&) = delete;
    WritingTemporary& operator=(const WritingTemporary&) = delete;

private:
    std::string path_;
};

// The writer's process of a temporary of `name` ("name.tmp-<pid>-<n>" or
// ".name.tmp-<pid>-<n>.tmp"), or none when `entry` is no such temporary.
std::optional<pid_t> temporaryWriter(std::string_view entry, std::string_view name) {
    std::string_view rest;
    if (entry.starts_with(name) && entry.substr(name.size()).starts_with(temporaryMark)) {
        rest = entry.substr(name.size() + temporaryMark.size());
    } else if (entry.starts_with('.') && entry.substr(1).starts_with(name) &&
               entry.substr(1 + name.size()).starts_with(temporaryMark) && entry.ends_with(".tmp")) {
        rest = entry.substr(1 + name.size() + temporaryMark.size());
        rest.remove_suffix(4);
    } else {
        return std::nullopt;
    }
    const std::size_t dash = rest.find('-');
    // For the name "a.json" the entry "a.json.tmp-123-45" leaves "123-45", with the dash at 3.
    // Both numbers must be present, and at most nine digits of process id keep the conversion
    // below within range.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return std::nullopt;
    // Only the first dash is excused, so a second one or a letter rejects the entry and leaves an
    // unrelated file alone.
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// Removes the temporaries of `path` that no writer will finish: its process is
// gone (or it is this one and not writing it), or it was begun a day ago.
void removeStaleTemporaries(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return;
    const auto dayAgo = std::chrono::system_clock::now() - std::chrono::hours(24);
    for (const fs::directory_entry& entry : entries) {
        const std::string entryName = entry.path().filename().string();
        const auto writer = temporaryWriter(entryName, name);
        if (!writer) continue;
        bool stale = false;
        // Asking whether this process is alive would tell nothing, so its own temporaries are
        // judged by the registry.
        if (*writer == ::getpid()) {
            std::lock_guard guard(writing().lock);
            stale = writing().paths.count(entry.path().string()) == 0;
        } else {
            // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH means it
            // is gone; a refusal for lack of permission means it is there, and its file stays.
            stale = *writer <= 0 || (::kill(*writer, 0) != 0 && errno == ESRCH);
        }
        struct stat info {};
        // The age catches temporaries whose process id has since passed to another running
        // process.
        if (!stale && ::lstat(entry.path().c_str(), &info) == 0)
            stale = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) < dayAgo;
        if (stale) ::unlink(entry.path().c_str());
    }
}
}  // namespace

FileLock::FileLock(const fs::path& path) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    // Close-on-exec matters for the lock: flock belongs to the open file, so a program started
    // with an inherited descriptor would keep it locked after this object closes its own.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Waits until the other holder lets go; a signal that interrupts the wait starts it again.
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// Both forms lie in the target's own folder, which keeps the later rename within one file system
// in the usual case.
fs::path temporaryPath(const fs::path& path, bool hidden) {
    if (!hidden) return path.string() + temporarySuffix();
    return path.parent_path() / ("." + path.filename().string() + temporarySuffix() + ".tmp");
}

void atomicWrite(const fs::path& path, std::string_view bytes) { atomicWriteWith(path, bytes, {}); }

void atomicWriteWith(const fs::path& path, std::string_view bytes, AtomicWriteOptions options) {
    std::error_code ec;
    if (options.createFolders && path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw FileError(path.parent_path(), "Cannot create folder (" + ec.message() + ")");
    }
    const fs::path temporary = temporaryPath(path, options.hiddenTemporary);
    const WritingTemporary inFlight(temporary.string());
    // O_EXCL makes a name already taken an error instead of a write into somebody else's
    // temporary.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(temporary, "Cannot create file (" + errnoText() + ")");
    std::size_t written = 0;
    // A single write may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string reason = errnoText();
            ::close(fd);
            ::unlink(temporary.c_str());
            throw FileError(path, "Cannot write file (" + reason + ")");
        }
        written += static_cast<std::size_t>(n);
    }
    // The bytes go to disk before the rename; otherwise a crash could leave the new name on a file
    // whose content never arrived.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        throw FileError(path, "Cannot write file (" + reason + ")");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        throw FileError(path, "Cannot replace file (" + reason + ")");
    }
    // Reached only after a successful replacement, while this write's own temporary is still
    // registered.
    removeStaleTemporaries(path);
}

void replaceFile(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec) throw FileError(destination.parent_path(), "Cannot create folder (" + ec.message() + ")");
    }
    if (::rename(source.c_str(), destination.c_str()) == 0) return;
    // Only a move between file systems goes on to the copy; any other failure ends here with the
    // source untouched.
    if (errno != EXDEV) throw FileError(destination, "Cannot replace file (" + errnoText() + ")");
    // Another file system: a copy beside the destination, then the rename.
    const fs::path temporary = destination.string() + temporarySuffix();
    const WritingTemporary inFlight(temporary.string());
    fs::copy_file(source, temporary, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw FileError(destination, "Cannot copy file (" + ec.message() + ")");
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        throw FileError(destination, "Cannot replace file (" + reason + ")");
    }
    // The source goes last, once the destination is complete. Failing to remove it is ignored,
    // since the replacement has already happened.
    fs::remove(source, ec);
    removeStaleTemporaries(destination);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, "Cannot open file");
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(path, "Cannot read file");
    return out;
}

std::optional<std::string> readFileIfPresent(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    return readFile(path);
}

namespace {

// A regular file opened for reading without blocking; -1 with errno set, or
// EINVAL for anything but a regular file.
int openRegular(const fs::path& path, struct stat& info) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Examining the open descriptor rather than the path ties the answer to the very file that
    // will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Up to `limit` bytes into `out`; false on a read error.
bool readUpTo(int fd, std::string& out, std::size_t limit) {
    std::size_t got = 0;
    // Starts with the room the caller reserved, so a file of known size is normally read without
    // growing the string. From there the size doubles, capped at the limit.
    out.resize(std::min<std::size_t>(limit, out.capacity() > 0 ? out.capacity() : 1 << 16));
    while (got < limit) {
        if (got == out.size()) out.resize(std::min(limit, out.size() * 2));
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

std::string readRegularFile(const fs::path& path, std::size_t maximumBytes) {
    struct stat info {};
    const int fd = openRegular(path, info);
    if (fd < 0) {
        // ENXIO: a socket, or a device without its driver.
        if (errno == EINVAL || errno == ENXIO) throw NotRegularFileError(path, "Not a regular file");
        throw FileError(path, "Cannot open file (" + errnoText() + ")");
    }
    // Refuses by the reported size before reading anything; the check after reading covers a file
    // that grew in between.
    if (static_cast<std::uint64_t>(info.st_size) > maximumBytes) {
        ::close(fd);
        throw FileTooLargeError(path, "File too large");
    }
    std::string bytes;
    // The spare byte lets the read that finds the end of the file run without enlarging the
    // string: 100 bytes fill 100 of at least 101.
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    // One byte past the limit tells a file that grew meanwhile.
    const std::size_t limit = maximumBytes == SIZE_MAX ? maximumBytes : maximumBytes + 1;
    const bool read = readUpTo(fd, bytes, limit);
    const std::string reason = read ? "" : errnoText();
    ::close(fd);
    if (!read) throw FileError(path, "Cannot read file (" + reason + ")");
    if (bytes.size() > maximumBytes) throw FileTooLargeError(path, "File too large");
    return bytes;
}

std::optional<std::string> readRegularFileIfPresent(const fs::path& path, std::size_t maximumBytes) {
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link counts as present and the read reports
    // an error instead of an empty result.
    if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
    return readRegularFile(path, maximumBytes);
}

std::optional<FilePrefix> readRegularFilePrefix(const fs::path& path, std::size_t limit) {
    struct stat info {};
    const int fd = openRegular(path, info);
    if (fd < 0) return std::nullopt;
    FilePrefix prefix;
    prefix.bytes.reserve(std::min<std::size_t>(limit, static_cast<std::size_t>(info.st_size)) + 1);
    // One byte more than asked shows whether anything follows. With a limit of 4, a file of 5
    // bytes is cut to 4 and marked truncated, and one of exactly 4 is not.
    const bool read = readUpTo(fd, prefix.bytes, limit == SIZE_MAX ? limit : limit + 1);
    ::close(fd);
    if (!read) return std::nullopt;
    prefix.truncated = prefix.bytes.size() > limit;
    if (prefix.truncated) prefix.bytes.resize(limit);
    return prefix;
}

fs::path setAside(const fs::path& path, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%S", &utc);
    const std::string base = path.string() + ".damaged-" + stamp;
    for (int attempt = 1;; ++attempt) {
        // The first try uses the bare time stamp, later ones add "-2", "-3" and so on for files
        // set aside within the same second.
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // RENAME_NOREPLACE checks and renames in one step, so an earlier damaged copy is never
        // overwritten, even with two processes at work.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST || attempt > 1000) throw FileError(path, "Cannot set the damaged file aside (" + errnoText() + ")");
    }
}

fs::path Locations::defaultResources() {
    if (const char* r = std::getenv("RAVO_RESOURCES"); r != nullptr && *r != '\0') return r;
    return RAVO_DEFAULT_RESOURCE_DIR;
}

Locations Locations::standard() {
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v != nullptr ? v : "";
    };
    // RAVO_HOME takes precedence over everything below. Otherwise each folder follows its XDG
    // variable, or the fallback under HOME when that is unset or empty: HOME=/home/u alone puts
    // the configuration in /home/u/.config/Ravo.
    if (const std::string home = env("RAVO_HOME"); !home.empty()) return under(home);
    const fs::path userHome = env("HOME").empty() ? fs::path("/tmp") : fs::path(env("HOME"));
    auto xdg = [&](const char* name, const char* fallback) {
        const std::string v = env(name);
        return (v.empty() ? userHome / fallback : fs::path(v)) / "Ravo";
    };
    return Locations{xdg("XDG_DATA_HOME", ".local/share"), xdg("XDG_CONFIG_HOME", ".config"),
                     xdg("XDG_CACHE_HOME", ".cache"), defaultResources()};
}

Locations Locations::under(const fs::path& root, fs::path resources) {
    return Locations{root / "data", root / "config", root / "cache", std::move(resources)};
}

MappedFile MappedFile::open(const fs::path& path, Access access) {
    MappedFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, "Cannot open file (" + errnoText() + ")");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError(path, "Not a readable file");
    }
    file.size_ = static_cast<std::size_t>(info.st_size);
    // A mapping of length zero is an error, so an empty file skips it and takes the buffer below.
    if (file.size_ > 0) {
        void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            file.data_ = static_cast<const std::uint8_t*>(p);
            file.mapped_ = true;
            // Only advice: a kernel that ignores it still reads the file right.
            if (access == Access::random) ::madvise(p, file.size_, MADV_RANDOM);
        }
    }
    ::close(fd);
    // Also serves when mapping failed. The size is taken again from the bytes actually read, as
    // the file may have changed since fstat.
    if (!file.mapped_) {
        std::string bytes = readFile(path);
        file.buffer_.assign(bytes.begin(), bytes.end());
        file.size_ = file.buffer_.size();
        file.data_ = file.buffer_.data();
    }
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    release();
    mapped_ = other.mapped_;
    size_ = other.size_;
    buffer_ = std::move(other.buffer_);
    // A mapping keeps its address when it changes owner, while buffered bytes are addressed
    // through this object's own buffer.
    data_ = mapped_ ? other.data_ : buffer_.data();
    // The source must forget the mapping, or its destructor would unmap memory that this object
    // now uses.
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = false;
    return *this;
}

MappedFile::~MappedFile() { release(); }

// Unmapping needs the old address and size, so the fields are cleared afterwards; cleared, they
// make a second call do nothing.
void MappedFile::release() {
    if (mapped_ && data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    buffer_.clear();
}

}  // namespace platform
