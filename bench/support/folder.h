#pragma once
// A fresh folder under the system's temporary folder for one benchmark,
// removed with everything in it afterwards.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace ravo::bench {

class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("ravo-bench-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::filesystem::path database() const { return path_ / "learned.sqlite"; }

private:
    std::filesystem::path path_;
};

}  // namespace ravo::bench
