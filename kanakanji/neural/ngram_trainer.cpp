/*
 * Counts token n-grams in lines of text and writes the counts as five marisa tries. trainGram
 * trims and tokenizes a line and hands it to countNGrams once per order from 2 to n; that pads the
 * tokens and slides a window over them, and countWindow updates the five maps. saveAll runs after
 * the last line and turns each map into a trie file. A resumed trainer first fills the same maps
 * through loadCountTrie, so new lines add to the earlier counts.
 */
#include "kanakanji/neural/ngram_trainer.h"

#include <marisa.h>

#include <fstream>
#include <sstream>

#include "kanakanji/composing/character.h"
#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/trie_file.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kanakanji {

namespace fs = std::filesystem;

namespace {

// The position in this list ties a file to its map: the resuming constructor and saveAll walk
// their own arrays with the same index, so a change of order here must be made in both.
const char* const suffixes[] = {"_c_abc.marisa", "_c_bc.marisa", "_u_abx.marisa", "_u_xbc.marisa", "_r_xbx.marisa"};

// A carriage return and a line feed count as two breaks. The empty line between them is dropped by
// readLinesFromFile.
bool isNewline(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Works on scalars, not bytes, because a break such as U+2028 takes several bytes in UTF-8. A line
// of blanks alone ends with from equal to to and gives an empty string.
std::string trimmed(std::string_view line) {
    const auto s = platform::text::scalars(line);
    std::size_t from = 0, to = s.size();
    auto blank = [](char32_t c) { return platform::text::isWhitespace(c) || isNewline(c); };
    while (from < to && blank(s[from])) ++from;
    while (to > from && blank(s[to - 1])) --to;
    return platform::text::fromScalars(std::u32string_view(s).substr(from, to - from));
}

}  // namespace

NGramTrainer::NGramTrainer(int n, std::shared_ptr<const PellTokenizer> tokenizer) : n_(n), tokenizer_(std::move(tokenizer)) {
    if (n_ < 2) throw NGramTrainingError("n must be at least 2");
    // countNGrams dereferences both ids without a test of its own, so they must be known to exist
    // from here on.
    if (!tokenizer_ || !tokenizer_->bosTokenId() || !tokenizer_->eosTokenId())
        throw NGramTrainingError("the tokenizer has no beginning- or end-of-sequence id");
}

NGramTrainer::NGramTrainer(int n, std::shared_ptr<const PellTokenizer> tokenizer, const std::string& resumeFilePattern)
    : NGramTrainer(n, std::move(tokenizer)) {
    NGramCounts* maps[] = {&c_abc_, &c_bc_, &u_abx_, &u_xbc_, &r_xbx_};
    for (int i = 0; i < 5; ++i) *maps[i] = loadCountTrie(resumeFilePattern + suffixes[i]);
}

// Puts order - 1 start ids in front and one end id behind, so that the first token also has a full
// left context. Order 3 with tokens 5 6 becomes B B 5 6 E and gives the windows B B 5, B 5 6 and 5
// 6 E.
void NGramTrainer::countNGrams(int order, const std::vector<std::int32_t>& tokens) {
    std::vector<std::int32_t> padded(static_cast<std::size_t>(std::max(order - 1, 0)), *tokenizer_->bosTokenId());
    padded.insert(padded.end(), tokens.begin(), tokens.end());
    padded.push_back(*tokenizer_->eosTokenId());
    // The whole padded line is tested before the first window is counted, so a bad id leaves the
    // maps as they were before this call.
    for (const auto t : padded)
        if (t < 0 || t > ngram_keys::largestTokenId)
            throw NGramTrainingError("token id " + std::to_string(t) + " is outside 0 to 16001");
    const auto k = static_cast<std::size_t>(order);
    for (std::size_t i = 0; i + k <= padded.size(); ++i)
        countWindow(std::vector<std::int32_t>(padded.begin() + static_cast<std::ptrdiff_t>(i),
                                              padded.begin() + static_cast<std::ptrdiff_t>(i + k)));
}

// For the window 1 2 3, c_abc_ counts 1 2 3 and c_bc_ counts 2 3. If 1 2 3 is new, u_abx_ at 1 2
// gains one distinct follower and u_xbc_ at 2 3 one distinct predecessor. If 2 3 is new, r_xbx_ at
// 2 gains one distinct follower. Counts loaded for a resume keep known windows from being taken as
// new.
void NGramTrainer::countWindow(const std::vector<std::int32_t>& w) {
    if (w.size() < 2) return;
    const std::vector<std::int32_t> ab(w.begin(), w.end() - 1), bc(w.begin() + 1, w.end()), b(w.begin() + 1, w.end() - 1);
    const auto abc = ++c_abc_[w];
    const auto bcCount = ++c_bc_[bc];
    if (abc == 1) {
        ++u_abx_[ab];
        ++u_xbc_[bc];
    }
    if (bcCount == 1) ++r_xbx_[b];
}

void NGramTrainer::saveTrie(const NGramCounts& counts, const fs::path& path, bool lastTokenMarked, std::ostream& out) const {
    marisa::Keyset keyset;
    std::vector<std::string> keys;
    keys.reserve(counts.size());
    // A trie holds keys alone, so the count is encoded into the key together with the tokens.
    for (const auto& [tokens, count] : counts) keys.push_back(ngram_keys::encodeKey(tokens, count, lastTokenMarked));
    for (const auto& key : keys) keyset.push_back(key.data(), key.size());
    marisa::Trie trie;
    // Written beside the target and then renamed, so a failed build or save leaves an earlier file
    // at that path as it was.
    const fs::path temporary = path.string() + ".partial";
    try {
        trie.build(keyset);
        trie.save(temporary.string().c_str());
        fs::rename(temporary, path);
    } catch (const std::exception& error) {
        // A failed removal is ignored so that the first error is the one reported.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw NGramTrainingError("could not write " + path.string() + ": " + error.what());
    }
    out << "Saved " << path.string() << ": " << counts.size() << " entries\n";
}

void NGramTrainer::saveAll(const std::string& baseFilePattern, const std::optional<fs::path>& outputDir,
                           std::ostream& out) const {
    const fs::path folder =
        outputDir ? *outputDir : platform::Locations::standard().applicationSupport / "EfficientNGram" / "marisa";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        out << "ディレクトリ作成エラー: " << error.message() << "\n";
        return;
    }
    const NGramCounts* maps[] = {&c_abc_, &c_bc_, &u_abx_, &u_xbc_, &r_xbx_};
    // Goes by the same index as maps: c_abc_ and u_xbc_ are written with the last token marked.
    const bool marked[] = {true, false, false, true, false};
    std::vector<fs::path> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(fs::absolute(folder / (baseFilePattern + suffixes[i])));
        saveTrie(*maps[i], paths.back(), marked[i], out);
    }
    out << "All saved files (absolute paths):\n";
    for (const auto& path : paths) out << path.string() << "\n";
}

