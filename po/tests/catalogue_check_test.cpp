// Damaged catalogues: gettext trusts a catalogue's offsets, counts and plural
// rule, so each one is checked before gettext sees it. Each case runs in a
// process of its own, as gettext keeps what it loaded for the process's life.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/message_catalogues.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using platform::MessageCatalogues;

// By this rule 1 and 21 take form 0, zero takes form 2 and the rest, 11 included, form 1. So the
// plural of 3 is "takusan", which the tests below expect.
const char* const poText = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2;\n"

msgid "Hello"
msgstr "Konnichiwa"

msgid "one"
msgid_plural "many"
msgstr[0] "ichi"
msgstr[1] "takusan"
msgstr[2] "zero"

msgid "Settings"
msgstr "Settei"
)";

// The catalogue msgfmt makes of `po`, with its further options.
std::string compiled(const std::string& po, const std::string& options = "") {
    platform::testing::TemporaryFolder folder("ravo-msgfmt");
    { std::ofstream(folder / "t.po") << po; }
    // The stream above is closed by the end of its block, so the file is complete on disk before
    // msgfmt reads it.
    const std::string command = std::string(RAVO_MSGFMT) + " " + options + " -o '" + (folder / "t.mo").string() + "' '" +
                                (folder / "t.po").string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("msgfmt failed: " + command);
    return platform::readFile(folder / "t.mo");
}

// Overwrites four bytes in place, so the catalogue keeps its size. The caller sees to it that at +
// 3 lies within it.
void putWord(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);  // little-endian
}
std::uint32_t wordAt(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Starts from the highest byte. The cast keeps a byte of 0x80 or more from being extended with
    // ones into the bits above it.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct Shown {
    int status = -1;  // as waitpid tells it
    std::string output;
};

// What a new process shows of "Hello" and of the plural of 3 with `catalogue`
// as the Japanese one, and whether it logged the catalogue as damaged.
Shown showWith(const std::string& catalogue, const std::vector<std::string>& ids = {}) {
    platform::testing::TemporaryFolder folder("ravo-catalogues");
    // Gettext looks for a catalogue under language, LC_MESSAGES and domain, so the bytes have to
    // lie at ja/LC_MESSAGES/ravo.mo.
    const fs::path locale = folder / "locale";
    fs::create_directories(locale / "ja" / "LC_MESSAGES");
    { std::ofstream(locale / "ja" / "LC_MESSAGES" / "ravo.mo", std::ios::binary) << catalogue; }
    // Where the checked copies go while gettext loads them.
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    // The child leaves by _exit, so it runs neither the destructors, which would remove the
    // folders the parent still uses, nor the test program's exit handlers. The environment is
    // changed here only, and the parent keeps its own.
    if (child == 0) {
        ::close(out[0]);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        MessageCatalogues::use(locale, {"ja"});
        std::string shown = MessageCatalogues::translate("Hello") + "|" + MessageCatalogues::translate("one", "many", 3);
        // The numbers reach each form of the rule in poText: 1 and 21, then 0, then 2, 5 and 11.
        // The results are dropped, as the point is only to get through the lookups alive.
        for (const std::string& id : ids)
            for (std::int64_t n : {0, 1, 2, 5, 11, 21}) MessageCatalogues::translate(id, id, n);
        bool logged = false;
        // The log is searched inside the child, since the message was written to that process's
        // store.
        for (const auto& entry : platform::LogStore::shared().entries("com.vessmark.inputmethod.Ravo"))
            logged = logged || entry.message.find("damaged, not used") != std::string::npos;
        shown += logged ? "|logged" : "|quiet";
        // A write that fails or falls short ends the child with status 3, which exitedCleanly
        // refuses.
        ssize_t written = ::write(out[1], shown.data(), shown.size());
        ::_exit(written == static_cast<ssize_t>(shown.size()) ? 0 : 3);
    }
    ::close(out[1]);
    Shown result;
    // A catalogue that sent gettext round its hash table for good ends the wait after a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[512];
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        // Wakes at least every 200 ms, so the deadline is checked even when the child never
        // writes.
        if (::poll(&ready, 1, 200) > 0) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            // The parent has closed its own writing end, so the pipe ends when the child does,
            // whether it exits or crashes. The status from waitpid tells which.
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(out[0]);
    ::waitpid(child, &result.status, 0);
    // Looked at after the child has ended. The suffix makes the exact comparisons of the output
    // fail if a checked copy was left behind.
    if (!fs::is_empty(runtime)) result.output += "|copies left";
    return result;
}

