#pragma once
// An HTTP (or HTTPS, with a certificate made for the run) server on 127.0.0.1
// at a free port, for tests of the download client. Handlers run on the
// server's threads; `gate()` holds slow handlers until the test opens it.

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "downloads/url_session.h"

namespace ravo::testing {

// Blocks handlers until opened (at the latest when the server stops).
class Gate {
public:
    void open();
    // Waits until opened; false when the wait gave up after `limit`.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class LoopbackServer {
public:
    // With `certificateFolder` the server speaks https with a self-signed
    // certificate for 127.0.0.1 written there as "ca.pem".
    explicit LoopbackServer(const std::filesystem::path* certificateFolder = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& http() { return *server_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    Gate& gate() { return gate_; }
    // The certificate authorities a client must trust (https only).
    const std::filesystem::path& certificate() const { return certificate_; }

    // A session that may talk to this server (and to other loopback servers).
    URLSession session() const;

    // Serves `body` at `path`, with a Content-Length unless `chunked`.
    void serve(const std::string& path, std::string body, bool chunked = false);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::filesystem::path certificate_;
    Gate gate_;
};

// A zip archive made by the test: each entry is a name, its bytes and, for
// links, the target. Written with libarchive.
struct ZipEntry {
    std::string name;
    std::string bytes;
    enum class Kind { file, folder, symlink, hardlink } kind = Kind::file;
    std::string target;
    // For bombs: write `bytes` this many times into one entry.
    std::size_t repeat = 1;
};
void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

std::string sha256Hex(std::string_view bytes);

}  // namespace ravo::testing
