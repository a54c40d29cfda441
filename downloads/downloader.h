#pragma once
// Fetching one Download: free-space check, a hidden partial file beside the
// destination, a fallback address, progress, a size cap and SHA-256 verification.
// On success the destination holds the verified file; on failure no partial file
// is left and an earlier file at the destination is unchanged.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "downloads/download.h"
#include "downloads/url_session.h"
#include "platform/main_loop.h"

namespace ravo {

// The progress of one attempt: a fraction reported only when it reaches a new
// whole percent, so at most 101 reports, never going backwards.
class DownloadProgress {
public:
    DownloadProgress(std::int64_t expected, std::function<void(double)> report)
        : expected_(expected), report_(std::move(report)) {}

    // `total` is the server's announced length, 0 or less when it sent none.
    void wrote(std::int64_t written, std::int64_t total);

private:
    std::int64_t expected_;
    std::function<void(double)> report_;
    std::mutex mutex_;
    int reported_ = -1;
};

struct Downloader {
    // `progress` runs on the fetching thread; callers that keep their state on a
    // main loop post from it. Throws DownloadError, NetworkError, CancellationError
    // or platform::FileError / std::filesystem::filesystem_error.
    static void fetch(const Download& download, const std::filesystem::path& destination, const URLSession& session,
                      const std::function<void(double)>& progress, const platform::CancellationToken& cancellation);

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read 1 MiB at a time.
    // Throws platform::FileError.
    static std::string sha256(const std::filesystem::path& file);

    static constexpr std::size_t chunkSize = 1 << 20;
};

}  // namespace ravo
