/*
 * Checks how the JSON catalogue of downloadable models becomes addresses, digests and size limits,
 * and what makes it unreadable. The tests start from one valid JSON document, change single fields
 * and decode it again, so a difference in the result comes from that field. Pinned releases are
 * built from the catalogue alone, while a question about the latest release goes to a loopback
 * server that records what was asked. The shipped catalogue is loaded as well, so a bad edit to it
 * fails here.
 */
#include "engines/model_catalogue.h"

#include <gtest/gtest.h>

#include "engines/testing/model_library_fixture.h"
#include "platform/enum_coding.h"

namespace ravo {
namespace {
using nlohmann::json;

// A valid catalogue with details the decoder has to even out: makerServer has no slash at its end
// while the other hosts have one, and the grammar digest starts in capitals. Addresses must still
// come out with single slashes and the digest in small letters.
json sample() {
    const std::string a(64, 'a');
    return {{"makerServer", "https://maker.example"},
            {"sourceHost", "https://source.example/"},
            {"sourceAPI", "https://api.source.example/"},
            {"modelHub", "https://hub.example/"},
            {"wanxiangOwner", "wan"},
            {"rimeIceOwner", "ice"},
            {"pellOwner", "pell"},
            {"pellRevision", std::string(40, 'c')},
            {"items",
             {{"grammarModel", {{"sha256", "ABCDEF12" + std::string(56, '0')}, {"size", 398497836}}},
              {"rimeIce", {{"sha256", a}, {"size", 14715121}}},
              {"pellornModel", {{"sha256", a}, {"size", 73871968}}},
              {"loanwordDictionary", {{"sha256", "0123abcd" + std::string(56, 'f')}, {"size", 1552194}}}}}};
}

TEST(ModelCatalogue, BuildsEachItemsAddressFromTheConfiguredHostsAndFixedPaths) {
    const ModelCatalogue c = ModelCatalogue::decode(sample().dump());
    // The maker's file name carries the first eight digits of the digest, here abcdef12, so
    // another file gets another address. The fallback is the upstream release itself, whose name
    // has no digest.
    EXPECT_EQ(c.download(ModelItem::grammarModel),
              Download("https://maker.example/models/wanxiang-lts-zh-hans-abcdef12.gram",
                       "https://source.example/wan/rime-wanxiang-data/releases/download/LTS/wanxiang-lts-zh-hans.gram",
                       "abcdef12" + std::string(56, '0'), 398497836));
    EXPECT_EQ(c.download(ModelItem::rimeIce).url,
              "https://source.example/ice/rime-ice/releases/download/2026.06.30/cn_dicts.zip");
    EXPECT_EQ(c.download(ModelItem::pellornModel).url,
              "https://hub.example/pell/pell-v3.1-small-gguf/resolve/" + std::string(40, 'c') + "/ggml-model-Q5_K_M.gguf");
    EXPECT_EQ(c.download(ModelItem::loanwordDictionary).url, "https://maker.example/models/loanwords-extended-0123abcd.bin");
    for (ModelItem item : allCases<ModelItem>()) {
        SCOPED_TRACE(rawValue(item));
        // The grammar model alone has a second address. For the other items a failed download has
        // nowhere else to go.
        EXPECT_EQ(c.download(item).fallback.has_value(), item == ModelItem::grammarModel);
        const Release pinned = c.pinned(item);
        EXPECT_EQ(pinned.version, ModelCatalogue::version(item));
        EXPECT_EQ(pinned.download, c.download(item));
        // A pinned release has no upload time of its own and carries the earliest time there is,
        // so it counts as older than a release with a date.
        EXPECT_EQ(pinned.uploaded, platform::TimePoint::min());
        EXPECT_EQ(ModelCatalogue::followsUpstream(item), item == ModelItem::grammarModel || item == ModelItem::rimeIce);
    }
    EXPECT_EQ(ModelCatalogue::license(ModelItem::grammarModel), "CC-BY-4.0");
    EXPECT_EQ(ModelCatalogue::license(ModelItem::rimeIce), "GPL-3.0");
    EXPECT_EQ(ModelCatalogue::license(ModelItem::pellornModel), "CC-BY-SA-4.0");
    EXPECT_EQ(ModelCatalogue::license(ModelItem::loanwordDictionary), "CC-BY-SA-4.0");
    EXPECT_EQ(fromRaw<ModelItem>("pellornModel"), ModelItem::pellornModel);
    // Raw values are matched with their case, and an empty one matches no item.
    EXPECT_FALSE(fromRaw<ModelItem>("PellornModel"));
    EXPECT_FALSE(fromRaw<ModelItem>(""));
}

TEST(ModelCatalogue, RefusesFilesThatBreakTheFormat) {
    // The digest with a path in it is 3 + 61 = 64 characters long, so the length is right and only
    // a check of the characters can refuse it. The short digest is the opposite: good characters,
    // one too few.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
    } cases[] = {
        {"a digest with a path in it", [](json& j) { j["items"]["grammarModel"]["sha256"] = "../" + std::string(61, 'a'); }},
        {"a short digest", [](json& j) { j["items"]["rimeIce"]["sha256"] = std::string(63, 'a'); }},
        {"a missing item", [](json& j) { j["items"].erase("pellornModel"); }},
        {"a size of zero", [](json& j) { j["items"]["rimeIce"]["size"] = 0; }},
        {"a size as text", [](json& j) { j["items"]["rimeIce"]["size"] = "14715121"; }},
        {"an address without a scheme", [](json& j) { j["modelHub"] = "hub.example"; }},
        {"an owner with a slash", [](json& j) { j["pellOwner"] = "a/b"; }},
        {"a short revision", [](json& j) { j["pellRevision"] = "abc"; }},
        {"no maker server", [](json& j) { j.erase("makerServer"); }},
        {"an unpacked size of zero", [](json& j) { j["items"]["rimeIce"]["unpackedSize"] = 0; }},
        {"an unpacked size as text", [](json& j) { j["items"]["rimeIce"]["unpackedSize"] = "1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so exactly one rule is broken at a time.
        json j = sample();
        c.edit(j);
        EXPECT_THROW(ModelCatalogue::decode(j.dump()), platform::DecodingError);
    }
    EXPECT_THROW(ModelCatalogue::decode("not json"), platform::DecodingError);
}

TEST(ModelCatalogue, TheShippedCatalogueLoads) {
    const ModelCatalogue c = ModelCatalogue::load(std::filesystem::path(RAVO_SOURCE_DIR) / "engines/model_catalogue.json");
    EXPECT_EQ(c.pins.at(ModelItem::grammarModel).size, 398497836);
    EXPECT_EQ(c.pins.at(ModelItem::rimeIce).size, 14715121);
    EXPECT_EQ(c.pins.at(ModelItem::pellornModel).size, 73871968);
    EXPECT_EQ(c.pins.at(ModelItem::loanwordDictionary).size, 1552194);
    // A catalogue that decodes is not enough: the app's own session must also permit the hosts it
    // names, or the downloads would be refused.
    for (ModelItem item : allCases<ModelItem>()) EXPECT_TRUE(URLSession::ravo().permits(c.download(item).url));
    // What an install of rime-ice may unpack is the catalogue's word, not a fixed 4 GiB.
    EXPECT_EQ(c.unpackedLimit(ModelItem::rimeIce), 134217728u);
}

TEST(ModelCatalogue, AnArchiveWithoutAnUnpackedSizeMayUnpackSixteenTimesItsDownload) {
    json j = sample();
    EXPECT_EQ(ModelCatalogue::decode(j.dump()).unpackedLimit(ModelItem::rimeIce), 16u * 14715121);
    // A stated size replaces the default and is not merely added to it: 50000000 is well below the
    // 235441936 that applied a moment ago.
    j["items"]["rimeIce"]["unpackedSize"] = 50000000;
    EXPECT_EQ(ModelCatalogue::decode(j.dump()).unpackedLimit(ModelItem::rimeIce), 50000000u);
}

// Items that follow no upstream must answer without a request, so four questions lead to two. An
// empty list is no error either: it means that there is no release to offer.
TEST(ModelCatalogue, LatestReleaseAsksOnlyForUpstreamItems) {
    testing::LoopbackServer server;
    std::atomic<int> asked{0};
    std::mutex mutex;
    std::vector<std::string> paths;
    // The handler runs on the server's threads, hence the atomic counter and the mutex around the
    // paths. The request's path comes without its query, so per_page is put back by hand to be
    // compared.
    server.http().Get(R"(/api/.*)", [&](const httplib::Request& request, httplib::Response& r) {
        ++asked;
        std::lock_guard lock(mutex);
        paths.push_back(request.path + (request.has_param("per_page") ? "?per_page=" + request.get_param_value("per_page") : ""));
        r.set_content("[]", "application/json");
    });
    json j = sample();
    j["sourceAPI"] = server.url("/api/");
    const ModelCatalogue c = ModelCatalogue::decode(j.dump());
    const auto session = server.session();
    const auto now = platform::TimePoint{} + std::chrono::hours(24 * 365 * 57);
    for (ModelItem item : allCases<ModelItem>()) EXPECT_FALSE(c.latestRelease(item, session, now));
    EXPECT_EQ(asked.load(), 2);
    std::lock_guard lock(mutex);
    // The order is that of allCases: the grammar model asks for one fixed tag, rime-ice for a list
    // of its ten newest releases.
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/repos/wan/rime-wanxiang-data/releases/tags/LTS",
                                               "/api/repos/ice/rime-ice/releases?per_page=10"}));
}

}  // namespace
}  // namespace ravo