// An empty file gives an empty list, which differs from the missing value returned for a file that
// cannot be opened or is not UTF-8.
std::optional<std::vector<std::string>> readLinesFromFile(const fs::path& filePath, std::ostream& out) {
    std::ifstream file(filePath, std::ios::binary);
    if (!file) {
        out << "[Error] ファイルを開けませんでした: " << filePath.string() << "\n";
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();
    if (!isValidUTF8(text)) {
        out << "[Error] UTF-8 で読み込めませんでした: " << filePath.string() << "\n";
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::u32string line;
    for (const char32_t c : platform::text::scalars(text)) {
        if (isNewline(c)) {
            if (!line.empty()) lines.push_back(platform::text::fromScalars(line));
            line.clear();
        } else {
            line += c;
        }
    }
    // The last line may end without a break.
    if (!line.empty()) lines.push_back(platform::text::fromScalars(line));
    return lines;
}

NGramCounts loadCountTrie(const fs::path& path) {
    // libmarisa lists the keys in the helper: a damaged file fails the resume, not the trainer.
    std::vector<std::string> keys;
    try {
        keys = trie_file::keys(path);
    } catch (const TrieFileError& error) {
        throw NGramTrainingError(std::string("could not read ") + error.what());
    }
    NGramCounts counts;
    // If two keys decode to the same tokens, the later one replaces the count of the earlier.
    for (const auto& key : keys)
        if (const auto decoded = ngram_keys::decodeKey(key)) counts[decoded->first] = decoded->second;
    return counts;
}

void trainGram(const std::vector<std::string>& lines, int n, const std::string& baseFilePattern,
               const std::optional<fs::path>& outputDir, const std::optional<std::string>& resumeFilePattern,
               std::shared_ptr<const PellTokenizer> tokenizer, std::ostream& out) {
    if (!tokenizer) tokenizer = std::make_shared<const PellTokenizer>();
    NGramTrainer trainer = resumeFilePattern ? NGramTrainer(n, tokenizer, *resumeFilePattern) : NGramTrainer(n, tokenizer);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 100 == 0) out << i << " / " << lines.size() << "\n";
        const auto line = trimmed(lines[i]);
        // Without this a blank line would still be counted as windows of start and end ids.
        if (line.empty()) continue;
        const auto tokens = tokenizer->encode(line);
        for (int k = 2; k <= n; ++k) trainer.countNGrams(k, tokens);
    }
    trainer.saveAll(baseFilePattern, outputDir, out);
}

void trainGramFromFile(const fs::path& filePath, int n, const std::string& baseFilePattern,
                       const std::optional<fs::path>& outputDir, const std::optional<std::string>& resumeFilePattern,
                       std::shared_ptr<const PellTokenizer> tokenizer, std::ostream& out) {
    const auto lines = readLinesFromFile(filePath, out);
    if (!lines) return;
    trainGram(*lines, n, baseFilePattern, outputDir, resumeFilePattern, std::move(tokenizer), out);
}

}  // namespace kanakanji
