#pragma once
// Unpacking zip archives through libarchive. Only plain files and folders are
// written, below the destination: an entry with an absolute path, a ".."
// component or a link, or an archive that unpacks to more than the cap, fails
// the extraction (what was written before stays, as with any failed extraction).

#include <cstdint>
#include <filesystem>
#include <functional>

namespace ravo {

struct ZipArchive {
    static constexpr std::uint64_t defaultMaximumSize = 4ull << 30;

    // Which entries to write, by their path in the archive; the others are skipped unread.
    using Wanted = std::function<bool(const std::filesystem::path&)>;

    // Creates `destination` (its error is thrown as std::filesystem::filesystem_error);
    // every other failure is DownloadError::extractionFailed. The cap counts the
    // bytes written, so what is skipped does not count.
    static void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
                        std::uint64_t maximumSize = defaultMaximumSize, const Wanted& wanted = nullptr);
};

}  // namespace ravo