// False for a child that crashed or was killed at the deadline, as both end by a signal.
bool exitedCleanly(const Shown& shown) { return WIFEXITED(shown.status) && WEXITSTATUS(shown.status) == 0; }

TEST(CatalogueCheck, SoundCataloguesOfEitherByteOrderAreUsed) {
    // The first has a hash table, the last has none and makes gettext search the sorted strings,
    // so both ways of lookup are covered.
    for (const std::string& options : {"", "--endianness=big", "--no-hash"}) {
        SCOPED_TRACE(options);
        const std::string catalogue = compiled(poText, options);
        EXPECT_EQ(MessageCatalogues::damage(catalogue), std::nullopt);
        const Shown shown = showWith(catalogue);
        EXPECT_TRUE(exitedCleanly(shown)) << shown.status;
        EXPECT_EQ(shown.output, "Konnichiwa|takusan|quiet");
    }
    const std::string shipped =
        platform::readFile(fs::path(RAVO_RESOURCE_DIR) / "locale" / "ja" / "LC_MESSAGES" / "ravo.mo");
    // The catalogue the program ships must pass as well, or its translations would be dropped.
    EXPECT_EQ(MessageCatalogues::damage(shipped), std::nullopt);
}

// Each damage once crashed or hung gettext at the first translated text.
TEST(CatalogueCheck, DamagedCataloguesAreSkippedAndEnglishShown) {
    const std::string sound = compiled(poText);
    // Offsets in the header of the .mo format: the number of strings, the tables of originals and
    // of translations, then the size and place of the hash table. Each string table entry is 8
    // bytes, a length and then an offset, so "+ 8" is the second entry and "+ 8 + 4" its offset.
    const std::uint32_t count = wordAt(sound, 8), originals = wordAt(sound, 12), translations = wordAt(sound, 16);
    const std::uint32_t hashSize = wordAt(sound, 20), hashTable = wordAt(sound, 24);
    // The header entry, "Hello", "one" and "Settings". It also proves that the words are
    // little-endian, which putWord and wordAt take for granted.
    ASSERT_EQ(count, 4u);
    ASSERT_GT(hashSize, 2u);
    // Each change works on a fresh copy, so a case holds one kind of damage and the others do not
    // affect it.
    const auto with = [&](auto change) {
        std::string bytes = sound;
        change(bytes);
        return bytes;
    };
    // The entries without the header, so that the last two cases can put a header with their own
    // plural rule before them.
    const std::string body = std::string(poText).substr(std::string(poText).find("msgid \"Hello\""));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"cut in half", sound.substr(0, sound.size() / 2)},
        {"cut inside the header", sound.substr(0, 20)},
        {"a string past the end", with([&](std::string& b) { putWord(b, originals + 8 + 4, b.size()); })},
        {"a length past the end", with([&](std::string& b) { putWord(b, translations + 8, 0x7FFFFFF0); })},
        {"a string without its NUL", with([&](std::string& b) {
             // The byte just behind the second translation, at its offset plus its length, where
             // the terminating NUL belongs.
             b[wordAt(b, translations + 8 + 4) + wordAt(b, translations + 8)] = 'x';
         })},
        {"a huge count", with([&](std::string& b) { putWord(b, 8, 0x7FFFFFFF); })},
        {"a table past the end", with([&](std::string& b) { putWord(b, 16, b.size() - 8); })},
        {"a hash table of four entries", with([&](std::string& b) {
             // A slot holds a string's number plus one, and 0 marks it empty. The four slots
             // become 1, 2, 1, 2, so no empty one is left to end a search.
             putWord(b, 20, 4);
             for (int i = 0; i < 4; ++i) putWord(b, hashTable + 4 * i, 1 + i % 2);
         })},
        {"a hash table past the end", with([&](std::string& b) { putWord(b, 20, 0x10000001); })},
        {"a hash entry past the strings", with([&](std::string& b) {
             // Only slots in use are changed. They become 4 + 7 = 11, the eleventh string of four.
             for (std::uint32_t i = 0; i < hashSize; ++i)
                 if (wordAt(b, hashTable + 4 * i) != 0) putWord(b, hashTable + 4 * i, count + 7);
         })},
        {"a full hash table", with([&](std::string& b) {
             // Every slot names the second string, so a search for another text meets neither a
             // match nor an empty slot.
             for (std::uint32_t i = 0; i < hashSize; ++i) putWord(b, hashTable + 4 * i, 2);
         })},
        {"a bad magic number", with([](std::string& b) { b[0] = static_cast<char>(b[0] ^ 0x40); })},
        {"an unknown revision", with([](std::string& b) { putWord(b, 4, 2u << 16); })},
        {"a plural rule dividing by zero",
         compiled("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nPlural-Forms: nplurals=2; "
                  "plural=n%0;\\n\"\n\n" + body)},
        {"a plural rule dividing by a rule", compiled("msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; "
                                                      "plural=n / (n - 3);\\n\"\n\n" + body)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NE(MessageCatalogues::damage(bytes), std::nullopt);
        const Shown shown = showWith(bytes);
        EXPECT_TRUE(exitedCleanly(shown)) << "status " << shown.status;
        // The untranslated texts: 3 takes the English plural, "many". "logged" shows that the
        // catalogue was refused and not merely found to lack the strings.
        EXPECT_EQ(shown.output, "Hello|many|logged");
    }
    // Not a regular file, or past the byte limit: read as damaged too.
    const Shown huge = showWith(sound + std::string(MessageCatalogues::maximumBytes, '\0'));
    EXPECT_EQ(huge.output, "Hello|many|logged");
}

