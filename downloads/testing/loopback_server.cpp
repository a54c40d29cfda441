/*
 * Runs a small HTTP or HTTPS server inside the test process and makes the zip archives and digests
 * that tests compare against. The constructor binds a port, starts the accept thread and returns
 * only once the loop is running; the destructor opens the gate before it stops and joins, so a
 * waiting handler cannot hold it up. Over https, a new key and certificate are made first, and the
 * path of the written certificate travels through session() to the client. Handlers run on other
 * threads than the test, so what they share with it is locked or left unchanged.
 */
#include "downloads/testing/loopback_server.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace ravo::testing {
namespace fs = std::filesystem;

void Gate::open() {
    {
        // Setting the flag under the lock keeps a waiter from testing it, missing the notification
        // and then sleeping until its limit. The lock ends before notify_all(), so a woken thread
        // need not block on it again.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a gate opened before the wait began. Nothing sets
    // the flag back, so later waits return true at once.
    return opened_.wait_for(lock, limit, [&] { return open_; });
}

namespace {

struct Credentials {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate because it signs itself. The "hash" key
    // identifier is computed from the subject's public key, so the key must be set before that
    // extension is added.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1 that is its own authority.
Credentials makeCredentials(const fs::path& folder, fs::path& caFile) {
    Credentials c;
    c.key = EVP_EC_gen("P-256");
    c.certificate = X509_new();
    if (c.key == nullptr || c.certificate == nullptr) throw std::runtime_error("certificate");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(c.certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.certificate), 1);
    // Valid from an hour ago until a day ahead, in seconds, so a small clock difference does not
    // make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(c.certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.certificate), 86400);
    X509_set_pubkey(c.certificate, c.key);
    X509_NAME* name = X509_get_subject_name(c.certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(c.certificate, name);
    addExtension(c.certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c.certificate, NID_key_usage, "critical,keyCertSign,digitalSignature");
    // Clients check an IP address host against this entry, so the common name alone would not do.
    addExtension(c.certificate, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(c.certificate, NID_subject_key_identifier, "hash");
    // Signing comes last, since the signature covers every field and extension set above. The
    // result is the signature's length, with zero for failure.
    if (X509_sign(c.certificate, c.key, EVP_sha256()) == 0) throw std::runtime_error("certificate signature");
    caFile = folder / "ca.pem";
    FILE* out = std::fopen(caFile.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("certificate file");
    PEM_write_X509(out, c.certificate);
    std::fclose(out);
    return c;
}

}  // namespace

LoopbackServer::LoopbackServer(const fs::path* certificateFolder) {
    if (certificateFolder != nullptr) {
        tls_ = true;
        const Credentials c = makeCredentials(*certificateFolder, certificate_);
        server_ = std::make_unique<httplib::SSLServer>(c.certificate, c.key);
        // The server's TLS context holds its own references to both objects, so the local ones are
        // released here.
        X509_free(c.certificate);
        EVP_PKEY_free(c.key);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the loopback server could not bind");
    // The socket listens already; requests queue until the accept loop runs.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a running accept loop.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    // A handler still waiting at the gate would otherwise keep the server thread busy until its
    // wait ran out, and the join with it.
    gate_.open();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

URLSession LoopbackServer::session() const {
    URLSession session;
    session.allowsLoopbackHTTP = true;
    if (tls_) session.trustedCertificates = certificate_;
    return session;
}

void LoopbackServer::serve(const std::string& path, std::string body, bool chunked) {
    // The handler outlives this call and may run for several requests at once. They share one body
    // that nobody changes.
    auto shared = std::make_shared<std::string>(std::move(body));
    server_->Get(path, [shared, chunked](const httplib::Request&, httplib::Response& response) {
        if (!chunked) {
            response.set_content(*shared, "application/octet-stream");
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [shared](size_t offset, httplib::DataSink& sink) {
                                                  if (offset < shared->size()) {
                                                      // Sends at most 64 KiB per call: a body of 100000
                                                      // bytes goes out as 65536, then 34464, and the third
                                                      // call finds the offset at the end and finishes. An
                                                      // empty body finishes on the first call.
                                                      const size_t n = std::min<size_t>(65536, shared->size() - offset);
                                                      return sink.write(shared->data() + offset, n);
                                                  }
                                                  sink.done();
                                                  return true;
                                              });
    });
}

void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("zip");
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        switch (e.kind) {
            case ZipEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                // The size goes into the header before any data, so it must equal what the loop
                // below writes: 1000 bytes repeated 1000 times are declared as 1000000.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size() * e.repeat));
                break;
            case ZipEntry::Kind::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case ZipEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, e.target.c_str());
                break;
            case ZipEntry::Kind::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.target.c_str());
                break;
        }
        archive_write_header(writer, entry);
        // Only plain files carry data. Writing the same buffer again and again yields a huge entry
        // without holding it in memory.
        if (e.kind == ZipEntry::Kind::file)
            for (std::size_t i = 0; i < e.repeat; ++i) archive_write_data(writer, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then low: the byte 0xab becomes "ab". The 32 digest bytes give 64
        // lower-case characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xf]);
    }
    return out;
}

}  // namespace ravo::testing
