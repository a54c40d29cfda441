/*
 * Supplies the small rules that downloading relies on: digests are brought to one spelling and
 * checked, errors get their message from their kind, and a cancellation is told apart from a
 * failure.
 */
#include "downloads/download.h"

#include <algorithm>

namespace ravo {

Download::Download(std::string url_, std::optional<std::string> fallback_, std::string sha256_, std::int64_t size_)
    : url(std::move(url_)), fallback(std::move(fallback_)), sha256(std::move(sha256_)), size(size_) {
    // Done by hand for ASCII, whatever the locale: "AB12" becomes "ab12". A computed digest can
    // then be compared as plain text. Whether it is a digest at all is for isSHA256Hex to say.
    std::transform(sha256.begin(), sha256.end(), sha256.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
}

bool isSHA256Hex(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {
std::string describe(DownloadError::Case c, int status) {
    switch (c) {
        case DownloadError::Case::server: return "The server answered with HTTP status " + std::to_string(status) + ".";
        case DownloadError::Case::checksumMismatch: return "The downloaded file is not the expected one.";
        case DownloadError::Case::extractionFailed: return "The archive could not be unpacked.";
        case DownloadError::Case::notEnoughSpace: return "There is not enough free space for the download.";
    }
    return "Download error.";
}
}  // namespace

DownloadError::DownloadError(Case c, int status) : std::runtime_error(describe(c, status)), case_(c), status_(status) {}

bool isCancellation(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so no error is answered first.
    if (!error) return false;
    try {
        // The type of a stored exception can be found only by throwing and catching it again.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace ravo
