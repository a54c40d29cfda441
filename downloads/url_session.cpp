/*
 * Fetches addresses over HTTP through libcurl, which is loaded at run time, and hands the response
 * to a ResponseBody as it arrives. URLSession::get makes one Exchange per hop and follows
 * redirects itself, so that permits sees each address before it is requested. Exchange::onHeader
 * finds out whether a response is final and then calls begin on the body; onWrite passes on the
 * bytes that follow. The callbacks keep exceptions in the Exchange, since these must not unwind
 * through libcurl's C code, and get rethrows them after the transfer. The other get gathers the
 * body in memory up to a limit.
 */
#include "downloads/url_session.h"

#include <curl/curl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "downloads/download.h"
#include "platform/lazy_library.h"

namespace ravo {
namespace {

// libcurl (and the TLS, Kerberos and other libraries it pulls in) is opened
// at the first request: the engine process downloads rarely, and linked they
// would stay mapped and partly resident all the time.
struct Curl {
    // Each pointer takes its type from libcurl's own header, so calls through the table are
    // type-checked like direct ones.
    decltype(curl_global_init)* global_init = nullptr;
    decltype(curl_easy_init)* easy_init = nullptr;
    decltype(curl_easy_cleanup)* easy_cleanup = nullptr;
    decltype(curl_easy_setopt)* easy_setopt = nullptr;
    decltype(curl_easy_getinfo)* easy_getinfo = nullptr;
    decltype(curl_easy_strerror)* easy_strerror = nullptr;
    decltype(curl_free)* free = nullptr;
    decltype(curl_multi_init)* multi_init = nullptr;
    decltype(curl_multi_cleanup)* multi_cleanup = nullptr;
    decltype(curl_multi_add_handle)* multi_add_handle = nullptr;
    decltype(curl_multi_remove_handle)* multi_remove_handle = nullptr;
    decltype(curl_multi_perform)* multi_perform = nullptr;
    decltype(curl_multi_poll)* multi_poll = nullptr;
    decltype(curl_multi_info_read)* multi_info_read = nullptr;
    decltype(curl_slist_append)* slist_append = nullptr;
    decltype(curl_slist_free_all)* slist_free_all = nullptr;
    decltype(curl_url)* url = nullptr;
    decltype(curl_url_cleanup)* url_cleanup = nullptr;
    decltype(curl_url_get)* url_get = nullptr;
    decltype(curl_url_set)* url_set = nullptr;

