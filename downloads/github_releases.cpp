/*
 * Finds the most recently uploaded release asset of a given name in a GitHub release listing. One
 * overload of GitHubReleases::newest fetches the listing and passes the body to the other, which
 * chooses without touching the network. The JSON is first decoded into plain structs, and a field
 * that is missing or of the wrong type throws, so one malformed release fails the whole listing.
 * Releases and assets that are well-formed but unsuitable are passed over, and no match at all
 * gives an empty result.
 */
#include "downloads/github_releases.h"

#include <nlohmann/json.hpp>
#include <unicode/regex.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/enum_coding.h"
#include "platform/json.h"

namespace ravo {
namespace {

using nlohmann::json;
using platform::DecodingError;

struct APIAsset {
    std::string name;
    std::int64_t size = 0;
    // Empty when the listing has none. Such an asset still decodes but is passed over later, as
    // there would be nothing to verify the download against.
    std::optional<std::string> digest;
    platform::TimePoint updatedAt;
    std::string browserDownloadUrl;
};

struct APIRelease {
    std::string tagName;
    bool draft = false;
    bool prerelease = false;
    std::vector<APIAsset> assets;
};

// The reference points into the object, which has to outlive it. A key whose value is null counts
// as present; the callers refuse it by its type.
const json& field(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw DecodingError(std::string("missing \"") + key + "\"");
    return *found;
}

std::string text(const json& object, const char* key) {
    const json& value = field(object, key);
    if (!value.is_string()) throw DecodingError(std::string("\"") + key + "\" is not text");
    return value.get<std::string>();
}

bool boolean(const json& object, const char* key) {
    const json& value = field(object, key);
    if (!value.is_boolean()) throw DecodingError(std::string("\"") + key + "\" is not a Boolean");
    return value.get<bool>();
}

APIAsset decodeAsset(const json& object) {
    if (!object.is_object()) throw DecodingError("an asset is not an object");
    APIAsset asset;
    asset.name = text(object, "name");
    const json& size = field(object, "size");
    // Refuses 1.5 and "12" alike. Without this check the conversion below would cut a fraction off
    // silently.
    if (!size.is_number_integer()) throw DecodingError("\"size\" is not an integer");
    asset.size = size.get<std::int64_t>();
    // A missing key and an explicit null mean the same here, unlike the other fields, which must
    // be there.
    if (const auto digest = object.find("digest"); digest != object.end() && !digest->is_null()) {
        if (!digest->is_string()) throw DecodingError("\"digest\" is not text");
        asset.digest = digest->get<std::string>();
    }
    const auto updated = parseISO8601(text(object, "updated_at"));
    if (!updated) throw DecodingError("\"updated_at\" is not an ISO 8601 date");
    asset.updatedAt = *updated;
    asset.browserDownloadUrl = text(object, "browser_download_url");
    if (asset.browserDownloadUrl.empty()) throw DecodingError("\"browser_download_url\" is empty");
    return asset;
}

APIRelease decodeRelease(const json& object) {
    if (!object.is_object()) throw DecodingError("a release is not an object");
    APIRelease release;
    release.tagName = text(object, "tag_name");
    release.draft = boolean(object, "draft");
    release.prerelease = boolean(object, "prerelease");
    const json& assets = field(object, "assets");
    if (!assets.is_array()) throw DecodingError("\"assets\" is not a list");
    for (const json& asset : assets) release.assets.push_back(decodeAsset(asset));
    return release;
}

std::vector<APIRelease> decodeReleases(std::string_view body) {
    // Outside input: a body nested past any real listing is refused rather than parsed.
    const json document = platform::parseJSON(body);
    // Text that is not JSON comes back as a discarded value, which has to be caught before it is
    // looked at as a list or an object.
    if (document.is_discarded()) throw DecodingError("the release listing is not JSON");
    std::vector<APIRelease> releases;
    if (document.is_array()) {
        for (const json& release : document) releases.push_back(decodeRelease(release));
    } else {
        releases.push_back(decodeRelease(document));  // the tag endpoint answers one release
    }
    return releases;
}

// The tag filter: a whole-tag match of the pattern; a pattern ICU refuses matches nothing.
class TagFilter {
public:
    // No pattern accepts every tag. A pattern that does not compile leaves compiled_ null and
    // accepts none, so a mistyped pattern cannot widen the choice.
    explicit TagFilter(const std::optional<std::string>& pattern) : any_(!pattern) {
        if (!pattern) return;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        compiled_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(*pattern), 0, parseError, status));
        if (U_FAILURE(status)) compiled_.reset();
    }
    bool accepts(const std::string& tag) const {
        if (any_) return true;
        if (!compiled_) return false;
        UErrorCode status = U_ZERO_ERROR;
        // Needs a name of its own: the matcher refers to this string and does not copy it, so the
        // string must live as long as the matcher.
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(tag);
        std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
        if (U_FAILURE(status) || !matcher) return false;
        // The whole tag has to match: the pattern "v1" accepts "v1" but not "v1.2".
        const bool whole = matcher->matches(status);
        return U_SUCCESS(status) && whole;
    }

private:
    bool any_;
    std::unique_ptr<icu::RegexPattern> compiled_;
};

