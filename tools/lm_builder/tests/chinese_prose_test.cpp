/*
 * Checks how packaged translations and help pages become counted text for the Chinese model. The
 * fixture builds a small package tree in a temporary folder: .mo catalogues under locale, and
 * under info the lists that say which package owns them. The tests follow the path of a build:
 * catalogues are chosen by owner, page text is extracted, texts are cut into clauses of known
 * words, and models with and without those clauses are compared. The last test uses no fixture and
 * reads the report of the generated model.
 */
#include "tools/lm_builder/chinese_prose.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "lm/character_language_model.h"
#include "platform/files.h"
#include "tools/chinese_eval/tests/mo_file.h"
#include "tools/lm_builder/word_lists.h"

namespace ravo::lmbuilder {
namespace {
namespace fs = std::filesystem;
using chineseeval::test::moFile;

class ChineseProseTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ravo-chinese-prose-" + std::to_string(::getpid()));
        fs::create_directories(folder / "locale");
        fs::create_directories(folder / "info");
    }
    void TearDown() override { fs::remove_all(folder); }

    // A catalogue of the package (none: a file no package lists).
    fs::path catalogue(const std::string& domain, const std::string& package,
                       const std::vector<std::pair<std::string, std::string>>& messages) {
        const fs::path file = folder / "locale" / (domain + ".mo");
        platform::atomicWrite(file, moFile(messages));
        if (!package.empty()) own(package, file);
        return file;
    }
    // Reads the old list before writing it anew, so that one package can own several files, as tar
    // does with its catalogue and a link to it.
    void own(const std::string& package, const fs::path& file) {
        const fs::path list = folder / "info" / (package + ".list");
        std::string lines = fs::exists(list) ? platform::readFile(list) : "/.\n/usr\n";
        platform::atomicWrite(list, lines + file.string() + "\n");
    }
    std::vector<std::string> domains(const std::vector<Catalogue>& catalogues) {
        std::vector<std::string> out;
        for (const auto& c : catalogues) out.push_back(c.file.stem().string() + ":" + c.package);
        return out;
    }

    fs::path folder;
};

// Word, pinyin and count. Each character of 打开, 文件, 保存 and 无法 is also a word of its own, so a text
// has several possible cuttings and the counts must decide. 你 and 的 are missing, and the tests of
// unknown characters rest on that.
const char* const wordTable =
    "打开\tda kai\t500\n文件\twen jian\t400\n保存\tbao cun\t300\n打\tda\t100\n开\tkai\t90\n"
    "文\twen\t80\n件\tjian\t70\n大\tda\t200\n蚊\twen\t5\n保\tbao\t50\n存\tcun\t40\n无\twu\t60\n法\tfa\t60\n"
    "无法\twu fa\t300\n";

TEST_F(ChineseProseTest, LeavesOutReservedDevelopmentAndTuningCatalogues) {
    const auto messages = std::vector<std::pair<std::string, std::string>>{{"Open", "打开"}};
    catalogue("tar", "tar", messages);
    catalogue("coreutils", "coreutils", messages);      // reserved by package
    catalogue("gtk30", "libgtk-3-common", messages);    // reserved by package, other domain
    catalogue("libc", "libc-l10n", messages);           // development set
    catalogue("gnupg2", "gnupg-l10n", messages);        // tuning set, by domain
    catalogue("stray", "", messages);                   // nobody's file
    // tar.mo is counted under its own name, so the link must not count the same text again,
    // although tar owns it too.
    fs::create_symlink("tar.mo", folder / "locale" / "tar-link.mo");
    own("tar", folder / "locale" / "tar-link.mo");
    fs::create_symlink("coreutils.mo", folder / "locale" / "innocent.mo");  // a link into a reserved file
    own("iso-codes", folder / "locale" / "innocent.mo");
    platform::atomicWrite(folder / "info" / "grep:amd64.list", folder.string() + "/locale/grep.mo\n");
    catalogue("grep", "", messages);
    platform::atomicWrite(folder / "locale" / "notes.txt", "打开");

    const PackageOwners owners(folder / "info", folder / "locale");
    EXPECT_EQ(owners.owner(folder / "locale" / "grep.mo"), "grep");  // the architecture is not the package's name
    EXPECT_EQ(owners.owner(folder / "locale" / "stray.mo"), std::nullopt);
    // gnupg2 comes from gnupg-l10n, which is not among these packages, so only the set of domains
    // keeps it out. With gtk30 it is the other way round: its package is named, its domain is not.
    const auto choice = chooseCatalogues(folder / "locale", owners, {"coreutils", "libgtk-3-common", "libc-l10n"},
                                         {"gnupg2"});
    EXPECT_EQ(domains(choice.counted), (std::vector<std::string>{"grep:grep", "tar:tar"}));
    EXPECT_EQ(domains(choice.excluded),
              (std::vector<std::string>{"coreutils:coreutils", "gnupg2:gnupg-l10n", "gtk30:libgtk-3-common",
                                        "innocent:iso-codes", "libc:libc-l10n", "stray:", "tar-link:tar"}));
}