    // A function added to the table needs its field, its lookup in curl() and its place in this
    // test; if left out here, it could be called while null.
    bool complete() const { return global_init && easy_init && easy_cleanup && easy_setopt && easy_getinfo && easy_strerror && free && multi_init && multi_cleanup && multi_add_handle && multi_remove_handle && multi_perform && multi_poll && multi_info_read && slist_append && slist_free_all && url && url_cleanup && url_get && url_set; }
};

const Curl& curl() {
    static const Curl loaded = [] {
        // Static so that it outlives the lambda, because the pointers in the table lead into this
        // library.
        static platform::LazyLibrary library(RAVO_CURL_SONAME);
        Curl c;
        c.global_init = library.function<decltype(curl_global_init)>("curl_global_init");
        c.easy_init = library.function<decltype(curl_easy_init)>("curl_easy_init");
        c.easy_cleanup = library.function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
        c.easy_setopt = library.function<decltype(curl_easy_setopt)>("curl_easy_setopt");
        c.easy_getinfo = library.function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
        c.easy_strerror = library.function<decltype(curl_easy_strerror)>("curl_easy_strerror");
        c.free = library.function<decltype(curl_free)>("curl_free");
        c.multi_init = library.function<decltype(curl_multi_init)>("curl_multi_init");
        c.multi_cleanup = library.function<decltype(curl_multi_cleanup)>("curl_multi_cleanup");
        c.multi_add_handle = library.function<decltype(curl_multi_add_handle)>("curl_multi_add_handle");
        c.multi_remove_handle = library.function<decltype(curl_multi_remove_handle)>("curl_multi_remove_handle");
        c.multi_perform = library.function<decltype(curl_multi_perform)>("curl_multi_perform");
        c.multi_poll = library.function<decltype(curl_multi_poll)>("curl_multi_poll");
        c.multi_info_read = library.function<decltype(curl_multi_info_read)>("curl_multi_info_read");
        c.slist_append = library.function<decltype(curl_slist_append)>("curl_slist_append");
        c.slist_free_all = library.function<decltype(curl_slist_free_all)>("curl_slist_free_all");
        c.url = library.function<decltype(curl_url)>("curl_url");
        c.url_cleanup = library.function<decltype(curl_url_cleanup)>("curl_url_cleanup");
        c.url_get = library.function<decltype(curl_url_get)>("curl_url_get");
        c.url_set = library.function<decltype(curl_url_set)>("curl_url_set");
        return c;
    }();
    // The table is filled once and kept, so after a failed lookup each later call throws here as
    // well, without another try.
    if (!loaded.complete()) throw NetworkError(CURLE_FAILED_INIT, "The HTTP client could not start.");
    return loaded;
}

// libcurl wants its global set-up done before other calls, so permits and get both start here. If
// curl() throws, call_once leaves the flag unset and the next call tries again.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl().global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free the libcurl handles on each way out, exceptions included.
// They run only for non-null handles, which exist only after curl() has succeeded, so the lookup
// does not throw here.
struct EasyDeleter {
    void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl().multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct URLDeleter {
    void operator()(CURLU* u) const { curl().url_cleanup(u); }
};

std::string lowercased(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, and a plain char above 127 may be negative.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// libcurl allocates the string, so it is copied and then released with curl_free. A part that the
// address lacks gives nullopt.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl().url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl().free(value);
    return out;
}

bool isLoopbackHost(std::string host) {
    host = lowercased(host);
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 in dotted form.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

// Other 3xx codes, such as 304, are not followed and reach the body as a final response.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request without following redirects: headers of the final response go to `body`.
struct Exchange {
    ResponseBody* body = nullptr;
    // A redirect status without a Location value cannot be followed, so such a response counts as
    // final.
    bool sawLocation = false;
    // Stays empty when the header is missing or is not a plain number; begin then receives -1.
    std::optional<std::int64_t> contentLength;
    bool redirected = false;
    // Set just before begin is called. Until then onWrite takes incoming bytes for the body of a
    // redirect and drops them.
    bool final = false;
    std::size_t discarded = 0;
    std::exception_ptr error;
    CURL* easy = nullptr;
    const platform::CancellationToken* cancellation = nullptr;

    // libcurl takes a plain C function, so this is static and gets its object back through
    // context. Returning anything but the number of bytes received makes libcurl abort the
    // transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* context) {
        auto& self = *static_cast<Exchange*>(context);
        const std::string_view line(data, size * count);
        try {
            self.header(line);
        } catch (...) {
            self.error = std::current_exception();
            return 0;
        }
        return size * count;
    }

    // Called for one header line at a time. Location and Content-Length are only noted as they
    // come, in whatever order, and the response is judged at the blank line that ends its headers.
    void header(std::string_view line) {
        if (line.rfind("HTTP/", 0) == 0) {  // a new response (after 1xx or a redirect)
            sawLocation = false;
            contentLength.reset();
            return;
        }
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            // An interim 1xx response ends with a blank line too; the real response is still to
            // come.
            if (status < 200) return;
            if (isRedirect(status) && sawLocation) {
                redirected = true;
                return;
            }
            final = true;
            body->begin(static_cast<int>(status), contentLength.value_or(-1));
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name = lowercased(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        if (name == "location" && !value.empty()) {
            sawLocation = true;
        } else if (name == "content-length") {
            std::int64_t n = 0;
            bool digits = !value.empty();
            for (char c : value) {
                // The bound is tested before a digit is added: with n at most (INT64_MAX - 9) /
                // 10, n * 10 + 9 still fits. A longer number, a sign or a letter leaves the length
                // unknown.
                if (!std::isdigit(static_cast<unsigned char>(c)) || n > (INT64_MAX - 9) / 10) {
                    digits = false;
                    break;
                }
                n = n * 10 + (c - '0');
            }
            if (digits) contentLength = n;
        }
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* context) {
        auto& self = *static_cast<Exchange*>(context);
        const size_t n = size * count;
        // Data can arrive many times within one multi_perform call, before the loop in get looks
        // at the token again.
        if (self.cancellation != nullptr && self.cancellation->isCancelled()) {
            self.error = std::make_exception_ptr(CancellationError());
            return 0;
        }
        if (!self.final) {
            // The body of a redirect is read and dropped, but only a little of it.
            self.discarded += n;
            // Beyond 1 MiB the transfer is aborted with no stored exception, so get reports
            // libcurl's own write error.
            return self.discarded > (1u << 20) ? 0 : n;
        }
        try {
            self.body->write(std::string_view(data, n));
        } catch (...) {
            self.error = std::current_exception();
            return 0;
        }
        return n;
    }
};

}  // namespace

platform::CancellationToken neverCancelled() {
    return platform::CancellationToken(std::make_shared<std::atomic<bool>>(false));
}

const URLSession& URLSession::ravo() {
    static const URLSession session;
    return session;
}

// f_bavail counts the blocks open to ordinary users, without those reserved for root, in units of
// f_frsize: 1000 blocks of 4096 bytes give 4096000. A folder that does not exist gives nullopt.
std::optional<std::int64_t> URLSession::volumeAvailableCapacity(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// Reads the address with libcurl's own parser, so that check and transfer agree on its parts.
// https passes for any host; http passes only for a loopback host, and only if the session allows
// it. Text that does not parse is refused.
bool URLSession::permits(std::string_view address) const {
    initialiseCurl();
    std::unique_ptr<CURLU, URLDeleter> url(curl().url());
    if (!url) return false;
    // The flag lets schemes unknown to this libcurl parse as well, which leaves the refusal to the
    // comparison below.
    if (curl().url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    if (!scheme) return false;
    const std::string s = lowercased(*scheme);
    if (s == "https") return true;
    if (s != "http" || !allowsLoopbackHTTP) return false;
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    return host && isLoopbackHost(*host);
}

// Blocks until the final response has ended. An HTTP error such as 404 is a normal return here, as
// the status only goes to begin, so the body or the caller has to judge it.
void URLSession::get(const std::string& address, const std::vector<Header>& extraHeaders, ResponseBody& body,
                     const platform::CancellationToken* cancellation) const {
    initialiseCurl();
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    for (const auto* list : {&headers, &extraHeaders})
        for (const auto& [name, value] : *list) {
            // On failure append returns null and leaves the old list alone, still owned by
            // headerList. On success the result includes the old list, so ownership is released
            // first; reset alone would free nodes that grown still uses.
            curl_slist* grown = curl().slist_append(headerList.get(), (name + ": " + value).c_str());
            if (grown == nullptr) throw NetworkError(CURLE_OUT_OF_MEMORY, "Out of memory.");
            headerList.release();
            headerList.reset(grown);
        }
    // Shared by all hops, so a redirect to the same host can reuse the open connection. The multi
    // interface also returns between steps, which lets the loop below notice a cancellation.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl().multi_init());
    if (!multi) throw NetworkError(CURLE_FAILED_INIT, "The HTTP client could not start.");

    std::string url = address;
    for (int hop = 0;; ++hop) {
        // Hop 0 is the first request, so a maximum of 5 allows six requests in all.
        if (hop > maximumRedirects) throw NetworkError(CURLE_TOO_MANY_REDIRECTS, "Too many redirects.");
        // Redirect targets pass through here too, so an https server cannot send the download on
        // to plain http at an outside host.
        if (!permits(url)) throw NetworkError(CURLE_UNSUPPORTED_PROTOCOL, "Refused a download address that is not https: " + url);
        std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
        if (!easy) throw NetworkError(CURLE_FAILED_INIT, "The HTTP client could not start.");
        Exchange exchange;
        exchange.body = &body;
        exchange.easy = easy.get();
        exchange.cancellation = cancellation;
        char errorText[CURL_ERROR_SIZE] = {};
        CURL* e = easy.get();
        curl().easy_setopt(e, CURLOPT_URL, url.c_str());
        curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, allowsLoopbackHTTP ? "http,https" : "https");
        // Keeps libcurl from using signals for its timeouts, which does not work well in a process
        // with several threads.
        curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(idleTimeout.count()));
        // Together with the next option this ends a transfer that stays below one byte per second
        // for idleTimeout. There is no limit on the total time, so a large file may load slowly as
        // long as it moves.
        curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idleTimeout.count()));
        // libcurl keeps the pointer and does not copy the list, so headerList has to outlive the
        // transfer.
        curl().easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
        curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        curl().easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
        curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
        curl().easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
        curl().easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
        if (trustedCertificates) curl().easy_setopt(e, CURLOPT_CAINFO, trustedCertificates->c_str());

