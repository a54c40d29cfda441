/*
 * Checks how a GitHub release listing in JSON is narrowed down to one download, how ISO 8601 dates
 * become time points, and what is asked of the server. The parser tests build listings with the
 * asset and release helpers, dump them to text and pass them to GitHubReleases::newest together
 * with a fixed current time, so neither a network nor a clock decides the outcome. An empty result
 * means that nothing suitable was listed, while a DecodingError means that the listing could not
 * be read. The last test uses the overload that takes a session, against a loopback server that
 * records what it receives.
 */
#include "downloads/github_releases.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "downloads/testing/loopback_server.h"
#include "platform/enum_coding.h"

namespace ravo {
namespace {
using nlohmann::json;

// In seconds: 14 * 86400 = 1209600.
constexpr double fourteenDays = 1209600;
// Both digests have 64 hexadecimal digits, the length of a SHA-256, and they differ so that a test
// can tell which asset was taken.
const std::string digestA = std::string(64, 'a');
const std::string digestB = std::string(63, 'b') + "c";

// The parse result is dereferenced unchecked, so pass only dates that parseISO8601 accepts.
platform::TimePoint at(const char* iso) { return *parseISO8601(iso); }

json asset(const std::string& name, const json& digest, const char* updated, std::int64_t size = 100) {
    json a = {{"name", name},
              {"size", size},
              {"updated_at", updated},
              {"browser_download_url", "https://downloads.example/" + name},
              {"content_type", "application/zip"}};
    // A discarded value leaves the key out altogether, which is a different case from a digest
    // that is null.
    if (!digest.is_discarded()) a["digest"] = digest;
    return a;
}

// The name is the same for each release, so a version read from it and not from the tag would fail
// the comparisons.
json release(const std::string& tag, std::vector<json> assets, bool draft = false, bool prerelease = false) {
    return {{"tag_name", tag}, {"draft", draft}, {"prerelease", prerelease}, {"assets", assets}, {"name", "ignored"}};
}

const json none = json(json::value_t::discarded);

// With the clock at 1 July the cutoff is 17 June. The prerelease of 10 June is 21 days old and is
// passed over for its flag alone; of the two releases left with the wanted file, May is newer than
// April.
TEST(GitHubReleasesParser, TakesTheNewestPublishedAssetWithAShaDigestThatIsOldEnough) {
    const auto now = at("2026-07-01T00:00:00Z");
    const json listing = json::array({
        release("2026.06.30", {asset("cn_dicts.zip", "sha256:" + digestA, "2026-06-30T00:00:00Z")}),  // too young
        release("2026.06.20", {asset("cn_dicts.zip", "sha256:" + digestA, "2026-06-20T00:00:00Z")}, true),   // draft
        release("2026.06.10", {asset("cn_dicts.zip", "sha256:" + digestA, "2026-06-10T00:00:00Z")}, false, true),
        release("2026.05.01", {asset("other.zip", "sha256:" + digestA, "2026-05-01T00:00:00Z"),
                               asset("cn_dicts.zip", "sha256:" + digestB, "2026-05-02T00:00:00Z", 777)}),
        release("2026.04.01", {asset("cn_dicts.zip", "sha256:" + digestA, "2026-04-01T00:00:00Z")}),
    });
    const auto found = GitHubReleases::newest("cn_dicts.zip", listing.dump(), std::nullopt, fourteenDays, now);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "2026.05.01");
    // Size 777 and digestB belong to the expected asset alone, so values mixed in from other.zip
    // beside it or from another release would show up here.
    EXPECT_EQ(found->download, Download("https://downloads.example/cn_dicts.zip", std::nullopt, digestB, 777));
    EXPECT_EQ(found->uploaded, at("2026-05-02T00:00:00Z"));
}

// The prefix has to be in lower case, while upper-case digits are accepted and come back in lower
// case. The path case is 6 + 58 = 64 characters long, and the one ending in g is 63 + 1 = 64, so a
// check of the length alone would let both through.
TEST(GitHubReleasesParser, DigestsOtherThanWellFormedSha256AreSkipped) {
    const auto now = at("2026-07-01T00:00:00Z");
    struct Case {
        const char* name;
        json digest;
        // The digest expected in the result, or nothing where the asset must be skipped.
        std::optional<std::string> taken;
    } cases[] = {
        {"no digest", none, std::nullopt},
        {"a null digest", nullptr, std::nullopt},
        {"another algorithm", "sha512:" + digestA, std::nullopt},
        {"the prefix in capitals", "SHA256:" + digestA, std::nullopt},
        {"upper-case hexadecimal", "sha256:" + std::string(64, 'A'), digestA},
        {"too short", "sha256:" + std::string(63, 'a'), std::nullopt},
        {"a path in the digest", "sha256:../../" + std::string(58, 'a'), std::nullopt},
        {"not hexadecimal", "sha256:" + std::string(63, 'a') + "g", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json body = json::array({release("LTS", {asset("model.gram", c.digest, "2026-01-01T00:00:00Z")})});
        const auto found = GitHubReleases::newest("model.gram", body.dump(), std::nullopt, fourteenDays, now);
        // ASSERT leaves the test on a mismatch, so c.taken surely holds a value when it is
        // dereferenced below.
        ASSERT_EQ(found.has_value(), c.taken.has_value());
        if (found) EXPECT_EQ(found->download.sha256, *c.taken);
    }
}

TEST(GitHubReleasesParser, MinimumAgeIsInclusiveAndEqualTimesKeepListingOrder) {
    const auto now = at("2026-07-15T00:00:00Z");
    const json body = json::array({
        release("first", {asset("f", "sha256:" + digestA, "2026-07-01T00:00:00Z")}),   // exactly 14 days
        release("second", {asset("f", "sha256:" + digestB, "2026-07-01T00:00:00Z")}),  // same time, later in the list
        release("young", {asset("f", "sha256:" + digestB, "2026-07-02T00:00:00Z")}),   // 13 days
    });
    // The young asset has the latest date of the three, so it would win if the newest were picked
    // before the age limit is applied.
    const auto found = GitHubReleases::newest("f", body.dump(), std::nullopt, fourteenDays, now);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "first");
}

// Both 2025.01.31b and v2025.01.31 contain a matching date, so a search within the tag would take
// them; only a match of the whole tag refuses them.
TEST(GitHubReleasesParser, VersionPatternMustMatchTheWholeTag) {
    const std::string datePattern = R"(\d{4}\.\d{2}\.\d{2})";
    const auto now = at("2026-07-15T00:00:00Z");
    struct Case {
        const char* tag;
        bool taken;
    } cases[] = {{"2025.01.31", true}, {"2025.01.31b", false}, {"v2025.01.31", false},
                 {"2025.1.31", false}, {"2025.01.3", false},   {"nightly", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const json body = json::array({release(c.tag, {asset("f", "sha256:" + digestA, "2025-02-01T00:00:00Z")})});
        EXPECT_EQ(GitHubReleases::newest("f", body.dump(), datePattern, fourteenDays, now).has_value(), c.taken);
    }
    const json body = json::array({release("x", {asset("f", "sha256:" + digestA, "2025-02-01T00:00:00Z")})});
    // A pattern that is no valid regular expression gives an empty result, not an exception, even
    // though the asset is old enough and has a good digest.
    EXPECT_FALSE(GitHubReleases::newest("f", body.dump(), std::string("(unclosed"), fourteenDays, now));
}

TEST(GitHubReleasesParser, OneReleaseObjectOrAListDecodesAndBrokenRecordsFailTheWholeBody) {
    const auto now = at("2026-07-15T00:00:00Z");
    const json one = release("LTS", {asset("f", "sha256:" + digestA, "2026-01-01T00:00:00Z")});
    EXPECT_EQ(GitHubReleases::newest("f", one.dump(), std::nullopt, fourteenDays, now)->version, "LTS");
    // An empty list is a readable answer with nothing to take, unlike the broken bodies below.
    EXPECT_FALSE(GitHubReleases::newest("f", "[]", std::nullopt, fourteenDays, now));

    // Each damaged copy differs from the good release in one field, so a failure can only come
    // from that field.
    json missingSize = one;
    missingSize["assets"][0].erase("size");
    json badDate = one;
    badDate["assets"][0]["updated_at"] = "yesterday";
    json stringDraft = one;
    stringDraft["draft"] = "false";
    // The 100000 open brackets check that deep nesting ends in a DecodingError and does not
    // exhaust the stack. In the last body a good release comes before a broken one, and it must
    // not be returned on its own.
    for (const std::string& body :
         {std::string("not json"), std::string("42"), std::string(100000, '['), missingSize.dump(), badDate.dump(), stringDraft.dump(),
          json::array({one, missingSize}).dump()})
        EXPECT_THROW(GitHubReleases::newest("f", body, std::nullopt, fourteenDays, now), platform::DecodingError)
            << body;
}

TEST(ISO8601, ParsesZoneDesignatorsAndRejectsOtherForms) {
    using namespace std::chrono;
    // Noon UTC. The offsets lead back to it: 14:30 minus 2:30, and 11:00 plus 1:00.
    const auto base = sys_days(year{2025} / 1 / 31) + hours(12);
    EXPECT_EQ(parseISO8601("2025-01-31T12:00:00Z"), base);
    EXPECT_EQ(parseISO8601("2025-01-31T14:30:00+02:30"), base);
    EXPECT_EQ(parseISO8601("2025-01-31T11:00:00-01:00"), base);
    EXPECT_EQ(parseISO8601("2025-01-31T12:00:00.5Z"), base + milliseconds(500));
    // 30 February and hour 25 have the right shape and fail on their values alone; the text after
    // the Z shows that the whole string has to be used up.
    for (const char* bad : {"2025-01-31", "2025-01-31T12:00:00", "2025-02-30T12:00:00Z", "2025-01-31 12:00:00Z",
                            "2025-01-31T12:00:00Zjunk", "2025-01-31T25:00:00Z", ""})
        EXPECT_FALSE(parseISO8601(bad)) << bad;
}

// A time point counts nanoseconds in 64 bits: 1677 to 2262. A date past them
// once wrapped around (an asset dated 2300 read as 1715, old enough to take).
TEST(ISO8601, DatesATimePointCannotHoldAreRefused) {
    using namespace std::chrono;
    // The exact limits are 1677-09-21T00:12:43.145 and 2262-04-11T23:47:16.854, so the two dates
    // nearest to them miss by less than a second. The last date looks in range, but its offset
    // moves it to midnight UTC on 12 April.
    for (const char* far : {"2300-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1600-01-01T00:00:00Z",
                            "0001-01-01T00:00:00Z", "2262-04-11T23:47:17Z", "1677-09-21T00:12:43Z",
                            "2262-04-11T23:00:00-01:00"})
        EXPECT_FALSE(parseISO8601(far)) << far;
    for (const char* near : {"2262-04-11T23:47:15Z", "1677-09-21T00:12:45Z"}) EXPECT_TRUE(parseISO8601(near)) << near;
    EXPECT_EQ(parseISO8601("1970-01-01T00:00:00Z"), platform::TimePoint{});
    // The fraction is added after the whole seconds and must still fit: 15.999 lies below the
    // limit of 16.854.
    const auto latest = *parseISO8601("2262-04-11T23:47:15.999Z");
    EXPECT_GT(latest, *parseISO8601("2262-04-11T23:47:15Z"));

    // An asset from the far future is refused with the listing, never taken.
    const auto now = at("2026-07-01T00:00:00Z");
    const json body = json::array({release("v1", {asset("f", "sha256:" + digestA, "2300-01-01T00:00:00Z")})});
    EXPECT_THROW(GitHubReleases::newest("f", body.dump(), std::nullopt, fourteenDays, now), platform::DecodingError);
    // Ages of the earliest and latest dates a time point holds do not overflow.
    const json ends = json::array({release("old", {asset("f", "sha256:" + digestA, "1677-09-21T00:12:45Z")}),
                                   release("new", {asset("f", "sha256:" + digestB, "2262-04-11T23:47:15Z")})});
    // The current time is the latest date itself, so the old asset is about 584 years old, while a
    // signed 64-bit count of nanoseconds holds about 292; a plain subtraction would overflow. The
    // new asset has age zero and is too young.
    const auto chosen = GitHubReleases::newest("f", ends.dump(), std::nullopt, fourteenDays, at("2262-04-11T23:47:15Z"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->version, "old");
}

TEST(GitHubReleasesRequest, AsksTheTagOrTheFirstPageWithTheSessionHeaders) {
    testing::LoopbackServer server;
    // The handler runs while the test thread waits inside newest, so on another thread; the lock
    // covers asked and headers.
    std::mutex mutex;
    std::vector<std::string> asked;
    httplib::Headers headers;
    const json one = release("LTS", {asset("f", "sha256:" + digestA, "2026-01-01T00:00:00Z")});
    server.http().Get(R"(/api/repos/owner/data/releases.*)", [&](const httplib::Request& request, httplib::Response& r) {
        std::lock_guard lock(mutex);
        // A request without a query is recorded as its bare path, so the comparison below also
        // shows that the tag requests send no parameters.
        asked.push_back(request.path + (request.params.empty() ? "" : "?per_page=" + request.get_param_value("per_page")));
        // Overwritten by each request, so the checks at the end see the headers of the last one,
        // for the missing tag.
        headers = request.headers;
        if (request.path.ends_with("/tags/missing")) {
            r.status = 404;
            r.set_content(R"({"message":"Not Found"})", "application/json");
            return;
        }
        r.set_content(request.path.ends_with("/tags/LTS") ? one.dump() : json::array({one}).dump(), "application/json");
    });
    const auto session = server.session();
    const auto now = at("2026-07-15T00:00:00Z");
    const std::string api = server.url("/api/");

    EXPECT_EQ(GitHubReleases::newest("f", "owner/data", std::string("LTS"), std::nullopt, fourteenDays, now, session, api)
                  ->version,
              "LTS");
    EXPECT_EQ(GitHubReleases::newest("f", "owner/data", std::nullopt, std::nullopt, fourteenDays, now, session, api)
                  ->version,
              "LTS");
    try {
        GitHubReleases::newest("f", "owner/data", std::string("missing"), std::nullopt, fourteenDays, now, session, api);
        // Reached only when nothing was thrown; without it a missing error would go unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_EQ(e, DownloadError::server(404));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"/api/repos/owner/data/releases/tags/LTS",
                                               "/api/repos/owner/data/releases?per_page=10",
                                               "/api/repos/owner/data/releases/tags/missing"}));
    auto header = [&](const char* name) {
        auto found = headers.find(name);
        return found == headers.end() ? std::string("(none)") : found->second;
    };
    EXPECT_EQ(header("User-Agent"), "Ravo");
    EXPECT_EQ(header("Accept-Language"), "*");
    EXPECT_EQ(header("Accept"), "application/vnd.github+json");
}

}  // namespace
}  // namespace ravo
