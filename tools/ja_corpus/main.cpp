// Counts Japanese words in packaged documents and holds part of them out:
//   ja_corpus --source NAME KIND PATH ... --mecab-dictionary /var/lib/mecab/dic/ipadic-utf8
//             --counts FOLDER --devset devset.tsv [--dev-cases N] [--sets FOLDER]
// KIND is roff (a folder of gzipped manual pages), text (a plain-text file,
// gzipped or not), html (a folder of "*.html" pages, or one page), html-ja (a
// folder of "*.ja.html" pages) or catalogues (a folder of "*.mo" files).
// FOLDER receives words.tsv (surface, reading, left id, right id, times),
// pairs.tsv (right id, left id, times; 0 is either end of a line),
// sentences.txt (the counted Japanese runs, one a line), compounds.tsv (runs
// of nouns: surface, reading, left id, right id, times, MeCab's cost) and
// sources.txt (what was read, and which documents were held out).
// The sets folder receives everyday.tsv (held-out sentences with unknown
// words and digits), clauses.tsv (held-out clauses weighted by their
// frequency), first-candidates.tsv (the 300 most frequent clause readings and
// their most frequent spelling) and the same sets of the tuning split
// (tuning-everyday.tsv, tuning-clauses.tsv).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"
#include "tools/chinese_eval/dev_set.h"
#include "tools/ja_corpus/ja_corpus.h"

namespace fs = std::filesystem;

namespace {

struct Source {
    std::string name, kind;
    fs::path path;
};

struct Document {
    std::string key;     // what the split hashes
    std::string source;  // the source's name
    fs::path path;
    std::string kind;
    std::size_t firstParagraph = 0, paragraphs = std::string::npos;  // a chunk of a small source
};

std::string readMaybeCompressed(const fs::path& path) {
    return path.extension() == ".gz" ? jacorpus::gunzip(path) : platform::readFile(path);
}

std::vector<std::string> paragraphsOf(const Document& d) {
    std::vector<std::string> all;
    if (d.kind == "roff") all = jacorpus::roffText(readMaybeCompressed(d.path));
    else if (d.kind == "text") all = jacorpus::plainText(readMaybeCompressed(d.path));
    else if (d.kind == "html" || d.kind == "html-ja") all = jacorpus::htmlParagraphs(readMaybeCompressed(d.path));
    else if (d.kind == "catalogues") {
        all = ravo::chineseeval::moTranslations(platform::readFile(d.path));
        // The first translation is the catalogue's header, not prose.
        if (!all.empty() && all.front().starts_with("Project-Id-Version")) all.erase(all.begin());
    }
    if (d.firstParagraph >= all.size()) return {};
    const auto end = d.paragraphs == std::string::npos ? all.size() : std::min(all.size(), d.firstParagraph + d.paragraphs);
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(d.firstParagraph),
                                    all.begin() + static_cast<std::ptrdiff_t>(end));
}

bool wanted(const fs::path& file, const std::string& kind) {
    const std::string name = file.filename().string();
    if (kind == "roff") return file.extension() == ".gz";
    if (kind == "html") return name.ends_with(".html");
    if (kind == "html-ja") return name.ends_with(".ja.html");
    if (kind == "catalogues") return name.ends_with(".mo");
    return true;
}

// A source of fewer documents than this is cut into chunks of paragraphs, so
// that part of it can be held out.
constexpr std::size_t fewDocuments = 10;
constexpr std::size_t chunkParagraphs = 40;

std::vector<Document> documentsOf(const Source& s) {
    std::vector<Document> docs;
    if (fs::is_directory(s.path)) {
        for (const auto& e : fs::recursive_directory_iterator(s.path))
            if (e.is_regular_file() && wanted(e.path(), s.kind)) {
                // Manual pages keep the keys they always had (their split is unchanged).
                const std::string relative = fs::relative(e.path(), s.path).string();
                docs.push_back({s.kind == "roff" ? relative : s.name + "/" + relative, s.name, e.path(), s.kind});
            }
    } else if (fs::is_regular_file(s.path)) {
        docs.push_back({s.path.filename().string(), s.name, s.path, s.kind});
    }
    std::sort(docs.begin(), docs.end(), [](const Document& a, const Document& b) { return a.key < b.key; });
    if (docs.empty() || docs.size() >= fewDocuments) return docs;
    std::vector<Document> chunks;
    for (const auto& d : docs) {
        const std::size_t count = paragraphsOf(d).size();
        for (std::size_t first = 0; first < count; first += chunkParagraphs) {
            Document c = d;
            c.key = d.key + "#" + std::to_string(first / chunkParagraphs);
            c.firstParagraph = first;
            c.paragraphs = chunkParagraphs;
            chunks.push_back(std::move(c));
        }
    }
    return chunks;
}

