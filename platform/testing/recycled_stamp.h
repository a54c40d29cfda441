#pragma once
// A file replaced so that it looks like the version it replaced: the same
// inode, size and modification time, as ext4 (which hands a freed inode to the
// next new file) and a clock of coarse ticks leave two quick replacements.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace platform::testing {

class RecycledStamp {
public:
    // Keeps the file's inode and time as they are now.
    explicit RecycledStamp(std::filesystem::path file) : file_(std::move(file)), kept_(file_.string() + ".kept") {
        struct stat status {};
        if (::stat(file_.c_str(), &status) != 0) throw std::runtime_error("no file to keep: " + file_.string());
        inode_ = status.st_ino;
        modified_ = status.st_mtim;
        keep();
    }
    ~RecycledStamp() { ::unlink(kept_.c_str()); }
    RecycledStamp(const RecycledStamp&) = delete;
    RecycledStamp& operator=(const RecycledStamp&) = delete;

    // After another writer replaced the file: its new contents go into the kept
    // inode, which gets the kept time back and takes the file's place again.
    void operator()() {
        std::ifstream in(file_, std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(kept_, std::ios::binary | std::ios::trunc) << contents;
        const timespec times[2] = {{0, UTIME_OMIT}, modified_};
        if (::utimensat(AT_FDCWD, kept_.c_str(), times, 0) != 0 || ::rename(kept_.c_str(), file_.c_str()) != 0)
            throw std::runtime_error("cannot recycle " + file_.string());
        keep();
    }

    // Whether the file now has the kept inode and time.
    bool looksKept() const {
        struct stat status {};
        return ::stat(file_.c_str(), &status) == 0 && status.st_ino == inode_ &&
               status.st_mtim.tv_sec == modified_.tv_sec && status.st_mtim.tv_nsec == modified_.tv_nsec;
    }

private:
    // A second name holds the inode while another writer's rename drops the first.
    void keep() {
        if (::link(file_.c_str(), kept_.c_str()) != 0) throw std::runtime_error("cannot keep " + file_.string());
    }

    std::filesystem::path file_, kept_;
    ino_t inode_ = 0;
    timespec modified_{};
};

}  // namespace platform::testing
