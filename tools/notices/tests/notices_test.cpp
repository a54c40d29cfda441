/*
 * Checks the notices functions along the two routes they serve: from a program's libraries to
 * packages, and from declared data to sources, notices and folder lists. The first route runs on
 * captured tool output held in constants. The second runs on a small file tree that the
 * DataNotices fixture writes before each of its tests, with sources() making the declarations they
 * share. Further tests cover the layout of the notices text, the parsing of arguments, and changed
 * input, where only basic rules about the results must hold. Several expectations rely on sources
 * being sorted by package name.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"
#include "tools/notices/notices.h"

namespace ravo::notices {
namespace {

// The SONAME and RUNPATH lines carry bracketed values too, so a reader going by brackets alone
// would return two names too many.
constexpr std::string_view readelf = R"(
Dynamic section at offset 0x5c7b168 contains 41 entries:
  Tag        Type                         Name/Value
 0x0000000000000001 (NEEDED)             Shared library: [libX11.so.6]
 0x0000000000000001 (NEEDED)             Shared library: [librime.so.1]
 0x000000000000000e (SONAME)             Library soname: [libnot-needed.so]
 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]
 0x000000000000001d (RUNPATH)            Library runpath: [/opt/lib]
)";

// One line for each shape loadedLibraries tells apart: a name without a path, a name with its
// path, a name not found, and a path alone.
constexpr std::string_view ldd = R"(	linux-vdso.so.1 (0x00007ffc37f6a000)
	libX11.so.6 => /lib/x86_64-linux-gnu/libX11.so.6 (0x00007f4d69cbe000)
	librime.so.1 => /lib/x86_64-linux-gnu/librime.so.1 (0x00007f4d69200000)
	libgone.so.2 => not found
	libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f4d60000000)
	/lib64/ld-linux-x86-64.so.2 (0x00007f4d6a0c0000)
)";

// The libc line names two packages, the diversion line holds the same ": /" as a real answer, and
// the error line ends in a path without one.
constexpr std::string_view dpkg = R"(libx11-6:amd64: /usr/lib/x86_64-linux-gnu/libX11.so.6
librime1:amd64: /usr/lib/x86_64-linux-gnu/librime.so.1
libc6:amd64, libc6-dbg:amd64: /lib/x86_64-linux-gnu/libc.so.6
diversion by libc6 from: /lib/x86_64-linux-gnu/libdiverted.so.1
dpkg-query: no path found matching pattern /lib/x86_64-linux-gnu/libX11.so.6
)";

TEST(Notices, TheProgramsLibrariesLeadToTheirPackages) {
    EXPECT_EQ(neededLibraries(readelf), (std::vector<std::string>{"libX11.so.6", "librime.so.1", "libc.so.6"}));
    const auto loaded = loadedLibraries(ldd);
    EXPECT_EQ(loaded.size(), 4u);  // the vDSO and a missing library have no path
    EXPECT_EQ(loaded.at("libX11.so.6"), "/lib/x86_64-linux-gnu/libX11.so.6");
    // A program that calls into the loader needs it by name; ldd lists it by its path.
    EXPECT_EQ(loaded.at("ld-linux-x86-64.so.2"), "/lib64/ld-linux-x86-64.so.2");
    EXPECT_FALSE(loaded.contains("libgone.so.2"));
    EXPECT_EQ(packagedPaths("/lib/x86_64-linux-gnu/libX11.so.6"),
              (std::vector<std::string>{"/lib/x86_64-linux-gnu/libX11.so.6", "/usr/lib/x86_64-linux-gnu/libX11.so.6"}));
    EXPECT_EQ(packagedPaths("/usr/lib/libfoo.so"), (std::vector<std::string>{"/usr/lib/libfoo.so", "/lib/libfoo.so"}));
    const auto owners = owningPackages(dpkg);
    // The keys are the paths as dpkg printed them, so libc stays under /lib while the others are
    // under /usr/lib. The package after the comma is dropped.
    EXPECT_EQ(owners, (std::map<std::string, std::string>{
                          {"/usr/lib/x86_64-linux-gnu/libX11.so.6", "libx11-6"},
                          {"/usr/lib/x86_64-linux-gnu/librime.so.1", "librime1"},
                          {"/lib/x86_64-linux-gnu/libc.so.6", "libc6"}}));
}

TEST(Notices, EachNoticeStandsUnderItsName) {
    // The first text lacks a final newline and the second has one, so both cases of ending a text
    // are covered.
    const auto text = noticesText({{"llama.cpp", "MIT License\n\nCopyright (c) 2023-2024 The ggml authors", ""},
                                   {"libsqlite3-0", "The author disclaims copyright to this source code.\n", ""}});
    EXPECT_TRUE(text.starts_with("Ravo uses the software named below."));
    // The newlines around the name matter: the opening paragraph of the text also mentions
    // llama.cpp, but in the middle of a line.
    const auto llama = text.find("\nllama.cpp\n"), sqlite = text.find("\nlibsqlite3-0\n");
    ASSERT_NE(llama, std::string::npos);
    ASSERT_NE(sqlite, std::string::npos);
    EXPECT_LT(llama, sqlite);  // in the order given
    EXPECT_NE(text.find("The ggml authors\n"), std::string::npos);  // each text ends its line
    EXPECT_TRUE(text.ends_with("this source code.\n"));
}

// A small installed system: dpkg's file lists, the files, the packages'
// copyright files and a shared licence, as the generators' data sees them.
class DataNotices : public ::testing::Test {
protected:
    // Builds the tree anew for each test, so one may remove files without affecting another. The
    // lists hold paths below this folder because installedFiles keeps only what it finds on disk.
    void SetUp() override {
        const auto root = folder.path().string();
        ipadic = root + "/share/mecab/ipadic";
        man = root + "/share/man/ja";
        cache = root + "/cache/libkkc-data/debian/copyright";
        write(ipadic + "/Noun.csv", "名詞\n");
        write(ipadic + "/matrix.def", "1 1\n");
        write(man + "/man1/ls.1", ".TH LS\n");
        write(man + "/man8/apt.8", ".TH APT\n");
        write(root + "/share/edict/edict", "EDICT\n");
        // Folders are listed too, by every package with files below them; a listed file may be gone.
        write(root + "/info/mecab-ipadic.list", "/.\n" + root + "/share\n" + ipadic + "\n" + ipadic + "/Noun.csv\n" +
                                                    ipadic + "/matrix.def\n" + ipadic + "/removed.csv\n");
        write(root + "/info/manpages-ja.list", man + "\n" + man + "/man1\n" + man + "/man1/ls.1\n");
        // The architecture in the list's name must not reach the package name. The man folder is
        // listed here as well as by manpages-ja, which makes it shared.
        write(root + "/info/apt:amd64.list", man + "\n" + man + "/man8\n" + man + "/man8/apt.8\n");
        write(root + "/info/edict.list", root + "/share/edict/edict\n");
        write(root + "/info/edict.md5sums", "0 " + root + "/share/man/ja/man1/ls.1\n");  // not a file list
        // The licence path ends a sentence here, so its name is followed by a full stop that
        // commonLicences has to remove.
        write(root + "/doc/mecab-ipadic/copyright",
              "Copyright 2000, Nara Institute of Science and Technology.\nSee /usr/share/common-licenses/GPL-2.\n");
        write(root + "/doc/manpages-ja/copyright", "JM project. GPL, see /usr/share/common-licenses/GPL-2\n");
        write(root + "/doc/apt/copyright", "Apt is copyright 1997, 1998, 1999 Jason Gunthorpe and others.\n");
        write(root + "/doc/edict/copyright", "EDRDG licence, CC BY-SA 4.0.\n");
        write(root + "/doc/gettext-base/copyright", "gettext, GPL-3+, /usr/share/common-licenses/GPL-3\n");
        // Names its licence without a path under common-licenses, so it adds nothing to what
        // licenceNotices collects; GPL-3 comes from gettext-base alone.
        write(cache, "libkkc-data: GPL-3+\n");
        write(root + "/licences/GPL-2", "GNU GENERAL PUBLIC LICENSE Version 2\n");
        write(root + "/licences/GPL-3", "GNU GENERAL PUBLIC LICENSE Version 3\n");
        // Only the first line names a source: the other two begin with another word than
        // "counted", so coreutils must not appear.
        write(root + "/zh-prose-sources.txt",
              "counted\t/usr/share/locale/zh_CN/LC_MESSAGES/gettext-runtime.mo\tgettext-base\n"
              "excluded\t/usr/share/locale/zh_CN/LC_MESSAGES/coreutils.mo\tcoreutils\ntexts\t93959\n");
    }
    static void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        platform::atomicWrite(path, text);
    }
    DataDeclaration reads(const std::string& resource, const std::string& path) const {
        return {resource, DataDeclaration::Kind::reads, path, {}};
    }
    // Covers all three kinds of declaration in one call. The man folder is read for two resources,
    // once with a trailing slash that must make no difference. The file unowned.txt is neither
    // written nor listed, so no package can answer for it.
    DataSources sources() const {
        const auto root = folder.path().string();
        return dataSources({reads("Dictionary", ipadic), reads("Dictionary", man), reads("LM", man + "/"),
                            reads("Lexicon", root + "/share/edict/edict"), reads("Lexicon", root + "/share/unowned.txt"),
                            {"Dictionary", DataDeclaration::Kind::package, "libkkc-data", cache},
                            {"LM", DataDeclaration::Kind::counted, root + "/zh-prose-sources.txt", {}}},
                           folder / "info", folder / "doc");
    }
    platform::testing::TemporaryFolder folder{"ravo-notices"};
    std::string ipadic, man, cache;
};

TEST_F(DataNotices, EveryPackageWhoseFilesAGeneratorReadsIsASource) {
    const auto data = sources();
    std::map<std::string, std::set<std::string>> resources;
    for (const auto& source : data.sources) resources[source.package] = source.resources;
    // A shared folder leads to every package with files in it; a report to what it counted, not what it left out.
    EXPECT_EQ(resources, (std::map<std::string, std::set<std::string>>{{"apt", {"Dictionary", "LM"}},
                                                                     {"edict", {"Lexicon"}},
                                                                     {"gettext-base", {"LM"}},
                                                                     {"libkkc-data", {"Dictionary"}},
                                                                     {"manpages-ja", {"Dictionary", "LM"}},
                                                                     {"mecab-ipadic", {"Dictionary"}}}));
    EXPECT_EQ(data.unowned, std::vector<std::string>{(folder / "share/unowned.txt").string()});
    // The order is apt, edict, gettext-base, libkkc-data, manpages-ja, mecab-ipadic, so index 3 is
    // libkkc-data and 5 is mecab-ipadic. A package added to the fixture can shift these numbers.
    EXPECT_EQ(data.sources[3].copyright, cache);  // a source outside Debian keeps its own file
    EXPECT_EQ(data.sources[5].copyright, folder / "doc/mecab-ipadic/copyright");

    // Only files, and only those still there.
    const auto files = installedFiles(folder / "info", {ipadic});
    // The list also names the share folder, the ipadic folder and removed.csv: the first is not
    // below the path asked for, the second is a folder, and the third was never written.
    EXPECT_EQ(files, (std::map<std::string, std::string>{{ipadic + "/Noun.csv", "mecab-ipadic"},
                                                        {ipadic + "/matrix.def", "mecab-ipadic"}}));
    // A path names itself or what is below it, never a sibling that shares its beginning.
    EXPECT_TRUE(installedFiles(folder / "info", {folder / "share/mecab/ipa"}).empty());
}

TEST_F(DataNotices, TheNoticesCarryEachSourcesCopyrightAndTheLicencesTheyName) {
    const auto data = sources();
    auto notices = dataNotices(data.sources);
    ASSERT_EQ(notices.size(), 6u);
    EXPECT_EQ(notices[5].name, "mecab-ipadic");
    EXPECT_EQ(notices[5].note, "Data: Ravo's Dictionary/ is built from it");
    // manpages-ja serves two resources; they are named in the set's order, not in that of the
    // declarations.
    EXPECT_EQ(notices[4].note, "Data: Ravo's Dictionary/, LM/ is built from it");
    EXPECT_TRUE(notices[5].text.starts_with("Copyright 2000, Nara Institute"));
    EXPECT_EQ(notices[3].text, "libkkc-data: GPL-3+\n");
    const auto licences = licenceNotices(notices, folder / "licences");
    ASSERT_EQ(licences.size(), 2u);  // GPL-2 named twice, at the end of a sentence once
    EXPECT_EQ(licences[0].name, "/usr/share/common-licenses/GPL-2");
    EXPECT_EQ(licences[1].text, "GNU GENERAL PUBLIC LICENSE Version 3\n");
    notices.insert(notices.end(), licences.begin(), licences.end());

    const auto text = noticesText(notices);
    EXPECT_NE(text.find("EDRDG licence, CC BY-SA 4.0.\n"), std::string::npos);
    // The way back from text to names has to cope with a note, since data notices and licences
    // alike have one between the name and the closing rule.
    EXPECT_EQ(noticeNames(text), (std::vector<std::string>{"apt", "edict", "gettext-base", "libkkc-data", "manpages-ja",
                                                          "mecab-ipadic", "/usr/share/common-licenses/GPL-2",
                                                          "/usr/share/common-licenses/GPL-3"}));
    // A source whose copyright file is missing is still named.
    std::filesystem::remove(folder / "doc/apt/copyright");
    EXPECT_EQ(dataNotices(sources().sources)[0].text, "(The package installs no copyright file.)\n");

    const auto manifest = sourcesManifest("Dictionary", data.sources);
    // The match begins at the newline that ends the heading, so it also shows that no package of
    // another folder, such as edict, stands before apt.
    EXPECT_TRUE(manifest.ends_with("\napt\nlibkkc-data\nmanpages-ja\nmecab-ipadic\n"));
    EXPECT_TRUE(manifest.starts_with("# Dictionary/ is generated from the packages below"));
}

TEST(Notices, DataDeclarationsComeFromTheBuildsArguments) {
    using Kind = DataDeclaration::Kind;
    struct Case {
        Kind kind;
        std::string_view argument;
        std::optional<std::pair<std::string, std::string>> resourceAndValue;
        std::optional<std::string> copyright;
    };
    const Case cases[] = {
        {Kind::package, "Dictionary=mecab-ipadic", {{"Dictionary", "mecab-ipadic"}}, {}},
        {Kind::package, "Dictionary=libkkc-data=/cache/libkkc-data/debian/copyright", {{"Dictionary", "libkkc-data"}},
         "/cache/libkkc-data/debian/copyright"},
        {Kind::reads, "LM=/usr/share/man/ja", {{"LM", "/usr/share/man/ja"}}, {}},
        {Kind::reads, "LM=/a=b", {{"LM", "/a=b"}}, {}},  // a path may hold "="
        {Kind::package, "Dictionary=libkkc-data=", {}, {}},
        {Kind::package, "Dictionary=../x", {}, {}},
        {Kind::package, "=mecab-ipadic", {}, {}},
        {Kind::counted, "../LM=/report", {}, {}},
        {Kind::reads, "LM", {}, {}},
    };
    for (const auto& c : cases) {
        const auto d = parseDeclaration(c.kind, c.argument);
        // A result where none was expected has to end the test here; going on would read the empty
        // `resourceAndValue` below.
        ASSERT_EQ(d.has_value(), c.resourceAndValue.has_value()) << c.argument;
        if (!d) continue;
        EXPECT_EQ(d->resource, c.resourceAndValue->first) << c.argument;
        EXPECT_EQ(d->value, c.resourceAndValue->second) << c.argument;
        EXPECT_EQ(d->copyright, c.copyright) << c.argument;
    }
}

TEST(Notices, DamagedToolOutputIsReadWithoutHarm) {
    const std::string report = "counted\t/a.mo\tgettext-base\nexcluded\t/b.mo\tbash\n";
    // One notice has a note and one has none, so both heading layouts are among the starting
    // texts. The text "=" is too short to count as a rule.
    const std::string notices = noticesText({{"a", "text\n", "note"}, {"b", "=\n", ""}});
    const std::string copyright = "see /usr/share/common-licenses/GPL-2. or /usr/share/common-licenses/Apache-2.0\n";
    // Each text goes to all six parsers, not only to the one it was written for, so a parser also
    // meets the other tools' output. The results need not be right, only keep the rules below.
    platform::testing::fuzz({std::string(readelf), std::string(ldd), std::string(dpkg), report, notices, copyright}, 300,
                            7, [](const std::string& bytes, int) {
                                for (const auto& library : neededLibraries(bytes)) EXPECT_FALSE(library.empty());
                                // front() needs a non-empty path, which loadedLibraries ensures by
                                // keeping only paths that begin with a slash.
                                for (const auto& [name, path] : loadedLibraries(bytes)) EXPECT_EQ(path.front(), '/');
                                for (const auto& [path, package] : owningPackages(bytes)) EXPECT_FALSE(package.empty());
                                for (const auto& package : countedPackages(bytes)) EXPECT_FALSE(package.empty());
                                for (const auto& name : noticeNames(bytes)) EXPECT_FALSE(name.empty());
                                // licenceNotices joins these names to a folder, so a slash in one
                                // could lead to another place.
                                for (const auto& name : commonLicences(bytes)) EXPECT_EQ(name.find('/'), std::string::npos);
                            });
}

}  // namespace
}  // namespace ravo::notices