// Every source lends at least one document to each held-out split.
std::vector<jacorpus::Split> splitsOf(const std::vector<Document>& docs) {
    std::vector<jacorpus::Split> splits;
    for (const auto& d : docs) splits.push_back(jacorpus::splitOf(d.key));
    for (const auto wantedSplit : {jacorpus::Split::development, jacorpus::Split::tuning}) {
        if (docs.size() < 3 || std::find(splits.begin(), splits.end(), wantedSplit) != splits.end()) continue;
        std::size_t pick = docs.size();
        std::uint64_t lowest = ~0ull;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const auto h = platform::FNVHash{}.add(docs[i].key).value;
            if (splits[i] == jacorpus::Split::counted && h < lowest) lowest = h, pick = i;
        }
        if (pick < docs.size()) splits[pick] = wantedSplit;
    }
    return splits;
}

// At most `limit` entries, spread evenly over the list.
template <typename T>
std::vector<T> spread(const std::vector<T>& all, std::size_t limit) {
    if (all.size() <= limit) return all;
    std::vector<T> out;
    for (std::size_t i = 0; i < limit; ++i) out.push_back(all[i * all.size() / limit]);
    return out;
}

constexpr std::size_t shortestSentence = 8, longestSentence = 40;
constexpr std::size_t sentencesPerSource = 250, tuningSentencesPerSource = 100;
constexpr std::size_t firstCandidateRows = 300;

struct HeldOut {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> sentences;  // by source
    jacorpus::ClauseCounts clauses;
    std::set<std::string> seen;
};

