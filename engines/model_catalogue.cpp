/*
 * Turns the catalogue's JSON into checked values and builds the items' download addresses,
 * releases and unpacking limits from them. decode() checks the fields as it reads them, and the
 * later methods join them into addresses without checking again. Digests and sizes come from the
 * decoded pins, while versions, tags and file names are constants here, so the two must describe
 * the same release. pinned() answers from these values alone; latestRelease() is where the network
 * session comes in.
 */
#include "engines/model_catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/enum_coding.h"
#include "platform/files.h"
#include "platform/json.h"
#include "rime/rime_schema.h"

namespace ravo {
namespace {
using nlohmann::json;
using platform::DecodingError;

// The grammar and rime-ice names below serve both download() and latestRelease(), so changing one
// moves the pinned address and the upstream search together.
constexpr std::string_view grammarRepository = "rime-wanxiang-data";
constexpr std::string_view grammarAsset = "wanxiang-lts-zh-hans.gram";
constexpr std::string_view grammarTag = "LTS";
constexpr std::string_view rimeIceRepository = "rime-ice";
constexpr std::string_view rimeIceAsset = "cn_dicts.zip";
constexpr std::string_view pellRepository = "pell-v3.1-small-gguf";
constexpr std::string_view pellFile = "ggml-model-Q5_K_M.gguf";
// Four digits, a full stop, two digits, a full stop, two digits: rime-ice's date tags.
constexpr std::string_view rimeIceTagPattern = R"([0-9]{4}\.[0-9]{2}\.[0-9]{2})";

// Missing, not a string and empty all end in the same error, so callers may count on at least one
// character. The type is tested before the reference is taken, because get_ref throws an error of
// its own on another type.
std::string text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        throw DecodingError(std::string("the catalogue lacks the text \"") + key + "\"");
    return found->get<std::string>();
}

std::string address(const json& object, const char* key) {
    std::string value = text(object, key);
    if (value.find("://") == std::string::npos) throw DecodingError(std::string("\"") + key + "\" is not an address");
    // back() needs a non-empty string, which text() ensures. The added slash lets download()
    // append a path directly.
    if (value.back() != '/') value.push_back('/');
    return value;
}

// An owner account is one path segment of an address.
std::string account(const json& object, const char* key) {
    std::string value = text(object, key);
    // A dot or double dot would act as a path step, a slash would add a segment, "?" or "#" would
    // end the path and "%" would begin an escape. "a/b" is refused, for example.
    if (value == "." || value == ".." ||
        value.find_first_of("/\\?#% ") != std::string::npos)
        throw DecodingError(std::string("\"") + key + "\" is not an account name");
    return value;
}

// Upper-case digits fail, and an empty string passes, so the caller checks the length as well.
bool isHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The first fault throws and the catalogue is returned only at the end, so a caller never holds a
// half-filled one.
ModelCatalogue ModelCatalogue::decode(std::string_view body) {
    const json document = platform::parseJSON(body);
    if (document.is_discarded()) throw DecodingError("the catalogue is not JSON");
    if (!document.is_object()) throw DecodingError("the catalogue is not an object");
    ModelCatalogue c;
    c.makerServer = address(document, "makerServer");
    c.sourceHost = address(document, "sourceHost");
    c.sourceAPI = address(document, "sourceAPI");
    c.modelHub = address(document, "modelHub");
    c.wanxiangOwner = account(document, "wanxiangOwner");
    c.rimeIceOwner = account(document, "rimeIceOwner");
    c.pellOwner = account(document, "pellOwner");
    c.pellRevision = text(document, "pellRevision");
    if (c.pellRevision.size() != 40 || !isHex(c.pellRevision))
        throw DecodingError("\"pellRevision\" is not a 40-digit commit identifier");
    const auto items = document.find("items");
    if (items == document.end() || !items->is_object()) throw DecodingError("the catalogue lacks its items");
    // The loop follows the program's items, not the file's: one missing entry rejects the whole
    // catalogue, while an entry under an unknown name is ignored. A new ModelItem therefore needs
    // an entry in the file.
    for (ModelItem item : allCases<ModelItem>()) {
        const auto entry = items->find(std::string(rawValue(item)));
        if (entry == items->end() || !entry->is_object())
            throw DecodingError("the catalogue lacks the item " + std::string(rawValue(item)));
        // Lower-cased once; the digest names files, so it must be well formed before any path is built.
        const Download probe("", std::nullopt, text(*entry, "sha256"), 0);
        if (!isSHA256Hex(probe.sha256))
            throw DecodingError("the digest of " + std::string(rawValue(item)) + " is not 64 hexadecimal digits");
        const auto size = entry->find("size");
        // The type test comes first, so 5.0 is refused as a floating-point number and get() reads
        // an integer.
        if (size == entry->end() || !size->is_number_integer() || size->get<std::int64_t>() <= 0)
            throw DecodingError("the size of " + std::string(rawValue(item)) + " is not a positive integer");
        std::int64_t unpacked = 0;
        // A missing field leaves 0, which unpackedLimit() takes as not stated. A written 0 is
        // refused, so it cannot pass for a missing field.
        if (const auto holds = entry->find("unpackedSize"); holds != entry->end()) {
            if (!holds->is_number_integer() || holds->get<std::int64_t>() <= 0)
                throw DecodingError("the unpacked size of " + std::string(rawValue(item)) + " is not a positive integer");
            unpacked = holds->get<std::int64_t>();
        }
        // The digest is taken from the probe, not from the entry, to keep the lower-cased form.
        c.pins[item] = Pin{probe.sha256, size->get<std::int64_t>(), unpacked};
    }
    return c;
}

ModelCatalogue ModelCatalogue::load(const std::filesystem::path& file) { return decode(platform::readFile(file)); }

// For rime-ice this text is also the release tag in the download address, so a change here needs
// the matching digest and size in the catalogue file. The other items' addresses do not use it.
std::string_view ModelCatalogue::version(ModelItem item) {
    switch (item) {
        case ModelItem::grammarModel: return "LTS";
        case ModelItem::rimeIce: return "2026.06.30";
        case ModelItem::pellornModel: return "pell-v3.1-small";
        case ModelItem::loanwordDictionary: return "2026-11-28";
    }
    return "";
}

std::string_view ModelCatalogue::license(ModelItem item) {
    switch (item) {
        case ModelItem::grammarModel: return "CC-BY-4.0";
        case ModelItem::rimeIce: return "GPL-3.0";
        case ModelItem::pellornModel:
        case ModelItem::loanwordDictionary: return "CC-BY-SA-4.0";
    }
    return "";
}

// These are the two items latestRelease() searches for; keep both places in step.
bool ModelCatalogue::followsUpstream(ModelItem item) {
    return item == ModelItem::grammarModel || item == ModelItem::rimeIce;
}

// The reference points into the map and lasts only as long as its entry. decode() fills in every
// item, so the throw concerns a catalogue built another way.
const ModelCatalogue::Pin& ModelCatalogue::pin(ModelItem item) const {
    const auto found = pins.find(item);
    if (found == pins.end()) throw std::out_of_range("the catalogue has no pin for " + std::string(rawValue(item)));
    return found->second;
}

std::uint64_t ModelCatalogue::unpackedLimit(ModelItem item) const {
    const Pin& p = pin(item);
    // A stated size wins even when it is below the default: with a download of 1000 bytes, a
    // stated 5000 gives 5000, and none stated gives 16000.
    if (p.unpackedSize > 0) return static_cast<std::uint64_t>(p.unpackedSize);
    return defaultUnpackedLimit(p.size);
}

Download ModelCatalogue::download(ModelItem item) const {
    const Pin& p = pin(item);
    // Eight digits of the digest go into the file names on the maker's server, so a file with a
    // new digest gets a new address. A digest starting "1a2b3c4d" gives
    // "loanwords-extended-1a2b3c4d.bin".
    const std::string prefix = p.sha256.substr(0, 8);
    switch (item) {
        case ModelItem::grammarModel:
            // This item alone has a second address, where the file keeps its upstream name and the
            // digest does not appear.
            return Download(makerServer + "models/" + std::string(RimeSchema::grammarLanguage) + "-" + prefix + ".gram",
                            sourceHost + wanxiangOwner + "/" + std::string(grammarRepository) + "/releases/download/" +
                                std::string(grammarTag) + "/" + std::string(grammarAsset),
                            p.sha256, p.size);
        case ModelItem::rimeIce:
            return Download(sourceHost + rimeIceOwner + "/" + std::string(rimeIceRepository) + "/releases/download/" +
                                std::string(version(item)) + "/" + std::string(rimeIceAsset),
                            std::nullopt, p.sha256, p.size);
        case ModelItem::pellornModel:
            // The commit identifier in the path ties the address to one state of the repository,
            // whatever is committed later.
            return Download(modelHub + pellOwner + "/" + std::string(pellRepository) + "/resolve/" + pellRevision + "/" +
                                std::string(pellFile),
                            std::nullopt, p.sha256, p.size);
        case ModelItem::loanwordDictionary:
            return Download(makerServer + "models/loanwords-extended-" + prefix + ".bin", std::nullopt, p.sha256, p.size);
    }
    // Without a known item there is no address to build, so this throws where version() and
    // license() return empty text.
    throw std::out_of_range("unknown item");
}

Release ModelCatalogue::pinned(ModelItem item) const {
    // The earliest possible time ranks the pinned release before any upstream one with a real
    // upload time.
    return Release{std::string(version(item)), download(item), platform::TimePoint::min()};
}

std::optional<Release> ModelCatalogue::latestRelease(ModelItem item, const URLSession& session, platform::TimePoint now,
                                                     const platform::CancellationToken* cancellation) const {
    switch (item) {
        case ModelItem::pellornModel:
        case ModelItem::loanwordDictionary: return std::nullopt;
        case ModelItem::grammarModel:
            // The grammar model is looked for under its one fixed tag, so no tag pattern is
            // passed.
            return GitHubReleases::newest(grammarAsset, wanxiangOwner + "/" + std::string(grammarRepository),
                                          std::string(grammarTag), std::nullopt, minimumReleaseAge, now, session,
                                          sourceAPI, cancellation);
        case ModelItem::rimeIce:
            // Here the tag changes with each release, so a pattern takes the place of a fixed tag:
            // "2026.06.30" fits it, "2026.6.30" does not.
            return GitHubReleases::newest(rimeIceAsset, rimeIceOwner + "/" + std::string(rimeIceRepository),
                                          std::nullopt, std::string(rimeIceTagPattern), minimumReleaseAge, now,
                                          session, sourceAPI, cancellation);
    }
    return std::nullopt;
}

}  // namespace ravo
