#pragma once
// The downloads module's HTTP session over libcurl: its request headers, the
// address policy (https only; loopback http only through a test setting),
// timeouts, and GET with redirects followed one checked hop at a time.
// Nothing is persisted: no cache, cookies or credentials.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/main_loop.h"

namespace ravo {

// Receives the final (not redirected) response; throwing from either call stops the transfer.
class ResponseBody {
public:
    virtual ~ResponseBody() = default;
    // The status and the announced length (-1 when the server sends none), before any byte.
    virtual void begin(int status, std::int64_t expectedLength) = 0;
    virtual void write(std::string_view bytes) = 0;
};

struct URLSession {
    using Header = std::pair<std::string, std::string>;

    std::vector<Header> headers = {{"User-Agent", "Ravo"}, {"Accept-Language", "*"}};
    // A transfer that receives nothing for this long fails.
    std::chrono::seconds idleTimeout{60};
    int maximumRedirects = 16;
    // Test settings: plain http to 127.0.0.0/8, ::1 or localhost, and a PEM file of
    // certificate authorities to trust instead of the system's.
    bool allowsLoopbackHTTP = false;
    std::optional<std::filesystem::path> trustedCertificates;
    // Bytes the user can still use on the volume holding a folder; none when unknown.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> availableCapacity =
        volumeAvailableCapacity;

    // The program's shared session.
    static const URLSession& ravo();
    static std::optional<std::int64_t> volumeAvailableCapacity(const std::filesystem::path& folder);

    // Whether the session may request `url` (also each redirect target).
    bool permits(std::string_view url) const;

    // GET `url` with the session's headers and `extraHeaders`; 301, 302, 303, 307 and
    // 308 with a location are followed, every hop checked by `permits`. Throws
    // NetworkError, CancellationError or what `body` throws.
    void get(const std::string& url, const std::vector<Header>& extraHeaders, ResponseBody& body,
             const platform::CancellationToken* cancellation = nullptr) const;

    struct Response {
        int status = 0;
        std::string body;
    };
    // GET into memory, at most `maximumBytes` of body (a longer one is a NetworkError).
    Response get(const std::string& url, const std::vector<Header>& extraHeaders, std::size_t maximumBytes,
                 const platform::CancellationToken* cancellation = nullptr) const;
};

// A token that is never cancelled.
platform::CancellationToken neverCancelled();

}  // namespace ravo