TEST_F(ChineseProseTest, ReadsTheTextOfHelpPages) {
    // The paragraph inside the script's string must not become a text, and upper-case SCRIPT has
    // to be skipped as well. Numeric references join the text around them: decimal 25991 is 文,
    // hexadecimal 4EF6 is 件.
    const auto text = htmlText(
        "<html><head><title>帮助</title><style>p{color:red}</style><script type=\"x\">var a = '<p>不要</p>';</script>"
        "</head><body><!-- 注释 --><p class=\"x\">打开&amp;保存&#25991;&#x4EF6;</p>\n<SCRIPT>x</SCRIPT><p>无法</p>");
    EXPECT_EQ(text, (std::vector<std::string>{"帮助", "打开&保存文件", "无法"}));
    // An unknown reference name and a surrogate number, D800, stay as written, and the paragraph
    // that is never closed still gives its text.
    EXPECT_EQ(htmlText("<p>未闭合&bogus; &#xD800;"), (std::vector<std::string>{"未闭合&bogus; &#xD800;"}));
}

TEST_F(ChineseProseTest, SegmentsWithTheLikeliestWords) {
    const WordSegmenter segmenter(std::string(wordTable) + "broken\n大开\tda kai\t-5\n");
    EXPECT_EQ(segmenter.words("打开文件"), (std::vector<std::string>{"打开", "文件"}));
    EXPECT_EQ(segmenter.words("无法保存"), (std::vector<std::string>{"无法", "保存"}));
    // One character outside the table empties the whole result; 打开 is not returned alone.
    EXPECT_TRUE(segmenter.words("打开你").empty());
    EXPECT_FALSE(segmenter.knows("大开"));
}

