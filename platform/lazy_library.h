#pragma once
// A shared library opened at its first use instead of at the program's start:
// a process that never takes the path that needs it never maps it, nor the
// libraries it pulls in (libcurl brings some twenty, TLS and Kerberos among
// them, whose pages would otherwise stay resident in the engine).

#include <mutex>
#include <string>

namespace platform {

class LazyLibrary {
public:
    // `soname` as the dynamic loader finds it, e.g. "libcurl.so.4".
    explicit LazyLibrary(std::string soname) : soname_(std::move(soname)) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's function `name` typed as F (write F as decltype(name)),
    // opening the library on the first call; nullptr when the library or the
    // symbol is missing. The library stays open for the process's life.
    template <typename F>
    F* function(const char* name) {
        return reinterpret_cast<F*>(symbol(name));
    }
    void* symbol(const char* name);
    bool isOpen();
    const std::string& soname() const { return soname_; }

private:
    std::string soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
};

}  // namespace platform
