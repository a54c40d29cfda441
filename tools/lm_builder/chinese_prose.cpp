/*
 * Turns message catalogues and HTML help pages into simplified Chinese clauses for counting.
 * chooseCatalogues() picks the catalogues with the help of PackageOwners, and readProse() reads
 * them and the pages, the latter through htmlText(). Both kinds of text go to addProse(), which
 * drops repeats, simplifies, and cuts out the pieces that a WordSegmenter built from the word
 * table can cover. One set of seen texts runs through the whole of readProse(), so a text found in
 * several places is counted once.
 */
#include "tools/lm_builder/chinese_prose.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/files.h"
#include "platform/text.h"
#include "tools/chinese_eval/dev_set.h"
#include "tools/lm_builder/word_lists.h"
#include "tools/rime_data/opencc_simplifier.h"

namespace ravo::lmbuilder {
namespace {
namespace fs = std::filesystem;

// "a:amd64.list" and "a.list" both name package a.
std::string packageOfList(const fs::path& list) {
    std::string name = list.stem().string();
    if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    return name;
}

// Works on the text of the path alone and follows no links. Stored paths and looked-up paths both
// pass through here, so "/usr/./share" and "/usr/share" meet under one key.
std::string lexicallyNormal(const fs::path& p) { return p.lexically_normal().string(); }

// Ignores ASCII case in the text only, so the prefix must be given in lower case.
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    if (at + prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Makes a single pass and does not look at its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string decodeEntities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t end = text.find(';', i);
        // A semicolon further than 10 bytes off belongs to later text, and the ampersand is then
        // literal. The longest plain numeric form, "&#x10FFFF;", has its semicolon 9 bytes on and
        // fits.
        if (end == std::string_view::npos || end - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        std::optional<char32_t> scalar;
        if (name == "amp") scalar = U'&';
        else if (name == "lt") scalar = U'<';
        else if (name == "gt") scalar = U'>';
        else if (name == "quot") scalar = U'"';
        else if (name == "apos") scalar = U'\'';
        else if (name == "nbsp") scalar = U' ';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            auto [p, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            // All digits must be used up, and zero, surrogates and values above 0x10FFFF are
            // refused, so fromScalar() is given only values that UTF-8 can encode.
            if (error == std::errc() && p == digits.data() + digits.size() && value > 0 && value <= 0x10FFFF &&
                (value < 0xD800 || value > 0xDFFF))
                scalar = static_cast<char32_t>(value);
        }
        // For an unknown name only the ampersand is copied here; the loop then copies the rest as
        // ordinary text, so the entity stays as it was written.
        if (!scalar) {
            out += text[i++];
            continue;
        }
        out += platform::text::fromScalar(*scalar);
        i = end + 1;
    }
    return out;
}
}  // namespace

PackageOwners::PackageOwners(const fs::path& dpkgInfo, const fs::path& under) {
    const std::string prefix = lexicallyNormal(under);
    std::error_code error;
    // With the error code, a folder that cannot be opened gives no entries instead of throwing. No
    // file then has an owner, and chooseCatalogues() excludes them all.
    for (const auto& entry : fs::directory_iterator(dpkgInfo, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".list") continue;
        const std::string package = packageOfList(entry.path());
        const std::string text = platform::readFile(entry.path());
        for (std::string_view line : lines(text))
            if (line.starts_with(prefix)) owners_.emplace(lexicallyNormal(fs::path(line)), package);
    }
}

// Finds only what was listed under the folder given to the constructor; nullopt stands for any
// other path too.
std::optional<std::string> PackageOwners::owner(const fs::path& file) const {
    const auto it = owners_.find(lexicallyNormal(file));
    if (it == owners_.end()) return std::nullopt;
    return it->second;
}

CatalogueChoice chooseCatalogues(const fs::path& folder, const PackageOwners& owners,
                                 const std::set<std::string>& excludedPackages,
                                 const std::set<std::string>& excludedDomains) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mo" && entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the choice repeatable. The stable partition
    // below keeps name order within plain files and within links, so of several links to one
    // target the first by name wins.
    std::sort(files.begin(), files.end());
    // A missing owner counts as excluded, since such a file cannot be checked against the package
    // list.
    const auto excluded = [&](const fs::path& file, const std::optional<std::string>& package) {
        return !package || excludedPackages.contains(*package) || excludedDomains.contains(file.stem().string());
    };
    CatalogueChoice choice;
    std::set<std::string> chosenTargets;
    // Plain files first, so that a link to a chosen file is the one left out.
    std::stable_partition(files.begin(), files.end(), [](const fs::path& f) { return !fs::is_symlink(f); });
    for (const auto& file : files) {
        const auto package = owners.owner(file);
        Catalogue catalogue{file, package.value_or("")};
        const fs::path target = fs::canonical(file, error);
        bool skip = excluded(file, package) || error;
        // A link is judged twice, by its own owner and name and by those of its target, so that
        // excluded text does not come in under another name.
        if (!skip && target != file) skip = excluded(target, owners.owner(target));
        // Only a file that passed the checks claims its target. If b.mo links to a.mo, a.mo comes
        // first and claims the path, and the insert for b.mo fails and excludes it.
        if (!skip) skip = !chosenTargets.insert(target.string()).second;
        (skip ? choice.excluded : choice.counted).push_back(std::move(catalogue));
    }
    const auto byFile = [](const Catalogue& a, const Catalogue& b) { return a.file < b.file; };
    // The partition put links last, so name order has to be restored in both lists.
    std::sort(choice.counted.begin(), choice.counted.end(), byFile);
    std::sort(choice.excluded.begin(), choice.excluded.end(), byFile);
    return choice;
}

