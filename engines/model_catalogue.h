#pragma once
// The catalogue of the optional data items: for each, its pinned release
// (address, digest, size, version), licence, and whether newer upstream releases
// are looked for. Paths, file names, versions, tags and licences are fixed here;
// the hosts, owner accounts, model revision, sizes and digests are configuration,
// read from a catalogue file (the program's is "model_catalogue.json" among the
// resources).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/download.h"
#include "downloads/github_releases.h"
#include "downloads/url_session.h"
#include "engines/model_item.h"
#include "platform/clock.h"

namespace ravo {

class ModelCatalogue {
public:
    // An upstream release is offered only when its asset is at least this old (14 days).
    static constexpr double minimumReleaseAge = 1209600;
    static constexpr std::string_view fileName = "model_catalogue.json";

    struct Pin {
        std::string sha256;  // 64 lower-case hexadecimal digits
        std::int64_t size = 0;
        // What an archive holds unpacked ("unpackedSize"), 0 when the catalogue
        // does not say: the most an install may write of it.
        std::int64_t unpackedSize = 0;
        bool operator==(const Pin&) const = default;
    };

    // Each address ends in "/".
    std::string makerServer;  // the maker's file server
    std::string sourceHost;   // the source-hosting service's web address
    std::string sourceAPI;    // its REST API
    std::string modelHub;     // the public model hub
    std::string wanxiangOwner, rimeIceOwner, pellOwner;
    std::string pellRevision;  // a 40-digit commit identifier
    std::map<ModelItem, Pin> pins;

    // Throws platform::DecodingError for a file that breaks the format (a missing
    // field, a digest that is not 64 hexadecimal digits, an address without a
    // scheme), platform::FileError when it cannot be read.
    static ModelCatalogue load(const std::filesystem::path& file);
    static ModelCatalogue decode(std::string_view json);

    static std::string_view version(ModelItem item);
    static std::string_view license(ModelItem item);
    static bool followsUpstream(ModelItem item);

    Download download(ModelItem item) const;
    // The most bytes an install of the item may unpack: what the catalogue says
    // the archive holds, else sixteen times its download size.
    std::uint64_t unpackedLimit(ModelItem item) const;
    // For an archive the catalogue says nothing of: text packs about four to one.
    static std::uint64_t defaultUnpackedLimit(std::int64_t downloadSize) {
        return downloadSize > 0 ? static_cast<std::uint64_t>(downloadSize) * 16 : 0;
    }
    // Its version and download, uploaded in the distant past.
    Release pinned(ModelItem item) const;
    // The newest upstream release at least minimumReleaseAge old, or none (always
    // none for the items that do not follow upstream, without a request). Throws
    // what the release listing throws.
    std::optional<Release> latestRelease(ModelItem item, const URLSession& session, platform::TimePoint now,
                                         const platform::CancellationToken* cancellation = nullptr) const;

private:
    const Pin& pin(ModelItem item) const;
};

}  // namespace ravo
