/*
 * Tests the downloader against real loopback servers, then its URL policy, progress reports,
 * hashing and digest checks on their own. Most tests register a handler, call fetch() and look at
 * three things: the error or its absence, the destination file, and whether the partial file is
 * gone. Request counters show whether an address was contacted at all, and the recorded progress
 * shows how far a body got. Handlers run on server threads, so counters and cancellation flags are
 * atomic, and a handler that must stall waits at the server's gate.
 */
#include "downloads/downloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "downloads/testing/loopback_server.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::sha256Hex;

// Repeatable content that is not uniform: from 'a' it runs a, h, o, v, c. The i / 251 term shifts
// the pattern by one every 251 bytes, so a lost or swapped block changes the digest. Another seed
// gives different content of the same length.
std::string bytes(std::size_t n, char seed = 'a') {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
    return out;
}

// Other exception types pass through and fail the test. When nothing is thrown, the recorded
// failure counts, not the returned value, which is only there to return something.
DownloadError::Case caseOf(const std::function<void()>& run, int* status = nullptr) {
    try {
        run();
    } catch (const DownloadError& e) {
        if (status != nullptr) *status = e.status();
        return e.kind();
    }
    ADD_FAILURE() << "no DownloadError";
    return DownloadError::Case::server;
}

// GoogleTest builds a new fixture for each test, so folder, server, reports and counters start
// empty. The order of members matters: `session` is initialised from `server`, which must already
// have been constructed.
class DownloaderTest : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-downloader"};
    LoopbackServer server;
    URLSession session = server.session();
    std::vector<double> reports;
    std::function<void(double)> progress = [this](double f) { reports.push_back(f); };
    platform::CancellationToken never = neverCancelled();

    fs::path destination() const { return folder / "models/deep/data.bin"; }
    // This has to match the name the downloader uses. With another name, the checks that no
    // partial file is left would pass without testing anything.
    fs::path partial() const { return folder / "models/deep/.data.bin.partial"; }
    void fetch(const Download& d) { Downloader::fetch(d, destination(), session, progress, never); }
    int hits(const std::string& path) {
        // Asking for a path that was never registered creates its counter at zero instead of
        // failing.
        std::atomic<int>& n = counters_[path];
        return n.load();
    }
    void count(const std::string& path, int status, std::string body = {}) {
        // Entries of a std::map stay where they are when others are added, so the handler's
        // pointer remains valid as a test registers more paths.
        std::atomic<int>* counter = &counters_[path];  // made here, only read and bumped by the server
        server.http().Get(path, [counter, status, body](const httplib::Request&, httplib::Response& r) {
            ++*counter;
            r.status = status;
            if (!body.empty()) r.set_content(body, "application/octet-stream");
        });
    }

private:
    std::map<std::string, std::atomic<int>> counters_;
};

TEST_F(DownloaderTest, FetchesWithAndWithoutLengthIntoNewFoldersReportingRisingProgress) {
    // 3 MiB, enough to arrive in many pieces, so progress has steps to report.
    const std::string body = bytes(3 << 20);
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        const std::string path = chunked ? "/chunked.bin" : "/plain.bin";
        server.serve(path, body, chunked);
        reports.clear();
        // Each round must create the folders again, and the second cannot pass on the file left by
        // the first.
        fs::remove_all(folder / "models");
        fetch(Download(server.url(path), std::nullopt, sha256Hex(body), static_cast<std::int64_t>(body.size())));
        EXPECT_EQ(platform::readFile(destination()), body);
        EXPECT_FALSE(fs::exists(partial()));
        ASSERT_FALSE(reports.empty());
        // At most one report for each whole percent from 0 to 100.
        EXPECT_LE(reports.size(), 101u);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        // The chunked answer announces no length, so reaching 1.0 there depends on the size given
        // in the Download.
        EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    }
}

