#pragma once
// One downloadable file and the errors of fetching, listing and unpacking it.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravo {

struct Download {
    std::string url;
    // Tried once when the first attempt failed for a reason other than cancellation.
    std::optional<std::string> fallback;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    // Bytes: the free-space check, the progress total when the server sends none,
    // and the most the download may grow to.
    std::int64_t size = 0;

    Download() = default;
    // Lower-cases the digest.
    Download(std::string url, std::optional<std::string> fallback, std::string sha256, std::int64_t size);

    bool operator==(const Download&) const = default;
};

// Exactly 64 lower-case hexadecimal digits: the only digest text that may name a file.
bool isSHA256Hex(std::string_view text);

class DownloadError : public std::runtime_error {
public:
    enum class Case { server, checksumMismatch, extractionFailed, notEnoughSpace };

    static DownloadError server(int status) { return DownloadError(Case::server, status); }
    static DownloadError checksumMismatch() { return DownloadError(Case::checksumMismatch, 0); }
    static DownloadError extractionFailed() { return DownloadError(Case::extractionFailed, 0); }
    static DownloadError notEnoughSpace() { return DownloadError(Case::notEnoughSpace, 0); }

    Case kind() const { return case_; }
    // The HTTP status of `server`, 0 otherwise.
    int status() const { return status_; }
    bool operator==(const DownloadError& other) const {
        return case_ == other.case_ && status_ == other.status_;
    }

private:
    DownloadError(Case c, int status);
    Case case_;
    int status_;
};

// The transfer itself failed: no connection, a refused address, a broken body.
class NetworkError : public std::runtime_error {
public:
    // `code` is libcurl's result code.
    NetworkError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The work was cancelled by its caller.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// Whether `error` is a cancellation rather than a failure (no fallback, no failure state).
bool isCancellation(const std::exception_ptr& error);

}  // namespace ravo
