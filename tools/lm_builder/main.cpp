// Builds a character language model ("RVLM") from packaged text:
//   ravo-lm-builder chinese <essay.txt> <output.lm> [--words <pinyin-words.txt>]
//       [--catalogues <folder>... --dpkg-info <folder> [--exclude-package <name>]... [--exclude-domain <name>]...]
//       [--help-pages <folder>]... [--sources <report.txt>] [--prose-times <n>] [--prune <nats>]
//     the essay's words and the prose of the catalogues and help pages, in simplified characters
//   ravo-lm-builder japanese <ipadic folder> <output.lm> [sentences.txt] [--prune <nats>]
// --prune drops the n-grams whose loss moves the model by less than that
// relative entropy (CharacterLanguageModelBuilder::pruneThreshold).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <set>
#include <string_view>

#include "platform/files.h"
#include "tools/lm_builder/chinese_prose.h"
#include "tools/lm_builder/word_lists.h"

namespace {
namespace fs = std::filesystem;
using namespace ravo::lmbuilder;

// Long enough for most words of the lists, short enough to keep the files small.
constexpr int modelOrder = 4;
// Chinese looks one scalar further back, as far as the personal n-grams blended
// with it; measured on the tuning set, the respeller's first candidate is right
// 73.7 % of the time instead of 72.8 %.
constexpr int chineseOrder = 5;
// A counted sentence weighs as much as a common dictionary word.
constexpr std::int64_t sentenceTimes = 4;

struct ChineseOptions {
    std::optional<fs::path> words, dpkgInfo, sources;
    std::vector<fs::path> catalogueFolders;
    std::set<std::string> excludedPackages, excludedDomains;
    std::vector<fs::path> helpFolders;
    std::int64_t proseTimes = sentenceTimes;
    double prune = 0;
};

// A threshold of relative entropy: a number, 0 or more.
std::optional<double> pruneThreshold(const std::string& value) {
    char* end = nullptr;
    const double t = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(t >= 0) || !std::isfinite(t)) return std::nullopt;
    return t;
}

std::optional<ChineseOptions> chineseOptions(int argc, char** argv) {
    ChineseOptions o;
    for (int i = 4; i < argc; i += 2) {
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--words") o.words = value;
        else if (flag == "--catalogues") o.catalogueFolders.push_back(value);
        else if (flag == "--dpkg-info") o.dpkgInfo = value;
        else if (flag == "--exclude-package") o.excludedPackages.insert(value);
        else if (flag == "--exclude-domain") o.excludedDomains.insert(value);
        else if (flag == "--help-pages") o.helpFolders.push_back(value);
        else if (flag == "--sources") o.sources = value;
        else if (flag == "--prose-times") o.proseTimes = std::max(1, std::atoi(value.c_str()));
        else if (flag == "--prune") {
            const auto t = pruneThreshold(value);
            if (!t) return std::nullopt;
            o.prune = *t;
        } else return std::nullopt;
    }
    const bool prose = !o.catalogueFolders.empty() || !o.helpFolders.empty();
    if (prose && !o.words) return std::nullopt;
    if (!o.catalogueFolders.empty() && !o.dpkgInfo) return std::nullopt;
    return o;
}

// The essay's words, then every clause of the prose.
std::vector<WeightedWord> chineseText(const fs::path& essay, const ChineseOptions& o) {
    auto words = simplified(readEssay(essay));
    if (!o.words) return words;
    const WordSegmenter segmenter(platform::readFile(*o.words));
    std::vector<fs::path> catalogues;
    std::string report;
    for (const auto& folder : o.catalogueFolders) {
        const PackageOwners owners(*o.dpkgInfo, folder);
        const auto choice = chooseCatalogues(folder, owners, o.excludedPackages, o.excludedDomains);
        for (const auto& c : choice.counted) {
            catalogues.push_back(c.file);
            report += "counted\t" + c.file.string() + '\t' + c.package + '\n';
        }
        for (const auto& c : choice.excluded) report += "excluded\t" + c.file.string() + '\t' + c.package + '\n';
    }
    for (const auto& folder : o.helpFolders) report += "help\t" + folder.string() + '\n';
    const Prose prose = readProse(catalogues, o.helpFolders, segmenter);
    report += "texts\t" + std::to_string(prose.texts) + "\nclauses\t" + std::to_string(prose.clauses.size()) +
              "\ncharacters\t" + std::to_string(prose.characters) + "\nwords\t" + std::to_string(prose.words) + '\n';
    if (o.sources) platform::atomicWrite(*o.sources, report);
    std::printf("prose: %zu texts, %zu clauses, %zu characters, %zu words\n", prose.texts, prose.clauses.size(),
                prose.characters, prose.words);
    words.reserve(words.size() + prose.clauses.size());
    for (const auto& clause : prose.clauses) words.push_back({clause, o.proseTimes});
    return words;
}

struct JapaneseOptions {
    std::optional<fs::path> sentences;
    double prune = 0;
};

std::optional<JapaneseOptions> japaneseOptions(int argc, char** argv) {
    JapaneseOptions o;
    for (int i = 4; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--prune") {
            const auto t = i + 1 < argc ? pruneThreshold(argv[++i]) : std::nullopt;
            if (!t) return std::nullopt;
            o.prune = *t;
        } else if (!o.sentences && !argument.starts_with("--")) {
            o.sentences = fs::path(argument);
        } else {
            return std::nullopt;
        }
    }
    return o;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string_view language = argc > 1 ? argv[1] : "";
    const auto options = language == "chinese" && argc >= 4 ? chineseOptions(argc, argv) : std::nullopt;
    const auto japanese = language == "japanese" && argc >= 4 ? japaneseOptions(argc, argv) : std::nullopt;
    if (!options && !japanese) {
        std::fprintf(stderr,
                     "usage: %s chinese <essay.txt> <output.lm> [--words <pinyin-words.txt>] [--catalogues <folder>]... "
                     "[--dpkg-info <folder>] [--exclude-package <name>]... [--exclude-domain <name>]...] "
                     "[--help-pages <folder>]... [--sources <report.txt>] [--prune <nats>]\n"
                     "       %s japanese <ipadic folder> <output.lm> [sentences.txt] [--prune <nats>]\n",
                     argv[0], argv[0]);
        return 2;
    }
    try {
        std::vector<WeightedWord> words;
        if (options) words = chineseText(argv[2], *options);
        else {
            words = readIpadic(argv[2]);
            if (japanese->sentences) {
                auto sentences = readSentences(*japanese->sentences, sentenceTimes);
                words.insert(words.end(), std::make_move_iterator(sentences.begin()),
                             std::make_move_iterator(sentences.end()));
            }
        }
        const double prune = options ? options->prune : japanese->prune;
        const auto model = buildModel(words, options ? chineseOrder : modelOrder, prune);
        platform::atomicWrite(argv[3], model.data);
        std::printf("%s: %zu words, %u entries\n", argv[3], words.size(), model.entries);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravo-lm-builder: %s\n", e.what());
        return 1;
    }
    return 0;
}