// Damaged copies of sound catalogues: the check never reads past the bytes,
// and gettext, in a process of its own, neither crashes nor hangs on any that
// pass it.
TEST(CatalogueCheckFuzz, WhatPassesTheCheckIsSafeForGettext) {
    const std::string shipped =
        platform::readFile(fs::path(RAVO_RESOURCE_DIR) / "locale" / "zh_TW" / "LC_MESSAGES" / "ravo.mo");
    const std::vector<std::string> seeds{compiled(poText), compiled(poText, "--endianness=big"),
                                         compiled(poText, "--no-hash")};
    // "missing" is not in poText, so a lookup that finds nothing is tried as well.
    const std::vector<std::string> ids{"Hello", "one", "Settings", "", "missing"};
    int rounds = 400, passed = 0;
    if (const char* n = std::getenv("RAVO_FUZZ_ITERATIONS")) rounds = std::atoi(n);
    platform::testing::fuzz(seeds, rounds, 0xCA7A, [&](const std::string& bytes, int round) {
        // Only what passes the check is worth a process; a refused catalogue ends its round here.
        if (MessageCatalogues::damage(bytes)) return;
        ++passed;
        const Shown shown = showWith(bytes, ids);
        EXPECT_TRUE(exitedCleanly(shown)) << "round " << round << ", status " << shown.status << ": "
                                          << ::testing::PrintToString(bytes);
    });
    // If nearly every mutation were refused, gettext would hardly be tried and the test would pass
    // without showing much.
    EXPECT_GT(passed, 20);
    // The shipped catalogue, mutated, only through the check (it is larger).
    platform::testing::fuzz({shipped}, rounds, 0xCA7B, [&](const std::string& bytes, int) { MessageCatalogues::damage(bytes); });
}

}  // namespace
}  // namespace ravo
