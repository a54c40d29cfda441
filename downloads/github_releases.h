#pragma once
// The newest suitable asset of a GitHub repository's releases: published (no
// draft, no pre-release), with the wanted file name, a SHA-256 digest, and out
// for at least a minimum age.

#include <optional>
#include <string>
#include <string_view>

#include "downloads/download.h"
#include "downloads/url_session.h"
#include "platform/clock.h"

namespace ravo {

struct Release {
    std::string version;  // the release's tag name
    Download download;    // the asset: no fallback
    platform::TimePoint uploaded;

    bool operator==(const Release&) const = default;
};

struct GitHubReleases {
    // One request: "repos/<repository>/releases/tags/<tag>" with a tag, else the first
    // page of ten releases, below `apiRoot` (the REST API's address, ending in "/").
    // Throws NetworkError, CancellationError, DownloadError::server or DecodingError.
    static std::optional<Release> newest(std::string_view assetName, std::string_view repository,
                                         const std::optional<std::string>& tag,
                                         const std::optional<std::string>& versions, double minimumAge,
                                         platform::TimePoint now, const URLSession& session, std::string_view apiRoot,
                                         const platform::CancellationToken* cancellation = nullptr);

    // The parser behind it: `body` is a list of releases or one release; `versions`
    // is a regular expression the whole tag must match. Throws DecodingError.
    static std::optional<Release> newest(std::string_view assetName, std::string_view body,
                                         const std::optional<std::string>& versions, double minimumAge,
                                         platform::TimePoint now);

    // The most of a listing read into memory.
    static constexpr std::size_t maximumListingBytes = 16u << 20;
};

// "2025-01-31T12:00:00Z" or with fractional seconds or a "+hh:mm" offset; none
// otherwise, and for a time outside the years 1677 to 2262 that a time point holds.
std::optional<platform::TimePoint> parseISO8601(std::string_view text);

}  // namespace ravo
