// What comes from the network, damaged: release listings and zip archives
// (short seeded fuzz loops, run under the sanitizers).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "downloads/download.h"
#include "downloads/github_releases.h"
#include "downloads/testing/loopback_server.h"
#include "downloads/zip_archive.h"
#include "platform/enum_coding.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Both accepted forms are damaged, the list and the single object. Only a DecodingError is caught,
// so an exception of another type, say from the JSON library or a regular expression, leaves the
// lambda.
TEST(ReaderFuzz, DamagedReleaseListingsGiveAReleaseNothingOrADecodingError) {
    const json asset = {{"name", "cn_dicts.zip"},
                        {"size", 100},
                        {"updated_at", "2026-05-02T00:00:00Z"},
                        {"browser_download_url", "https://downloads.example/cn_dicts.zip"},
                        {"digest", "sha256:" + std::string(64, 'a')}};
    const json release = {{"tag_name", "2026.05.01"}, {"draft", false}, {"prerelease", false}, {"assets", {asset}}};
    const std::vector<std::string> samples = {json::array({release, release}).dump(), release.dump()};
    const auto now = *parseISO8601("2026-07-01T00:00:00Z");
    platform::testing::fuzz(samples, 400, 18, [&](const std::string& bytes, int round) {
        try {
            // Every third round, counted from round 0, adds a version pattern. The undamaged tag
            // 2026.05.01 matches it, so damaged tags are run through the matching as well.
            const auto found = GitHubReleases::newest("cn_dicts.zip", bytes,
                                                      round % 3 == 0 ? std::optional<std::string>("[0-9.]+") : std::nullopt,
                                                      1209600, now);
            // Damage can leave a listing readable, so a result is allowed, but it must still carry
            // an address.
            if (found) EXPECT_FALSE(found->download.url.empty());
        } catch (const platform::DecodingError&) {
        }
    });
}

// The sample mixes a folder entry, a short text with non-ASCII characters and a run of 3000 equal
// bytes, so the damage can fall on different kinds of entry.
TEST(ReaderFuzz, DamagedZipArchivesExtractOrFailAsExtraction) {
    platform::testing::TemporaryFolder folder{"ravo-zip-fuzz"};
    testing::writeZip(folder / "sample.zip", {{"cn_dicts/", "", testing::ZipEntry::Kind::folder},
                                             {"cn_dicts/base.dict.yaml", "# base\nni\t你\n"},
                                             {"cn_dicts/ext.dict.yaml", std::string(3000, 'e')}});
    const std::vector<std::string> samples = {platform::readFile(folder / "sample.zip")};
    platform::testing::fuzz(samples, 200, 19, [&](const std::string& bytes, int) {
        platform::atomicWrite(folder / "a.zip", bytes);
        // Files left by an earlier round would otherwise mix with what this one unpacks.
        fs::remove_all(folder / "out");
        try {
            // The cap of 1 MiB bounds what a damaged archive can write in one round.
            ZipArchive::extract(folder / "a.zip", folder / "out", 1 << 20);
        } catch (const DownloadError& e) {
            // Some damaged archives still unpack, so the absence of an exception is fine; a
            // DownloadError has to be of this kind.
            EXPECT_EQ(e.kind(), DownloadError::Case::extractionFailed);
        }
        // Nothing lands outside the destination.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_TRUE(entry.path().filename() == "out" || entry.path().extension() == ".zip") << entry.path();
    });
}

}  // namespace
}  // namespace ravo