// Reads count digits from a position, so "2024-05" at 5 for 2 gives 5. The flag is only ever set
// to false, which lets several calls share it and be checked once. After a failure the value means
// nothing.
int digits(std::string_view text, std::size_t at, std::size_t count, bool& ok) {
    int value = 0;
    if (at + count > text.size()) {
        ok = false;
        return 0;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') ok = false;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<platform::TimePoint> parseISO8601(std::string_view t) {
    using namespace std::chrono;
    // The shortest accepted form, "2024-05-01T12:30:00Z", has 20 characters. With ok false the
    // test below stops before it indexes the text, so a short text is not read past its end.
    bool ok = t.size() >= 20;
    const int y = digits(t, 0, 4, ok), mo = digits(t, 5, 2, ok), d = digits(t, 8, 2, ok);
    const int h = digits(t, 11, 2, ok), mi = digits(t, 14, 2, ok), s = digits(t, 17, 2, ok);
    if (!ok || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    std::size_t at = 19;
    nanoseconds fraction{0};
    if (at < t.size() && t[at] == '.') {
        ++at;
        // The first digit is worth 100,000,000 nanoseconds and each next one a tenth of that:
        // ".25" gives 200,000,000 + 50,000,000. After nine digits the scale is 0, so further
        // digits are accepted but add nothing.
        long long scale = 100'000'000, ns = 0;
        const std::size_t start = at;
        for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) {
            ns += (t[at] - '0') * scale;
            scale /= 10;
        }
        // A point must be followed by at least one digit.
        if (at == start) return std::nullopt;
        fraction = nanoseconds(ns);
    }
    seconds offset{0};
    // A zone is required: either Z or an offset such as "+02:00" that fills exactly the last six
    // characters. A time without one is refused, not taken as UTC.
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        ++at;
    } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
        const int oh = digits(t, at + 1, 2, ok), om = digits(t, at + 4, 2, ok);
        if (!ok || oh > 23 || om > 59) return std::nullopt;
        // Subtracted from the local time below: 12:00 at +02:00 is 10:00 UTC.
        offset = hours(oh) + minutes(om);
        if (t[at] == '-') offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != t.size()) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The calendar check refuses dates such as 30 February. Second 60 is let in for leap seconds
    // and comes out as the first second of the next minute.
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // In whole seconds first: a time point counts nanoseconds in 64 bits, which
    // reach only the years 1677 to 2262; a date outside them is refused.
    const std::int64_t whole = static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 86400 +
                               h * 3600 + mi * 60 + s - offset.count();
    // With 64-bit nanoseconds this is 9223372035 seconds. The second held back leaves room for a
    // fraction of up to 999,999,999 nanoseconds to be added without overflow.
    constexpr std::int64_t limit =
        duration_cast<seconds>(platform::Duration::max()).count() - 1;  // room for the fraction
    if (whole > limit || whole < -limit) return std::nullopt;
    return platform::TimePoint(duration_cast<platform::Duration>(seconds(whole)) +
                               duration_cast<platform::Duration>(fraction));
}

std::optional<Release> GitHubReleases::newest(std::string_view assetName, std::string_view body,
                                              const std::optional<std::string>& versions, double minimumAge,
                                              platform::TimePoint now) {
    const TagFilter filter(versions);
    std::optional<Release> best;
    for (const APIRelease& release : decodeReleases(body)) {
        if (release.draft || release.prerelease || !filter.accepts(release.tagName)) continue;
        for (const APIAsset& asset : release.assets) {
            // Searching backwards from position 0 can match only at the start, so this tests for
            // the prefix "sha256:". Digests of another kind are passed over.
            if (asset.name != assetName || !asset.digest || asset.digest->rfind("sha256:", 0) != 0) continue;
            // Drops the seven characters of "sha256:". The constructor lower-cases the rest, so a
            // digest in capitals still passes the check that follows.
            Download download(asset.browserDownloadUrl, std::nullopt, asset.digest->substr(7), asset.size);
            // The digest names files later: only a well-formed one is taken.
            if (!isSHA256Hex(download.sha256)) continue;
            // In floating point: two far-apart time points overflow a duration.
            const double age = std::chrono::duration<double>(now.time_since_epoch()).count() -
                               std::chrono::duration<double>(asset.updatedAt.time_since_epoch()).count();
            // An asset exactly as old as the minimum is taken. One dated after now has a negative
            // age and is left out even with a minimum of 0.
            if (age < minimumAge) continue;
            // Compares upload times, so the order of the listing does not matter. Of two assets
            // uploaded at the same moment the first one stays.
            if (!best || asset.updatedAt > best->uploaded)
                best = Release{release.tagName, std::move(download), asset.updatedAt};
        }
    }
    return best;
}

std::optional<Release> GitHubReleases::newest(std::string_view assetName, std::string_view repository,
                                              const std::optional<std::string>& tag,
                                              const std::optional<std::string>& versions, double minimumAge,
                                              platform::TimePoint now, const URLSession& session,
                                              std::string_view apiRoot,
                                              const platform::CancellationToken* cancellation) {
    // With a tag the server answers one release, without one a page of at most ten, and older
    // releases are not looked at. The tag goes into the address as it is, and the versions filter
    // applies to it as well.
    const std::string path = tag ? "releases/tags/" + *tag : std::string("releases?per_page=10");
    // The root has to end with a slash, since none is added here.
    const std::string url = std::string(apiRoot) + "repos/" + std::string(repository) + "/" + path;
    const auto response = session.get(url, {{"Accept", "application/vnd.github+json"}}, maximumListingBytes, cancellation);
    // A status such as 404 is thrown as an error, which keeps it apart from the empty result for a
    // listing in which nothing fits.
    if (response.status < 200 || response.status > 299) throw DownloadError::server(response.status);
    return newest(assetName, response.body, versions, minimumAge, now);
}

}  // namespace ravo
