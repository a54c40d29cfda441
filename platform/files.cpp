#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifndef RAVO_DEFAULT_RESOURCE_DIR
#define RAVO_DEFAULT_RESOURCE_DIR "resources"
#endif

namespace platform {
namespace fs = std::filesystem;

namespace {
std::string errnoText() { return std::strerror(errno); }

std::string temporarySuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000);
}
}  // namespace

fs::path temporaryPath(const fs::path& path, bool hidden) {
    if (!hidden) return path.string() + temporarySuffix();
    return path.parent_path() / ("." + path.filename().string() + temporarySuffix() + ".tmp");
}

void atomicWrite(const fs::path& path, std::string_view bytes) { atomicWriteWith(path, bytes, {}); }

void atomicWriteWith(const fs::path& path, std::string_view bytes, AtomicWriteOptions options) {
    std::error_code ec;
    if (options.createFolders && path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw FileError(path.parent_path(), "Cannot create folder (" + ec.message() + ")");
    }
    const fs::path temporary = temporaryPath(path, options.hiddenTemporary);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(temporary, "Cannot create file (" + errnoText() + ")");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string reason = errnoText();
            ::close(fd);
            ::unlink(temporary.c_str());
            throw FileError(path, "Cannot write file (" + reason + ")");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        throw FileError(path, "Cannot write file (" + reason + ")");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        throw FileError(path, "Cannot replace file (" + reason + ")");
    }
}

void replaceFile(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec) throw FileError(destination.parent_path(), "Cannot create folder (" + ec.message() + ")");
    }
    if (::rename(source.c_str(), destination.c_str()) == 0) return;
    if (errno != EXDEV) throw FileError(destination, "Cannot replace file (" + errnoText() + ")");
    // Another file system: a copy beside the destination, then the rename.
    const fs::path temporary = destination.string() + temporarySuffix();
    fs::copy_file(source, temporary, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw FileError(destination, "Cannot copy file (" + ec.message() + ")");
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const std::string reason = errnoText();
        ::unlink(temporary.c_str());
        throw FileError(destination, "Cannot replace file (" + reason + ")");
    }
    fs::remove(source, ec);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, "Cannot open file");
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(path, "Cannot read file");
    return out;
}

std::optional<std::string> readFileIfPresent(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    return readFile(path);
}

fs::path Locations::defaultResources() {
    if (const char* r = std::getenv("RAVO_RESOURCES"); r != nullptr && *r != '\0') return r;
    return RAVO_DEFAULT_RESOURCE_DIR;
}

Locations Locations::standard() {
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v != nullptr ? v : "";
    };
    if (const std::string home = env("RAVO_HOME"); !home.empty()) return under(home);
    const fs::path userHome = env("HOME").empty() ? fs::path("/tmp") : fs::path(env("HOME"));
    auto xdg = [&](const char* name, const char* fallback) {
        const std::string v = env(name);
        return (v.empty() ? userHome / fallback : fs::path(v)) / "Ravo";
    };
    return Locations{xdg("XDG_DATA_HOME", ".local/share"), xdg("XDG_CONFIG_HOME", ".config"),
                     xdg("XDG_CACHE_HOME", ".cache"), defaultResources()};
}

Locations Locations::under(const fs::path& root, fs::path resources) {
    return Locations{root / "data", root / "config", root / "cache", std::move(resources)};
}

MappedFile MappedFile::open(const fs::path& path) {
    MappedFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, "Cannot open file (" + errnoText() + ")");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError(path, "Not a readable file");
    }
    file.size_ = static_cast<std::size_t>(info.st_size);
    if (file.size_ > 0) {
        void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            file.data_ = static_cast<const std::uint8_t*>(p);
            file.mapped_ = true;
        }
    }
    ::close(fd);
    if (!file.mapped_) {
        std::string bytes = readFile(path);
        file.buffer_.assign(bytes.begin(), bytes.end());
        file.size_ = file.buffer_.size();
        file.data_ = file.buffer_.data();
    }
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    release();
    mapped_ = other.mapped_;
    size_ = other.size_;
    buffer_ = std::move(other.buffer_);
    data_ = mapped_ ? other.data_ : buffer_.data();
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = false;
    return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
    if (mapped_ && data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    buffer_.clear();
}

}  // namespace platform