// Every tag ends a text node, even an inline one: "a<b>b</b>c" gives a, b and c as three texts.
std::vector<std::string> htmlText(std::string_view html) {
    std::vector<std::string> out;
    std::string node;
    const auto flush = [&] {
        // Entities are decoded after the page has been split at its tags, so a decoded "<" is text
        // and cannot open a tag.
        std::string decoded = decodeEntities(node);
        node.clear();
        if (decoded.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(std::move(decoded));
    };
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            node += html[i++];
            continue;
        }
        flush();
        if (startsWith(html, i, "<!--")) {
            // Comments are handled before tags because they may contain ">". One that is never
            // closed takes the rest of the page with it.
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool script = startsWith(html, i, "<script");
        const bool style = startsWith(html, i, "<style");
        const std::size_t close = html.find('>', i);
        i = close == std::string_view::npos ? html.size() : close + 1;
        if (script || style) {
            // Script and style bodies may hold "<" and ">" that are not markup, so everything up
            // to the matching end tag is skipped unread. Without an end tag, j reaches the end of
            // the page and so does i.
            const std::string_view endTag = script ? "</script" : "</style";
            std::size_t j = i;
            while (j < html.size() && !startsWith(html, j, endTag)) ++j;
            const std::size_t end = html.find('>', j);
            i = end == std::string_view::npos ? html.size() : end + 1;
        }
    }
    flush();
    return out;
}

// Sums the weights of each word over its readings, then stores the logarithm of its share of the
// total, so that adding scores in words() multiplies probabilities.
WordSegmenter::WordSegmenter(std::string_view pinyinWords) {
    std::unordered_map<std::string, double> weights;
    double total = 0;
    for (std::string_view line : lines(pinyinWords)) {
        const std::size_t tab = line.find('\t');
        const std::size_t tab2 = tab == std::string_view::npos ? tab : line.find('\t', tab + 1);
        if (tab == 0 || tab2 == std::string_view::npos) continue;
        const std::string_view field = line.substr(tab2 + 1);
        double weight = 0;
        auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), weight);
        // Written as a negation so that NaN is refused along with zero and negative weights; a
        // zero would give a logarithm of minus infinity.
        if (error != std::errc() || !(weight > 0)) continue;
        weights[std::string(line.substr(0, tab))] += weight;
        total += weight;
    }
    for (auto& [word, weight] : weights) {
        // Measured in characters, not bytes, as it limits the word length that words() tries.
        longest_ = std::max(longest_, platform::text::characterCount(word));
        logWeights_.emplace(word, std::log(weight / total));
    }
}

