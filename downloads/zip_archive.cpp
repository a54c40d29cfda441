/*
 * Unpacks a zip file below one folder with libarchive functions looked up at run time. Each entry
 * goes from its header through a path check, a link check and the caller's filter before a folder
 * is made or a file is written block by block. One running byte total is carried through the files
 * written, so the cap applies to the archive as a whole. A failed check throws and ends the
 * extraction at that entry, and the entries before it stay on disk.
 */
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
#include "platform/lazy_library.h"

namespace ravo {
namespace fs = std::filesystem;
namespace {

// libarchive (with the compression and XML libraries it pulls in) is opened
// at the first archive, not linked: most runs of the engine never unpack one.
struct Archive {
    decltype(archive_read_new)* read_new = nullptr;
    decltype(archive_read_free)* read_free = nullptr;
    decltype(archive_read_support_format_zip)* support_format_zip = nullptr;
    decltype(archive_read_open_filename)* open_filename = nullptr;
    decltype(archive_read_next_header)* next_header = nullptr;
    decltype(archive_read_data_block)* data_block = nullptr;
    decltype(archive_entry_pathname_utf8)* pathname_utf8 = nullptr;
    decltype(archive_entry_pathname)* pathname = nullptr;
    decltype(archive_entry_hardlink)* hardlink = nullptr;
    decltype(archive_entry_symlink)* symlink = nullptr;
    decltype(archive_entry_filetype)* filetype = nullptr;

    // One missing function makes the whole table unusable, so code that holds the table can call
    // through it without testing pointers.
    bool complete() const {
        return read_new && read_free && support_format_zip && open_filename && next_header && data_block &&
               pathname_utf8 && pathname && hardlink && symlink && filetype;
    }
};

// Throws DownloadError::extractionFailed() when the library cannot be opened.
const Archive& libarchive() {
    // Built once, on first use. An incomplete table is kept as well, so later calls throw again
    // instead of retrying.
    static const Archive loaded = [] {
        // Static so that the library object outlives this lambda, because the table keeps pointers
        // into the library.
        static platform::LazyLibrary library(RAVO_ARCHIVE_SONAME);
        Archive a;
        a.read_new = library.function<decltype(archive_read_new)>("archive_read_new");
        a.read_free = library.function<decltype(archive_read_free)>("archive_read_free");
        a.support_format_zip = library.function<decltype(archive_read_support_format_zip)>("archive_read_support_format_zip");
        a.open_filename = library.function<decltype(archive_read_open_filename)>("archive_read_open_filename");
        a.next_header = library.function<decltype(archive_read_next_header)>("archive_read_next_header");
        a.data_block = library.function<decltype(archive_read_data_block)>("archive_read_data_block");
        a.pathname_utf8 = library.function<decltype(archive_entry_pathname_utf8)>("archive_entry_pathname_utf8");
        a.pathname = library.function<decltype(archive_entry_pathname)>("archive_entry_pathname");
        a.hardlink = library.function<decltype(archive_entry_hardlink)>("archive_entry_hardlink");
        a.symlink = library.function<decltype(archive_entry_symlink)>("archive_entry_symlink");
        a.filetype = library.function<decltype(archive_entry_filetype)>("archive_entry_filetype");
        return a;
    }();
    if (!loaded.complete()) throw DownloadError::extractionFailed();
    return loaded;
}

// Frees the reader on every way out of extract, throws included. The table was already complete
// when the reader was made, so this call does not throw.
struct ReaderDeleter {
    void operator()(archive* a) const { libarchive().read_free(a); }
};

// The entry's path below the destination, or none when it would leave it.
std::optional<fs::path> safeRelativePath(const char* name) {
    if (name == nullptr || *name == '\0') return std::nullopt;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
    fs::path out;
    // Rebuilds the path from its plain parts: "a/./b/" becomes "a/b". "a/../b" is refused although
    // it would stay inside, so no resolving is needed.
    for (const auto& part : path) {
        const std::string piece = part.string();
        if (piece == "..") return std::nullopt;
        if (piece.empty() || piece == ".") continue;
        // A backslash is a separator to the zip's maker on some systems.
        if (piece.find('\\') != std::string::npos) return std::nullopt;
        out /= part;
    }
    // A name such as "./" leaves nothing to write to and counts as refused.
    if (out.empty()) return std::nullopt;
    return out;
}

// Writes the data of the entry whose header was read last. The caller keeps total across entries.
// An existing file is truncated, so a repeated name leaves the later content while both count
// towards the cap.
void writeEntry(archive* reader, const fs::path& target, std::uint64_t& total, std::uint64_t maximum) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) throw DownloadError::extractionFailed();
    // O_NOFOLLOW: a link put in place outside this extraction is not written through.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw DownloadError::extractionFailed();
    // Closes the descriptor when a throw below leaves the function.
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // The end of the last block, which is also the file's length so far.
    la_int64_t written = 0;
    for (;;) {
        const int status = libarchive().data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        // libarchive's codes fall as severity rises, so warnings pass and failures stop here.
        if (status < ARCHIVE_WARN) throw DownloadError::extractionFailed();
        // Sparse holes count against the cap too.
        const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
        // Blocks must come in ascending order without overlap, or the unsigned subtraction below
        // would miscount. With written at 100, a block of 50 bytes at offset 300 ends at 350 and
        // adds 250 to the total.
        if (offset < written) throw DownloadError::extractionFailed();
        total += end - static_cast<std::uint64_t>(written);
        // Tested before the write, so the block that would pass the cap never reaches the disk.
        if (total > maximum) throw DownloadError::extractionFailed();
        if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) throw DownloadError::extractionFailed();
        written = static_cast<la_int64_t>(end);
    }
    // Sets the final length explicitly: a last block of no bytes at a later offset moves written,
    // but writing nothing does not extend the file.
    if (::ftruncate(fd, written) != 0) throw DownloadError::extractionFailed();
    closer.reset();
}

}  // namespace

void ZipArchive::extract(const fs::path& archivePath, const fs::path& destination, std::uint64_t maximumSize,
                         const Wanted& wanted) {
    // Fetched before the folder is created, so a library that is not usable leaves no empty
    // destination behind.
    const Archive& a = libarchive();
    fs::create_directories(destination);
    std::unique_ptr<archive, ReaderDeleter> reader(a.read_new());
    if (!reader) throw DownloadError::extractionFailed();
    a.support_format_zip(reader.get());
    if (a.open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw DownloadError::extractionFailed();
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = a.next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw DownloadError::extractionFailed();
        // The UTF-8 form is preferred. If it cannot be had, the other form is tried, and a null
        // from both is refused by the path check.
        const char* name = a.pathname_utf8(entry);
        if (name == nullptr) name = a.pathname(entry);
        const auto relative = safeRelativePath(name);
        if (!relative) throw DownloadError::extractionFailed();
        if (a.hardlink(entry) != nullptr || a.symlink(entry) != nullptr)
            throw DownloadError::extractionFailed();
        // Comes after the path and link checks, so a bad entry fails the extraction even when the
        // caller does not want it. An empty filter takes every entry.
        if (wanted && !wanted(*relative)) continue;
        const fs::path target = destination / *relative;
        switch (a.filetype(entry)) {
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
