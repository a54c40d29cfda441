/*
 * Fetches one file into a hidden partial file, verifies it and renames it to its destination.
 * Downloader::fetch makes up to two attempts, the second at the fallback address. In each, the
 * session passes the response to a PartialFile, which checks status and size, writes the bytes and
 * feeds the progress count; the finished file is then read back for its digest. Failures travel as
 * exceptions through fetch, which removes the partial file on the way out.
 */
#include "downloads/downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/digest.h"
#include "platform/files.h"

namespace ravo {
namespace fs = std::filesystem;

void DownloadProgress::wrote(std::int64_t written, std::int64_t total) {
    // The announced length wins over the expected size. With neither there is nothing to measure
    // against, and no progress is reported.
    const std::int64_t whole = total > 0 ? total : expected_;
    if (whole <= 0) return;
    const double fraction = std::min(static_cast<double>(written) / static_cast<double>(whole), 1.0);
    // Cuts off the fraction: 1999 of 2000 bytes is 99.95 and counts as 99, so 100 is not reported
    // before the last byte.
    const int percent = static_cast<int>(100.0 * fraction);
    {
        // The lock covers the comparison only. The callback runs after it is released, so it may
        // take its time or come back here without a deadlock.
        std::lock_guard lock(mutex_);
        if (percent <= reported_) return;
        reported_ = percent;
    }
    if (report_) report_(fraction);
}

namespace {

// Owns one descriptor and closes it when it goes out of scope. It cannot be copied, as two owners
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting a failed close (a late write error).
    bool close() {
        // Cleared before closing, so the destructor does not close the number again, which may by
        // then belong to another file.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Call it directly after the failed system call: the message is made from errno, which a later
// call may change.
[[noreturn]] void throwFileError(const fs::path& path, const char* action) {
    throw platform::FileError(path, std::string(action) + ": " + std::strerror(errno));
}

void removeQuietly(const fs::path& path) {
    // With an error code the removal does not throw, so cleaning up cannot replace the error that
    // is being handled.
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Writes the final response into the partial file, stopping past the size cap.
class PartialFile final : public ResponseBody {
public:
    PartialFile(const fs::path& path, std::int64_t size, DownloadProgress& progress)
        : path_(path), size_(size), progress_(progress),
          fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_.get() < 0) throwFileError(path, "Could not create the download file");
    }

    void begin(int status, std::int64_t expectedLength) override {
        // Thrown before any byte is written, so the body of an error page does not end up in the
        // file.
        if (status < 200 || status > 299) throw DownloadError::server(status);
        // A longer file cannot have the expected digest.
        if (size_ > 0 && expectedLength > size_) throw DownloadError::checksumMismatch();
        total_ = expectedLength;
    }

    void write(std::string_view bytes) override {
        // Counted before writing, so bytes past the cap do not reach the disk. With a size of 10
        // and 8 bytes written, a block of 3 makes 11 and stops the transfer. A size of 0 means no
        // cap.
        written_ += static_cast<std::int64_t>(bytes.size());
        if (size_ > 0 && written_ > size_) throw DownloadError::checksumMismatch();
        while (!bytes.empty()) {
            // May take fewer bytes than offered, so the loop goes on with the rest. EINTR means a
            // signal came before anything was written, and the same bytes are tried again.
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throwFileError(path_, "Could not write the download file");
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        progress_.wrote(written_, total_);
    }

    void finish() {
        // The data is put on disk before the file gets its final name. EINVAL says that the file
        // does not support syncing, which is let pass.
        if (::fdatasync(fd_.get()) != 0 && errno != EINVAL) throwFileError(path_, "Could not write the download file");
        if (!fd_.close()) throwFileError(path_, "Could not write the download file");
    }

private:
    fs::path path_;
    std::int64_t size_;
    DownloadProgress& progress_;
    FileDescriptor fd_;
    std::int64_t total_ = -1;
    std::int64_t written_ = 0;
};

void attempt(const Download& download, const std::string& source, const fs::path& partial, const URLSession& session,
             const std::function<void(double)>& progress, const platform::CancellationToken& cancellation) {
    DownloadProgress reporter(download.size, progress);  // a fresh percentage count per attempt
    {
        PartialFile file(partial, download.size, reporter);
        session.get(source, {}, file, &cancellation);
        // Syncs and closes the file, so late write errors surface before the digest is read back.
        file.finish();
    }
    if (Downloader::sha256(partial) != download.sha256) throw DownloadError::checksumMismatch();
}

}  // namespace

void Downloader::fetch(const Download& download, const fs::path& destination, const URLSession& session,
                       const std::function<void(double)>& progress, const platform::CancellationToken& cancellation) {
    const fs::path folder = destination.parent_path();
    fs::create_directories(folder.empty() ? fs::path(".") : folder);
    if (session.availableCapacity) {
        // Skipped when the capacity is unknown. A capacity equal to the size is enough.
        if (const auto capacity = session.availableCapacity(folder.empty() ? fs::path(".") : folder);
            capacity && *capacity < download.size)
            throw DownloadError::notEnoughSpace();
    }
    // "a.bin" becomes ".a.bin.partial" in the same folder, which keeps the rename within one file
    // system. Two fetches to one destination would share this name, so they must not run at the
    // same time.
    std::string hidden(".");
    hidden.append(destination.filename().string()).append(".partial");
    const fs::path partial = folder / hidden;
    removeQuietly(partial);

    try {
        try {
            attempt(download, download.url, partial, session, progress, cancellation);
        } catch (...) {
            const auto error = std::current_exception();
            removeQuietly(partial);
            // Throws the first error again when there is no fallback or the caller cancelled. If
            // the fallback fails as well, its error is the one the caller sees.
            if (!download.fallback || isCancellation(error)) throw;
            attempt(download, *download.fallback, partial, session, progress, cancellation);
        }
        // The last look before the destination changes: the caller may have cancelled while the
        // digest was being computed.
        if (cancellation.isCancelled()) throw CancellationError();
        // rename() replaces an existing destination atomically.
        fs::rename(partial, destination);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
    removeQuietly(partial);
}

std::string Downloader::sha256(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError(file, "Could not open the file");
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    platform::Sha256 digest;
    std::vector<unsigned char> buffer(chunkSize);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileError(file, "Could not read the file");
        }
        // Zero marks the end of the file. An empty file gets the digest of no bytes, not an error.
        if (n == 0) break;
        digest.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return digest.hexDigest();
}

}  // namespace ravo