        curl().multi_add_handle(multi.get(), e);
        CURLcode result = CURLE_OK;
        bool done = false;
        while (!done) {
            int running = 0;
            curl().multi_perform(multi.get(), &running);
            int queued = 0;
            while (CURLMsg* message = curl().multi_info_read(multi.get(), &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
                    // Read before the handle is removed, because the message does not survive
                    // multi_remove_handle.
                    result = message->data.result;
                    done = true;
                }
            if (done) break;
            if (cancellation != nullptr && cancellation->isCancelled()) {
                curl().multi_remove_handle(multi.get(), e);
                throw CancellationError();
            }
            // Short waits keep cancellation prompt while the server is silent.
            curl().multi_poll(multi.get(), nullptr, 0, 50, nullptr);
        }
        curl().multi_remove_handle(multi.get(), e);
        // The order matters: a callback that stops the transfer also makes libcurl report an
        // error, so the stored exception goes first to keep the real cause. Cancellation comes
        // next, and libcurl's own result last.
        if (exchange.error) std::rethrow_exception(exchange.error);
        if (cancellation != nullptr && cancellation->isCancelled()) throw CancellationError();
        if (result != CURLE_OK) {
            // The buffer has the more exact text but can be empty, in which case the general text
            // for the code is used.
            std::string message = errorText[0] != '\0' ? errorText : curl().easy_strerror(result);
            throw NetworkError(result, message);
        }
        if (exchange.final) return;
        char* next = nullptr;
        curl().easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
        if (!exchange.redirected || next == nullptr)
            throw NetworkError(CURLE_WEIRD_SERVER_REPLY, "The server sent no response.");
        url = next;
    }
}

URLSession::Response URLSession::get(const std::string& url, const std::vector<Header>& extraHeaders,
                                     std::size_t maximumBytes, const platform::CancellationToken* cancellation) const {
    // Turns the streaming get into one that returns the whole response.
    struct Collect final : ResponseBody {
        Response response;
        std::size_t maximum = 0;
        void begin(int status, std::int64_t) override { response.status = status; }
        void write(std::string_view bytes) override {
            // Tested before the bytes are added, so the body never grows past the maximum, while
            // exactly the maximum is allowed. With a maximum of 10 and 8 bytes held, 3 more throw,
            // since 11 > 10. onWrite stores the exception and the streaming get rethrows it.
            if (response.body.size() + bytes.size() > maximum)
                throw NetworkError(CURLE_FILESIZE_EXCEEDED, "The server's answer is too long.");
            response.body.append(bytes);
        }
    } collect;
    collect.maximum = maximumBytes;
    get(url, extraHeaders, collect, cancellation);
    // A member of a local object is not moved on return by itself, so without std::move the body
    // would be copied.
    return std::move(collect.response);
}

}  // namespace ravo
