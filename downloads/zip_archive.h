#pragma once
// Unpacking zip archives through libarchive. Only plain files and folders are
// written, below the destination: an entry with an absolute path, a ".."
// component or a link, or an archive that unpacks to more than the cap, fails
// the extraction (what was written before stays, as with any failed extraction).

#include <cstdint>
#include <filesystem>

namespace ravo {

struct ZipArchive {
    static constexpr std::uint64_t defaultMaximumSize = 4ull << 30;

    // Creates `destination` (its error is thrown as std::filesystem::filesystem_error);
    // every other failure is DownloadError::extractionFailed.
    static void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
                        std::uint64_t maximumSize = defaultMaximumSize);
};

}  // namespace ravo
