#pragma once
// Every open of a file by some process leaves a marker beside it, removed when
// that open ends cleanly. A marker whose process is gone (killed, crashed, or
// the machine went down) tells the next opener to check the whole file, which
// a clean history lets it skip.

#include <filesystem>

namespace ravo {

class OpenMarkers {
public:
    // Sweeps the markers of processes that are gone, then leaves this open's own.
    explicit OpenMarkers(const std::filesystem::path& file);
    ~OpenMarkers();
    OpenMarkers(const OpenMarkers&) = delete;
    OpenMarkers& operator=(const OpenMarkers&) = delete;

    // Whether some earlier open of the file ended without closing it.
    bool uncleanBefore() const { return uncleanBefore_; }

private:
    std::filesystem::path own_;
    bool uncleanBefore_ = false;
};

}  // namespace ravo
