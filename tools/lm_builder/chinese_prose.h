#pragma once
// Packaged Chinese prose for the Chinese character model: the zh_CN message
// catalogues of installed packages (minus those kept for testing, chosen by the
// package that installed them) and LibreOffice's Chinese help pages, turned into
// simplified clauses that the generated word table covers. Counting whole
// clauses teaches the model the transitions between words, not only within them.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ravo::lmbuilder {

// The package that installed each file, from dpkg's file lists (what `dpkg -S`
// reads). Only paths under `under` are kept.
class PackageOwners {
public:
    PackageOwners(const std::filesystem::path& dpkgInfo, const std::filesystem::path& under);
    std::optional<std::string> owner(const std::filesystem::path& file) const;

private:
    std::unordered_map<std::string, std::string> owners_;
};

struct Catalogue {
    std::filesystem::path file;
    std::string package;  // empty when no package owns the file
    bool operator==(const Catalogue&) const = default;
};

struct CatalogueChoice {
    std::vector<Catalogue> counted;
    std::vector<Catalogue> excluded;
};

// The "*.mo" files of the folder, by name. A catalogue is excluded when its
// package or its domain (file name without ".mo") is listed, when no package
// owns it, or when it is a link to a file already chosen or to an excluded one.
CatalogueChoice chooseCatalogues(const std::filesystem::path& folder, const PackageOwners& owners,
                                 const std::set<std::string>& excludedPackages,
                                 const std::set<std::string>& excludedDomains);

// The text nodes of an HTML page, outside scripts and styles, entities decoded.
std::vector<std::string> htmlText(std::string_view html);

// Splits clauses into words of the generated pinyin word table
// ("word<TAB>reading<TAB>weight"), the likeliest split first.
class WordSegmenter {
public:
    explicit WordSegmenter(std::string_view pinyinWords);
    bool knows(std::string_view word) const { return logWeights_.contains(std::string(word)); }
    // Empty when a character of the clause is in no word.
    std::vector<std::string> words(std::string_view clause) const;

private:
    std::unordered_map<std::string, double> logWeights_;  // summed over readings
    std::size_t longest_ = 1;
};

struct Prose {
    std::vector<std::string> clauses;
    std::size_t texts = 0;  // distinct texts read
    std::size_t characters = 0;
    std::size_t words = 0;
};

// Each distinct text once, in simplified characters, cut into runs of Han
// characters; a run is cut again where a character is in no word of the table,
// and pieces of at least two characters are kept.
void addProse(Prose& prose, std::set<std::string>& seen, const std::vector<std::string>& texts,
              const WordSegmenter& segmenter);

// The translations of the catalogues and the text of every "*.html" below the
// help folders, in file-name order.
Prose readProse(const std::vector<std::filesystem::path>& catalogues,
                const std::vector<std::filesystem::path>& helpFolders, const WordSegmenter& segmenter);

}  // namespace ravo::lmbuilder
