// Counts Japanese words in packaged documents and holds part of them out as a
// development set:
//   ja_corpus --manpages /usr/share/man/ja --text debian-reference.ja.txt.gz
//             --mecab-dictionary /var/lib/mecab/dic/ipadic-utf8
//             --counts FOLDER --devset devset.tsv [--dev-cases N]
// FOLDER receives words.tsv (surface, reading, left id, right id, times),
// pairs.tsv (right id, left id, times; 0 is either end of a line) and
// sentences.txt (the counted Japanese runs, one a line) and compounds.tsv
// (runs of nouns: surface, reading, left id, right id, times, MeCab's cost).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "tools/ja_corpus/ja_corpus.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::string manpages, dictionary = "/var/lib/mecab/dic/ipadic-utf8", counts, devset;
    std::vector<std::string> texts;
    std::size_t devCases = 3000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--manpages") manpages = value;
        else if (arg == "--text") texts.push_back(value);
        else if (arg == "--mecab-dictionary") dictionary = value;
        else if (arg == "--counts") counts = value;
        else if (arg == "--devset") devset = value;
        else if (arg == "--dev-cases") devCases = std::stoul(value);
        else {
            std::fprintf(stderr, "ja_corpus: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (counts.empty() || devset.empty() || (manpages.empty() && texts.empty())) {
        std::fprintf(stderr, "usage: %s --manpages DIR --text FILE.gz --counts FOLDER --devset FILE\n", argv[0]);
        return 2;
    }
    try {
        // Documents in a fixed order: (name, lines).
        std::vector<std::pair<std::string, fs::path>> documents;
        if (!manpages.empty()) {
            for (const auto& e : fs::recursive_directory_iterator(manpages))
                if (e.is_regular_file() && e.path().extension() == ".gz")
                    documents.emplace_back(fs::relative(e.path(), manpages).string(), e.path());
        }
        for (const auto& t : texts) documents.emplace_back(fs::path(t).filename().string(), t);
        std::sort(documents.begin(), documents.end());

        jacorpus::Analyser analyser(dictionary);
        jacorpus::Counts tally;
        std::string sentences;
        std::set<std::string> counted;
        std::vector<std::string> heldOutRuns;
        std::size_t heldOutDocuments = 0;
        for (const auto& [name, path] : documents) {
            const std::string raw = jacorpus::gunzip(path);
            const bool roff = name.find(".txt") == std::string::npos;
            const auto paragraphs = roff ? jacorpus::roffText(raw) : jacorpus::plainText(raw);
            const bool dev = jacorpus::heldOut(name);
            heldOutDocuments += dev;
            for (const auto& line : paragraphs) {
                const auto runs = jacorpus::japaneseRuns(line);
                if (runs.empty()) continue;
                if (dev) {
                    heldOutRuns.insert(heldOutRuns.end(), runs.begin(), runs.end());
                    continue;
                }
                tally.add(analyser.analyse(line));
                for (const auto& r : runs) {
                    if (counted.insert(r).second) sentences += r + '\n';
                }
            }
        }
        // Development cases: held-out runs of 8 to 40 characters never seen in the counted part.
        std::vector<std::pair<std::string, std::string>> cases;
        std::set<std::string> taken;
        for (const auto& run : heldOutRuns) {
            const auto length = platform::text::characterCount(run);
            if (length < 8 || length > 40 || counted.contains(run) || !taken.insert(run).second) continue;
            if (auto c = jacorpus::developmentCase(analyser.analyse(run))) cases.push_back(std::move(*c));
        }
        std::string out = "# Held-out sentences of manpages-ja and debian-reference-ja, readings from MeCab.\n";
        const std::size_t step = std::max<std::size_t>(1, cases.size() / std::max<std::size_t>(devCases, 1));
        std::size_t written = 0;
        for (std::size_t i = 0; i < cases.size() && written < devCases; i += step, ++written)
            out += cases[i].first + '\t' + cases[i].second + '\n';

        fs::create_directories(counts);
        platform::atomicWrite(fs::path(counts) / "words.tsv", tally.wordTable());
        platform::atomicWrite(fs::path(counts) / "pairs.tsv", tally.pairTable());
        platform::atomicWrite(fs::path(counts) / "sentences.txt", sentences);
        platform::atomicWrite(fs::path(counts) / "compounds.tsv", tally.compoundTable());
        platform::atomicWrite(devset, out);
        std::printf("ja_corpus: %zu documents (%zu held out), %zu words, %zu pairs, %zu compounds, %zu development cases of %zu\n",
                    documents.size(), heldOutDocuments, tally.words.size(), tally.pairs.size(), tally.compounds.size(), written, cases.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ja_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