// The generator on a small sample: catalogues and a help page in, clauses and a model that knows
// what follows a word out.
TEST_F(ChineseProseTest, CountsSimplifiedClausesOnceAndLearnsTransitions) {
    // The message with the empty id is the catalogue's header, so its 打开 adds no clause. Repeats
    // are found before simplification: 打開文件 and 打开文件 both count, but b's second message is
    // dropped. That leaves three texts from a, one from b and two from the page.
    const auto a = catalogue("a", "a", {{"", "Project-Id-Version: 打开 1.0\n"},
                                        {"Open %s", "打開文件：%s"},
                                        {"Save", "无法保存，文件"},
                                        {"Again", "打开文件：%s"}});  // another text until simplified
    const auto b = catalogue("b", "b", {{"Open", "打开你的文件"}, {"Save", "无法保存，文件"}});
    fs::create_directories(folder / "help" / "text");
    platform::atomicWrite(folder / "help" / "text" / "a.html", "<p>保存文件</p><p>打开文件：</p>");
    platform::atomicWrite(folder / "help" / "text" / "a.js", "打开文件");
    const WordSegmenter segmenter(wordTable);
    const Prose prose = readProse({a, b}, {folder / "help"}, segmenter);
    // 你 and 的 are in no word: the clause is cut at them.
    EXPECT_EQ(prose.clauses, (std::vector<std::string>{"打开文件", "无法保存", "文件", "打开文件", "打开", "文件",
                                                         "保存文件", "打开文件"}));
    EXPECT_EQ(prose.texts, 6u);  // the repeated message of b once
    // The eight clauses have 4+4+2+4+2+2+4+4 = 26 characters, and 2+2+1+2+1+1+2+2 = 13 words.
    EXPECT_EQ(prose.characters, 26u);
    EXPECT_EQ(prose.words, 13u);

    // The single characters put 蚊 and the others scored below into both models, so that the models
    // differ by the clauses alone.
    const std::vector<WeightedWord> words = {{"大", 1}, {"蚊", 1}, {"开", 1}, {"件", 1}, {"打", 1}, {"文", 1},
                                             {"打开", 4}, {"文件", 4}, {"保存", 4}, {"无法", 4}};
    auto withProse = words;
    for (const auto& clause : prose.clauses) withProse.push_back({clause, 4});
    platform::atomicWrite(folder / "words.lm", buildModel(words, 4).data);
    platform::atomicWrite(folder / "prose.lm", buildModel(withProse, 4).data);
    const CharacterLanguageModel wordsOnly(folder / "words.lm"), counted(folder / "prose.lm");
    // 打开文件 is three of the clauses, each added 4 times, so 文 is counted 12 times after 打开 and 蚊
    // never. The next check scores the same text in both models, to show that the gain comes from
    // the prose and not from the word list.
    EXPECT_GT(counted.logProbability("文件", "打开"), counted.logProbability("蚊件", "打开") + 2);
    EXPECT_GT(counted.logProbability("文件", "打开"), wordsOnly.logProbability("文件", "打开") + 1);
}

// What the build counted for the generated Chinese model.
TEST(GeneratedChineseModel, CountsNoReservedDevelopmentOrTuningCatalogue) {
    const std::string report = platform::readFile(RAVO_ZH_PROSE_SOURCES);
    const std::vector<std::string> reservedPackages = {
        "coreutils", "bash", "dpkg", "apt", "gsettings-desktop-schemas", "libglib2.0-data", "libgtk-3-common",
        "debian-handbook", "gnome-user-docs", "debian-reference-zh-cn", "manpages-zh", "fortunes-zh",
        // the development set
        "git", "libgtk2.0-common", "libc-l10n", "systemd"};
    // Domains are checked beside packages because a held-out domain can come in a package of
    // another name, as gnupg2 does in gnupg-l10n.
    const std::vector<std::string> heldOutDomains = {"coreutils", "bash", "dpkg", "apt", "gsettings-desktop-schemas",
                                                     "glib20", "gtk30", "gtk30-properties", "git", "gtk20", "libc",
                                                     "systemd", "gnupg2", "gettext-tools", "tar", "wget", "make",
                                                     "shadow"};
    std::size_t counted = 0, characters = 0;
    bool help = false;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
        if (kind == "help") help = true;
        if (kind == "characters") characters = std::stoul(rest);
        if (kind != "counted") continue;
        ++counted;
        const std::size_t tab2 = rest.find('\t');
        const fs::path file = rest.substr(0, tab2);
        const std::string package = rest.substr(tab2 + 1);
        EXPECT_EQ(std::count(reservedPackages.begin(), reservedPackages.end(), package), 0) << file;
        EXPECT_EQ(std::count(heldOutDomains.begin(), heldOutDomains.end(), file.stem().string()), 0) << file;
    }
    // Without these lower bounds an empty report would pass, since the checks in the loop would
    // never run.
    EXPECT_GT(counted, 10u);
    EXPECT_TRUE(help);
    EXPECT_GT(characters, 300'000u);
}

}  // namespace
}  // namespace ravo::lmbuilder