TEST_F(DownloaderTest, ReplacesAnExistingFileOnlyAfterASuccessfulFetch) {
    const std::string good = bytes(1000, 'k');
    server.serve("/good", good);
    count("/missing", 404);
    fs::create_directories(destination().parent_path());
    platform::atomicWrite(destination(), "old");
    // A leftover partial file must disappear even though this fetch fails, while the finished file
    // beside it keeps its old content.
    platform::atomicWrite(partial(), "leftover of an earlier run");

    EXPECT_EQ(caseOf([&] { fetch(Download(server.url("/missing"), std::nullopt, sha256Hex(good), 1000)); }),
              DownloadError::Case::server);
    EXPECT_EQ(platform::readFile(destination()), "old");
    EXPECT_FALSE(fs::exists(partial()));

    fetch(Download(server.url("/good"), std::nullopt, sha256Hex(good), 1000));
    EXPECT_EQ(platform::readFile(destination()), good);
}

TEST_F(DownloaderTest, StatusesOutsideTwoHundredsAreServerErrorsWithNoPartialFileLeft) {
    struct Case {
        int status;
    } cases[] = {{404}, {304}, {500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status" + std::to_string(c.status);
        // The page is 10 bytes long, exactly the size the Download below expects, so a wrong
        // length cannot be what rejects it.
        count(path, c.status, "error page");
        int status = 0;
        EXPECT_EQ(caseOf([&] { fetch(Download(server.url(path), std::nullopt, std::string(64, '0'), 10)); }, &status),
                  DownloadError::Case::server);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_FALSE(fs::exists(destination()));
    }
}

TEST_F(DownloaderTest, DigestDecidesAndAnUpperCaseExpectedDigestStillMatches) {
    const std::string body = bytes(5000);
    server.serve("/file", body);
    // The length is right and only the digest differs, which leaves the digest comparison as the
    // one reason to fail.
    EXPECT_EQ(caseOf([&] { fetch(Download(server.url("/file"), std::nullopt, sha256Hex("other"), 5000)); }),
              DownloadError::Case::checksumMismatch);
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_FALSE(fs::exists(partial()));

    std::string upper = sha256Hex(body);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Matches because Download turns its digest into lower case when it is built; see the
    // DownloadValue test below.
    fetch(Download(server.url("/file"), std::nullopt, upper, 5000));
    EXPECT_EQ(platform::readFile(destination()), body);
}

TEST_F(DownloaderTest, FallbackServesWhenThePrimaryFailsForAnyReasonButCancellation) {
    const std::string body = bytes(2048);
    server.serve("/fallback", body);
    // As long as the real body but made from another seed: it passes the size check and fails on
    // the digest. Together with the 404 this covers a failure before the body and one after it.
    server.serve("/corrupt", bytes(2048, 'q'));
    count("/missing", 404);
    for (const char* primary : {"/missing", "/corrupt"}) {
        SCOPED_TRACE(primary);
        fs::remove_all(folder / "models");
        fetch(Download(server.url(primary), server.url("/fallback"), sha256Hex(body), 2048));
        EXPECT_EQ(platform::readFile(destination()), body);
    }
    // Both failing: the second attempt's error.
    int status = 0;
    fs::remove_all(folder / "models");
    // The primary alone would give checksumMismatch, so the server case and its 404 show which
    // attempt's error came out.
    EXPECT_EQ(caseOf([&] { fetch(Download(server.url("/corrupt"), server.url("/missing"), sha256Hex(body), 2048)); },
                     &status),
              DownloadError::Case::server);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(DownloaderTest, FreeSpaceEqualToTheSizePassesAndOneByteLessFailsBeforeAnyRequest) {
    const std::string body = bytes(4096);
    std::optional<fs::path> asked;
    std::int64_t capacity = 4095;
    // Captures `capacity` by reference, so the assignment further down changes the answer without
    // a new function.
    session.availableCapacity = [&](const fs::path& f) -> std::optional<std::int64_t> {
        asked = f;
        return capacity;
    };
    count("/counted", 200, body);
    EXPECT_EQ(caseOf([&] { fetch(Download(server.url("/counted"), std::nullopt, sha256Hex(body), 4096)); }),
              DownloadError::Case::notEnoughSpace);
    // No request was made, so the space check comes before the network and not after a first
    // answer.
    EXPECT_EQ(hits("/counted"), 0);
    ASSERT_TRUE(asked);
    // The question is about the folder that will hold the file, since another folder may lie on a
    // different volume.
    EXPECT_EQ(*asked, destination().parent_path());

    capacity = 4096;
    fetch(Download(server.url("/counted"), std::nullopt, sha256Hex(body), 4096));
    EXPECT_EQ(hits("/counted"), 1);

    // An unknown capacity skips the check.
    session.availableCapacity = [](const fs::path&) -> std::optional<std::int64_t> { return std::nullopt; };
    fetch(Download(server.url("/counted"), std::nullopt, sha256Hex(body), 4096));
    // The file from the previous fetch is already there with the right content, yet it is
    // requested again: fetch() does not skip existing files.
    EXPECT_EQ(hits("/counted"), 2);
}

TEST_F(DownloaderTest, RealVolumeCapacityIsReadForTheFolder) {
    const auto capacity = URLSession::volumeAvailableCapacity(folder.path());
    ASSERT_TRUE(capacity);
    EXPECT_GT(*capacity, 0);
    EXPECT_FALSE(URLSession::volumeAvailableCapacity(folder / "missing"));
}

TEST_F(DownloaderTest, ABodyLongerThanTheSizeIsStoppedAtTheCap) {
    // Endless, without a length: the client must stop it.
    server.http().Get("/endless", [](const httplib::Request&, httplib::Response& r) {
        // The provider never calls done(), so the body ends only when the client hangs up and
        // write() reports failure.
        r.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            static const std::string block(65536, 'z');
            return sink.write(block.data(), block.size());
        });
    });
    // 1 MiB, or 16 of the server's blocks. Passing it counts as checksumMismatch, since a body of
    // the wrong length cannot be the wanted file, and progress still stops at 1.0.
    const std::int64_t cap = 1 << 20;
    EXPECT_EQ(caseOf([&] { fetch(Download(server.url("/endless"), std::nullopt, std::string(64, 'a'), cap)); }),
              DownloadError::Case::checksumMismatch);
    EXPECT_FALSE(fs::exists(partial()));
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);

    // An announced length beyond the size fails before the body.
    const std::string body = bytes(2000);
    server.serve("/long", body);
    reports.clear();
    // The server announces 2000 bytes against an expected 1999. The empty report list shows that
    // the answer was refused before any of its body was counted.
    EXPECT_EQ(caseOf([&] { fetch(Download(server.url("/long"), std::nullopt, sha256Hex(body), 1999)); }),
              DownloadError::Case::checksumMismatch);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DownloaderTest, AShortBodyIsANetworkError) {
    server.http().Get("/short", [](const httplib::Request&, httplib::Response& r) {
        // Announces 10000 bytes, sends 4000 and then returns false, which drops the connection.
        // The missing bytes must surface as a transport error and not as a failed digest.
        r.set_content_provider(10000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // hang up after the first part
            static const std::string part(4000, 's');
            return sink.write(part.data(), part.size());
        });
    });
    EXPECT_THROW(fetch(Download(server.url("/short"), std::nullopt, std::string(64, 'a'), 10000)), NetworkError);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(DownloaderTest, ASlowBodyCancelledAfterTheFirstProgressSkipsTheFallback) {
    server.http().Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            // The first 64 KiB of the expected 1 MiB are enough to trigger one progress report.
            // After them the handler waits, so the transfer cannot end by itself and the client
            // has to notice the cancellation in the middle of the body.
            if (offset == 0) {
                static const std::string part(65536, 'w');
                return sink.write(part.data(), part.size());
            }
            server.gate().wait();
            return false;
        });
    });
    count("/fallback", 200, "never");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    platform::CancellationToken token(flag);
    std::function<void(double)> cancelOnFirst = [&](double f) {
        reports.push_back(f);
        flag->store(true);
    };
    EXPECT_THROW(Downloader::fetch(Download(server.url("/slow"), server.url("/fallback"), std::string(64, 'a'), 1 << 20),
                                   destination(), session, cancelOnFirst, token),
                 CancellationError);
    // Lets the stalled handler return now; otherwise it would wait until the server is destroyed
    // or its limit runs out.
    server.gate().open();
    // One report means that nothing more was counted after the flag was set, and zero hits below
    // that cancellation, unlike other errors, does not lead to the fallback.
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(hits("/fallback"), 0);
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(DownloaderTest, CancellationNoticedAfterASuccessfulAttemptLeavesNothing) {
    const std::string body = bytes(100);
    server.serve("/file", body);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::function<void(double)> cancelLate = [&](double f) {
        // Sets the flag only at 1.0, when the whole body has arrived and its digest is going to
        // match. Only a check for cancellation before the file is put in place can still prevent
        // the destination from appearing.
        if (f >= 1.0) flag->store(true);
    };
    EXPECT_THROW(Downloader::fetch(Download(server.url("/file"), std::nullopt, sha256Hex(body), 100), destination(),
                                   session, cancelLate, platform::CancellationToken(flag)),
                 CancellationError);
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(DownloaderTest, EmptyBodyWithNoLengthAndNoSizeWorksWithoutProgress) {
    server.serve("/empty", "", true);
    // With neither a Content-Length nor an expected size there is no total to divide by, so no
    // progress is reported, but the empty file is still created.
    fetch(Download(server.url("/empty"), std::nullopt, sha256Hex(""), 0));
    EXPECT_EQ(platform::readFile(destination()), "");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Downloader::sha256(destination()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(DownloaderTest, OnlyHttpsAddressesAndRedirectsAreFollowed) {
    // A second server, with https. The fixture's own server stays on plain http and only sends
    // redirects to it.
    LoopbackServer secure(&folder.path());
    const std::string body = bytes(3000);
    secure.serve("/file", body);
    session.trustedCertificates = secure.certificate();
    server.http().Get("/to-https", [&](const httplib::Request&, httplib::Response& r) {
        r.set_redirect(secure.url("/file"), 302);
    });
    server.http().Get("/to-relative", [&](const httplib::Request&, httplib::Response& r) {
        // Two hops: the relative target has to be resolved against the address that sent it, and
        // /to-https then leads to the other server.
        r.set_redirect("/to-https", 301);
    });
    struct Case {
        const char* name;
        std::string target;
    } refused[] = {
        {"another scheme", "ftp://127.0.0.1/file"},
        {"a local file", "file:///etc/passwd"},
        {"plain http off the loopback", "http://downloads.example/file"},
    };
    for (const Case& c : refused)
        server.http().Get(std::string("/refused/") + c.name, [target = c.target](const httplib::Request&, httplib::Response& r) {
            r.set_redirect(target, 302);
        });

    fetch(Download(server.url("/to-relative"), std::nullopt, sha256Hex(body), 3000));
    EXPECT_EQ(platform::readFile(destination()), body);

    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        fs::remove(destination());
        EXPECT_THROW(fetch(Download(server.url(std::string("/refused/") + c.name), std::nullopt, sha256Hex(body), 3000)),
                     NetworkError);
        EXPECT_FALSE(fs::exists(partial()));
    }

    // Without the test setting, loopback http is refused too, and https still works.
    URLSession strict;
    strict.trustedCertificates = secure.certificate();
    EXPECT_FALSE(strict.permits(server.url("/file")));
    // Refused at the first address, which is plain http, although it would redirect to a permitted
    // one. The direct https fetch below uses the same session and succeeds.
    EXPECT_THROW(Downloader::fetch(Download(server.url("/to-https"), std::nullopt, sha256Hex(body), 3000),
                                   folder / "strict.bin", strict, progress, never),
                 NetworkError);
    Downloader::fetch(Download(secure.url("/file"), std::nullopt, sha256Hex(body), 3000), folder / "strict.bin", strict,
                      progress, never);
    EXPECT_EQ(platform::readFile(folder / "strict.bin"), body);
}

TEST_F(DownloaderTest, AnUntrustedCertificateFails) {
    LoopbackServer secure(&folder.path());
    secure.serve("/file", "x");
    // Digest and size are correct and the session may use https, but it was never given this
    // server's certificate, so the connection itself must fail.
    EXPECT_THROW(fetch(Download(secure.url("/file"), std::nullopt, sha256Hex("x"), 1)), NetworkError);
}

TEST(URLSessionPolicy, PermitsHttpsAndLoopbackHttpOnlyWhenAllowed) {
    URLSession strict;
    URLSession loopback;
    loopback.allowsLoopbackHTTP = true;
    // Each row gives the expected answer without and with the loopback setting. The scheme is
    // compared without regard to case, and all of 127.x.x.x counts as loopback, not just
    // 127.0.0.1. A host name that merely begins with that address does not, nor does a private
    // address such as 10.0.0.1.
    struct Case {
        const char* url;
        bool strict, loopback;
    } cases[] = {
        {"https://example.org/a", true, true},    {"HTTPS://example.org/a", true, true},
        {"http://127.0.0.1:8080/a", false, true}, {"http://127.1.2.3/a", false, true},
        {"http://localhost/a", false, true},      {"http://[::1]:99/a", false, true},
        {"http://127.0.0.1.example/a", false, false}, {"http://10.0.0.1/a", false, false},
        {"ftp://127.0.0.1/a", false, false},      {"file:///etc/passwd", false, false},
        {"not a url", false, false},              {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(strict.permits(c.url), c.strict);
        EXPECT_EQ(loopback.permits(c.url), c.loopback);
    }
}

TEST(DownloadProgressReports, OncePerWholePercentNeverBackwardsAndCappedAtOne) {
    struct Case {
        const char* name;
        std::int64_t expected;
        std::vector<std::pair<std::int64_t, std::int64_t>> writes;  // written, announced total
        std::vector<double> reports;
    } cases[] = {
        {"first write always reports", 1000, {{0, 0}, {5, 0}, {10, 0}, {15, 0}}, {0.0, 0.01}},
        {"the server's total wins", 1000, {{50, 100}, {100, 100}}, {0.5, 1.0}},
        {"beyond the total stays at one", 100, {{100, 0}, {150, 0}, {400, 0}}, {1.0}},
        {"no total at all reports nothing", 0, {{10, 0}, {20, -1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> seen;
        DownloadProgress progress(c.expected, [&](double f) { seen.push_back(f); });
        for (auto [written, total] : c.writes) progress.wrote(written, total);
        EXPECT_EQ(seen, c.reports);
    }
    std::vector<double> seen;
    DownloadProgress progress(1'000'000, [&](double f) { seen.push_back(f); });
    // Steps of 997 are far below one percent, which is 10000 here, so no percent is jumped over.
    // The last step ends at 999991, still 99 percent, and the extra write adds the final report: 0
    // to 100 makes 101.
    for (std::int64_t w = 0; w <= 1'000'000; w += 997) progress.wrote(w, 0);
    progress.wrote(1'000'000, 0);
    EXPECT_EQ(seen.size(), 101u);
}

TEST(Sha256, MatchesKnownDigestsAcrossChunkBoundariesAndFailsForAMissingFile) {
    platform::testing::TemporaryFolder folder{"ravo-sha"};
    struct Case {
        std::string bytes;
        std::string digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(Downloader::chunkSize + 3, 'x'), testing::sha256Hex(std::string(Downloader::chunkSize + 3, 'x'))},
    };
    for (const Case& c : cases) {
        platform::atomicWrite(folder / "f", c.bytes);
        EXPECT_EQ(Downloader::sha256(folder / "f"), c.digest);
    }
    EXPECT_THROW(Downloader::sha256(folder / "missing"), platform::FileError);
}

TEST(DownloadValue, LowerCasesItsDigestAndChecksDigestText) {
    // Six letters and 58 zeros make the full 64 characters, so only their case is changed.
    const Download d("https://x/y", std::nullopt, "ABCDEF" + std::string(58, '0'), 5);
    EXPECT_EQ(d.sha256, "abcdef" + std::string(58, '0'));
    EXPECT_TRUE(isSHA256Hex(d.sha256));
    // One character short, one too long, upper case, path characters, a letter beyond f, and
    // nothing at all. The "../" text has the right length, so only the check of each character can
    // refuse it.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), "ABCDEF" + std::string(58, '0'),
                                  "../" + std::string(61, 'a'), std::string(63, 'a') + "g", std::string()})
        EXPECT_FALSE(isSHA256Hex(bad)) << bad;
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(DownloadError::checksumMismatch())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(NetworkError(28, "timed out"))));
    // A null pointer, meaning no exception, is a valid argument and counts as not cancelled.
    EXPECT_FALSE(isCancellation(nullptr));
}

}  // namespace
}  // namespace ravo