std::string sentenceTable(const HeldOut& h, std::size_t perSource, const std::string& title) {
    std::string out = "# " + title + ": a reading, then the sentence (with half- and full-width digits).\n";
    for (const auto& [source, cases] : h.sentences)
        for (const auto& [reading, sentence] : spread(cases, perSource)) {
            out += reading + '\t' + sentence;
            std::string wide;
            for (const char32_t c : platform::text::scalars(sentence))
                wide += platform::text::fromScalar(c >= U'0' && c <= U'9' ? c - U'0' + U'０' : c);
            if (wide != sentence) out += '\t' + wide;
            out += '\n';
        }
    return out;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --source NAME KIND PATH... [--mecab-dictionary DIR] --counts FOLDER --devset FILE "
                 "[--dev-cases N] [--sets FOLDER]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dictionary = "/var/lib/mecab/dic/ipadic-utf8", counts, devset, sets;
    std::vector<Source> sources;
    std::size_t devCases = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--source") {
            if (i + 3 >= argc) return usage(argv[0]);
            sources.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
            i += 3;
            continue;
        }
        if (i + 1 >= argc) return usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--mecab-dictionary") dictionary = value;
        else if (arg == "--counts") counts = value;
        else if (arg == "--devset") devset = value;
        else if (arg == "--dev-cases") devCases = std::stoul(value);
        else if (arg == "--sets") sets = value;
        else return usage(argv[0]);
    }
    for (const auto& s : sources)
        if (s.kind != "roff" && s.kind != "text" && s.kind != "html" && s.kind != "html-ja" && s.kind != "catalogues")
            return usage(argv[0]);
    if (counts.empty() || devset.empty() || sources.empty()) return usage(argv[0]);
    try {
        jacorpus::Analyser analyser(dictionary);
        jacorpus::Counts tally;
        std::string sentences, report;
        std::set<std::string> counted, countedSentences;
        // Held-out runs in document order, by split.
        std::vector<std::pair<std::string, std::vector<std::string>>> development, tuning;
        std::size_t documents = 0, heldOutDocuments = 0;
        for (const auto& source : sources) {
            const auto docs = documentsOf(source);
            const auto splits = splitsOf(docs);
            std::size_t held = 0;
            for (std::size_t k = 0; k < docs.size(); ++k) {
                const auto& doc = docs[k];
                const auto split = splits[k];
                if (split != jacorpus::Split::counted) {
                    ++held;
                    report += (split == jacorpus::Split::tuning ? "tuning\t" : "development\t") + doc.key + '\n';
                }
                auto& heldRuns = split == jacorpus::Split::tuning ? tuning : development;
                if (split != jacorpus::Split::counted) heldRuns.emplace_back(source.name, std::vector<std::string>{});
                for (const auto& line : paragraphsOf(doc)) {
                    if (split != jacorpus::Split::counted) {
                        for (auto& r : jacorpus::sentenceRuns(line)) heldRuns.back().second.push_back(std::move(r));
                        continue;
                    }
                    const auto runs = jacorpus::japaneseRuns(line);
                    if (runs.empty()) continue;
                    tally.add(analyser.analyse(line));
                    for (const auto& r : runs)
                        if (counted.insert(r).second) sentences += r + '\n';
                    // Sentence runs of counted text are never evaluated either.
                    for (const auto& r : jacorpus::sentenceRuns(line)) countedSentences.insert(r);
                }
            }
            documents += docs.size();
            heldOutDocuments += held;
            report += "source\t" + source.name + '\t' + source.kind + '\t' + source.path.string() + '\t' +
                      std::to_string(docs.size()) + " documents, " + std::to_string(held) + " held out\n";
        }

        // The development set of known-word sentences, as before.
        std::vector<std::pair<std::string, std::string>> cases;
        std::set<std::string> taken;
        HeldOut dev, tune;
        auto collect = [&](const std::vector<std::pair<std::string, std::vector<std::string>>>& runs, HeldOut& into,
                           bool known) {
            for (const auto& [source, list] : runs)
                for (const auto& run : list) {
                    if (counted.contains(run) || countedSentences.contains(run) || !into.seen.insert(run).second)
                        continue;
                    const auto tokens = analyser.analyse(run);
                    into.clauses.add(tokens);
                    const auto length = platform::text::characterCount(run);
                    if (length < shortestSentence || length > longestSentence) continue;
                    if (auto c = jacorpus::sentenceCase(tokens)) into.sentences[source].push_back(std::move(*c));
                    if (known && taken.insert(run).second)
                        if (auto c = jacorpus::developmentCase(tokens)) cases.push_back(std::move(*c));
                }
        };
        collect(development, dev, true);
        collect(tuning, tune, false);

        std::string out = "# Held-out sentences of the counted sources, readings from MeCab.\n";
        for (const auto& c : spread(cases, devCases)) out += c.first + '\t' + c.second + '\n';

        fs::create_directories(counts);
        platform::atomicWrite(fs::path(counts) / "words.tsv", tally.wordTable());
        platform::atomicWrite(fs::path(counts) / "pairs.tsv", tally.pairTable());
        platform::atomicWrite(fs::path(counts) / "sentences.txt", sentences);
        platform::atomicWrite(fs::path(counts) / "compounds.tsv", tally.compoundTable());
        platform::atomicWrite(fs::path(counts) / "sources.txt", report);
        platform::atomicWrite(devset, out);
        if (!sets.empty()) {
            fs::create_directories(sets);
            platform::atomicWrite(fs::path(sets) / "everyday.tsv",
                                  sentenceTable(dev, sentencesPerSource, "Held-out everyday-style sentences"));
            platform::atomicWrite(fs::path(sets) / "clauses.tsv", dev.clauses.weightedTable());
            platform::atomicWrite(fs::path(sets) / "first-candidates.tsv",
                                  dev.clauses.firstCandidateTable(firstCandidateRows));
            platform::atomicWrite(fs::path(sets) / "tuning-everyday.tsv",
                                  sentenceTable(tune, tuningSentencesPerSource, "Tuning sentences"));
            platform::atomicWrite(fs::path(sets) / "tuning-clauses.tsv", tune.clauses.weightedTable());
        }
        std::size_t everyday = 0;
        for (const auto& [source, list] : dev.sentences) everyday += std::min(list.size(), sentencesPerSource);
        std::printf("ja_corpus: %zu documents (%zu held out), %zu words, %zu pairs, %zu compounds, %zu development "
                    "cases of %zu, %zu everyday sentences, %zu clauses\n",
                    documents, heldOutDocuments, tally.words.size(), tally.pairs.size(), tally.compounds.size(),
                    std::min(devCases, cases.size()), cases.size(), everyday, dev.clauses.times.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ja_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