// Works from the end of the clause: best[i] is the highest score for splitting characters i to n,
// and length[i] the length of the first word in that split. With weights 中 100, 国 80 and 中国 500,
// the two single characters score about -1.92 - 2.14 = -4.06 and the whole word -0.31, so 中国 stays
// one word.
std::vector<std::string> WordSegmenter::words(std::string_view clause) const {
    const auto characters = platform::text::characters(clause);
    const std::size_t n = characters.size();
    constexpr double none = -std::numeric_limits<double>::infinity();
    std::vector<double> best(n + 1, none);
    std::vector<std::size_t> length(n + 1, 0);
    best[n] = 0;
    for (std::size_t i = n; i-- > 0;) {
        std::string word;
        for (std::size_t k = 1; k <= std::min(longest_, n - i); ++k) {
            word += characters[i + k - 1];
            // The rest after this word cannot be split, so the word is no use here however likely
            // it is.
            if (best[i + k] == none) continue;
            const auto it = logWeights_.find(word);
            if (it == logWeights_.end()) continue;
            // On a tie the strict comparison keeps the shorter first word, as k grows from 1.
            if (best[i + k] + it->second > best[i]) {
                best[i] = best[i + k] + it->second;
                length[i] = k;
            }
        }
    }
    std::vector<std::string> out;
    // Past this check each length[i] on the chosen path is at least 1, so the loop below moves
    // forward and ends exactly at n.
    if (n == 0 || best[0] == none) return out;
    for (std::size_t i = 0; i < n; i += length[i]) {
        std::string word;
        for (std::size_t k = 0; k < length[i]; ++k) word += characters[i + k];
        out.push_back(std::move(word));
    }
    return out;
}

// Adds to the totals in prose, so it can be called once for each source with the same seen set.
void addProse(Prose& prose, std::set<std::string>& seen, const std::vector<std::string>& texts,
              const WordSegmenter& segmenter) {
    std::vector<std::string> fresh;
    for (const auto& t : texts)
        if (platform::text::isValidUTF8(t) && seen.insert(t).second) fresh.push_back(t);
    prose.texts += fresh.size();
    // Repeats were dropped before conversion, so a text in traditional characters and its
    // simplified twin count as two texts.
    for (const auto& text : simplifiedWithOpenCC(fresh)) {
        for (const auto& run : chineseeval::clauses(text, 1, std::numeric_limits<std::size_t>::max())) {
            std::string piece;
            std::size_t pieceLength = 0;
            // Ends the current piece: AB?CD with an unknown character in the middle gives AB and
            // CD, while AB?C gives only AB, as a single character has no transition to count. The
            // words are counted before the piece is moved away, and clear() makes the moved string
            // usable again.
            const auto keep = [&] {
                if (pieceLength >= 2) {
                    prose.words += segmenter.words(piece).size();
                    prose.characters += pieceLength;
                    prose.clauses.push_back(std::move(piece));
                }
                piece.clear();
                pieceLength = 0;
            };
            for (const auto& character : platform::text::characters(run)) {
                // Asks whether the character is a word by itself, not just part of one. Every
                // piece can therefore be split at least into single characters, and words() does
                // not come back empty for it.
                if (!segmenter.knows(character)) {
                    keep();
                    continue;
                }
                piece += character;
                ++pieceLength;
            }
            // The last piece of a run has no unknown character after it, so it must be ended here.
            keep();
        }
    }
}

Prose readProse(const std::vector<fs::path>& catalogues, const std::vector<fs::path>& helpFolders,
                const WordSegmenter& segmenter) {
    Prose prose;
    std::set<std::string> seen;
    for (const auto& file : catalogues) {
        auto messages = chineseeval::moTranslations(platform::readFile(file));
        // The first translation is the catalogue's header, not prose.
        if (!messages.empty() && messages.front().starts_with("Project-Id-Version")) messages.erase(messages.begin());
        addProse(prose, seen, messages, segmenter);
    }
    for (const auto& folder : helpFolders) {
        std::vector<fs::path> pages;
        // Without an error code, a help folder that does not exist throws here instead of yielding
        // less text.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".html") pages.push_back(entry.path());
        // Sorted so that the clauses come out in the same order on every machine.
        std::sort(pages.begin(), pages.end());
        std::vector<std::string> texts;
        for (const auto& page : pages) {
            auto nodes = htmlText(platform::readFile(page));
            texts.insert(texts.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
        }
        addProse(prose, seen, texts, segmenter);
    }
    return prose;
}

}  // namespace ravo::lmbuilder
