#include "downloads/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "downloads/download.h"

namespace ravo {
namespace fs = std::filesystem;
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The entry's path below the destination, or none when it would leave it.
std::optional<fs::path> safeRelativePath(const char* name) {
    if (name == nullptr || *name == '\0') return std::nullopt;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
    fs::path out;
    for (const auto& part : path) {
        const std::string piece = part.string();
        if (piece == "..") return std::nullopt;
        if (piece.empty() || piece == ".") continue;
        // A backslash is a separator to the zip's maker on some systems.
        if (piece.find('\\') != std::string::npos) return std::nullopt;
        out /= part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

void writeEntry(archive* reader, const fs::path& target, std::uint64_t& total, std::uint64_t maximum) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) throw DownloadError::extractionFailed();
    // O_NOFOLLOW: a link put in place outside this extraction is not written through.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw DownloadError::extractionFailed();
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw DownloadError::extractionFailed();
        // Sparse holes count against the cap too.
        const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
        if (offset < written) throw DownloadError::extractionFailed();
        total += end - static_cast<std::uint64_t>(written);
        if (total > maximum) throw DownloadError::extractionFailed();
        if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) throw DownloadError::extractionFailed();
        written = static_cast<la_int64_t>(end);
    }
    if (::ftruncate(fd, written) != 0) throw DownloadError::extractionFailed();
    closer.reset();
}

}  // namespace

void ZipArchive::extract(const fs::path& archivePath, const fs::path& destination, std::uint64_t maximumSize,
                         const Wanted& wanted) {
    fs::create_directories(destination);
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) throw DownloadError::extractionFailed();
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw DownloadError::extractionFailed();
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw DownloadError::extractionFailed();
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr) name = archive_entry_pathname(entry);
        const auto relative = safeRelativePath(name);
        if (!relative) throw DownloadError::extractionFailed();
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr)
            throw DownloadError::extractionFailed();
        if (wanted && !wanted(*relative)) continue;
        const fs::path target = destination / *relative;
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR: {
                std::error_code error;
                fs::create_directories(target, error);
                if (error) throw DownloadError::extractionFailed();
                break;
            }
            case AE_IFREG:
                writeEntry(reader.get(), target, total, maximumSize);
                break;
            default:  // links, devices, sockets
                throw DownloadError::extractionFailed();
        }
    }
}

}  // namespace ravo
