#include "tools/ja_corpus/ja_corpus.h"

#include <mecab.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "kanakanji/composing/character_utils.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"

namespace jacorpus {
namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool isKana(char32_t c) { return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }
bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }
bool isJapanese(char32_t c) { return isKana(c) || c == U'、' || c == U'々' || platform::text::isIdeographic(c); }

// Removes roff escapes: fonts (\fB, \f(CW, \f[I]), named characters (\(em,
// \[..]), strings (\*x, \*(xx), and the zero-width ones.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        auto skipName = [&] {
            if (i + 1 >= s.size()) return;
            if (s[i + 1] == '(') i = std::min(s.size() - 1, i + 3);
            else if (s[i + 1] == '[') {
                const auto close = s.find(']', i + 1);
                i = close == std::string_view::npos ? s.size() - 1 : close;
            } else ++i;
        };
        switch (e) {
            case 'f': case '*': case 'n': case 'k': skipName(); break;
            case '(': i = std::min(s.size() - 1, i + 2); break;
            case '[': { const auto close = s.find(']', i); i = close == std::string_view::npos ? s.size() - 1 : close; break; }
            case '-': out += '-'; break;
            case 'e': case '\\': out += '\\'; break;
            case '"': return out;  // comment to the end of the line
            case 's': while (i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == '+' || isdigit(static_cast<unsigned char>(s[i + 1])))) ++i; break;
            case ' ': case '~': out += ' '; break;
            default: break;  // \& \| \^ \c \% and the like print nothing
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> roffText(std::string_view roff) {
    std::vector<std::string> out;
    for (auto line : lines(roff)) {
        if (line.starts_with(".\\\"") || line.starts_with("'\\\"") || line.starts_with("\\\"")) continue;
        if (!line.empty() && (line.front() == '.' || line.front() == '\'')) {
            const auto space = line.find_first_of(" \t");
            if (space == std::string_view::npos) continue;
            line.remove_prefix(space + 1);
        }
        std::string text = unescape(line);
        std::erase(text, '"');
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> plainText(std::string_view text) {
    std::vector<std::string> out;
    std::string paragraph;
    for (auto line : lines(text)) {
        const auto trimmed = platform::text::trimmed(line);
        if (trimmed.empty()) {
            if (!paragraph.empty()) out.push_back(std::move(paragraph));
            paragraph.clear();
        } else {
            paragraph += trimmed;
        }
    }
    if (!paragraph.empty()) out.push_back(std::move(paragraph));
    return out;
}

std::vector<std::string> japaneseRuns(std::string_view line) {
    std::vector<std::string> out;
    std::u32string run;
    auto flush = [&] {
        while (!run.empty() && run.front() == U'、') run.erase(run.begin());
        while (!run.empty() && run.back() == U'、') run.pop_back();
        if (!run.empty()) out.push_back(platform::text::fromScalars(run));
        run.clear();
    };
    for (const char32_t c : platform::text::scalars(line)) {
        if (isJapanese(c)) run += c;
        else flush();
    }
    flush();
    return out;
}

bool heldOut(std::string_view documentName) {
    // A fixed hash: the split is the same on every machine.
    return platform::FNVHash{}.add(documentName).value % heldOutEvery == 0;
}

Analyser::Analyser(const std::string& dictionaryFolder) {
    const std::string arguments = "-d " + dictionaryFolder;
    tagger_ = mecab_new2(arguments.c_str());
    if (!tagger_) throw std::runtime_error("MeCab cannot open " + dictionaryFolder + ": " + mecab_strerror(nullptr));
}

Analyser::~Analyser() { mecab_destroy(static_cast<mecab_t*>(tagger_)); }

std::vector<Token> Analyser::analyse(const std::string& text) {
    std::vector<Token> tokens;
    const mecab_node_t* node = mecab_sparse_tonode2(static_cast<mecab_t*>(tagger_), text.data(), text.size());
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        Token t;
        t.surface.assign(node->surface, node->length);
        t.lcid = node->lcAttr;
        t.rcid = node->rcAttr;
        t.known = node->stat == MECAB_NOR_NODE;
        t.wordCost = node->wcost;
        t.pathCost = node->cost;
        // IPADIC features: pos x4, conjugation x2, base form, reading, pronunciation.
        std::string_view feature(node->feature);
        const auto second = feature.find(',', feature.find(',') + 1);
        t.partOfSpeech = std::string(feature.substr(0, second));
        for (int field = 0; field < 7; ++field) {
            const auto comma = feature.find(',');
            feature = comma == std::string_view::npos ? std::string_view{} : feature.substr(comma + 1);
        }
        t.reading = std::string(feature.substr(0, feature.find(',')));
        if (t.reading == "*") t.reading.clear();
        tokens.push_back(std::move(t));
    }
    return tokens;
}

std::optional<std::pair<std::string, std::string>> developmentCase(const std::vector<Token>& tokens) {
    std::string reading, sentence;
    bool kanji = false, hiragana = false;
    if (tokens.empty()) return std::nullopt;
    const auto& first = tokens.front().partOfSpeech;
    if (first.starts_with("助詞") || first.starts_with("助動詞") || first == "名詞,接尾" ||
        first.starts_with("記号"))
        return std::nullopt;
    for (const auto& t : tokens) {
        if (!t.known || t.reading.empty()) return std::nullopt;
        if (t.surface == "行" && t.reading == "クダリ") return std::nullopt;
        for (const char32_t c : platform::text::scalars(t.surface)) {
            if (platform::text::isIdeographic(c)) kanji = true;
            if (isHiragana(c)) hiragana = true;
        }
        // A reading must be kana only (the symbol 、 reads as itself).
        for (const char32_t c : platform::text::scalars(t.reading))
            if (!isKana(c) && c != U'、') return std::nullopt;
        reading += t.reading;
        sentence += t.surface;
    }
    if (!kanji || !hiragana) return std::nullopt;
    return std::make_pair(kanakanji::toHiragana(reading), sentence);
}

namespace {

// Nouns that join a compound: not numbers, pronouns or dependent nouns; a suffix only after a noun.
bool joinsCompound(const Token& t, bool first) {
    if (!t.known || t.reading.empty() || !t.partOfSpeech.starts_with("名詞")) return false;
    if (t.partOfSpeech == "名詞,数" || t.partOfSpeech == "名詞,代名詞" || t.partOfSpeech == "名詞,非自立" ||
        t.partOfSpeech == "名詞,特殊")
        return false;
    return !(first && t.partOfSpeech == "名詞,接尾");
}

}  // namespace

void Counts::add(const std::vector<Token>& tokens) {
    for (std::size_t start = 0; start < tokens.size();) {
        std::size_t end = start;
        while (end < tokens.size() && joinsCompound(tokens[end], end == start)) ++end;
        if (end - start >= 2 && end - start <= 4) {
            std::string surface, reading;
            for (std::size_t i = start; i < end; ++i) surface += tokens[i].surface, reading += tokens[i].reading;
            auto& c = compounds[{surface, reading, tokens[start].lcid, tokens[end - 1].rcid}];
            const long cost = tokens[end - 1].pathCost - tokens[start].pathCost + tokens[start].wordCost;
            c.cost = c.times == 0 ? cost : std::min(c.cost, cost);
            ++c.times;
        }
        start = end == start ? start + 1 : end;
    }
    int previous = 0;
    for (const auto& t : tokens) {
        if (t.known && !t.reading.empty()) ++words[{t.surface, t.reading, t.lcid, t.rcid}];
        ++pairs[{previous, t.lcid}];
        previous = t.rcid;
    }
    ++pairs[{previous, 0}];
}

std::string Counts::wordTable() const {
    std::string out;
    for (const auto& [key, times] : words) {
        const auto& [surface, reading, lcid, rcid] = key;
        out += surface + '\t' + reading + '\t' + std::to_string(lcid) + '\t' + std::to_string(rcid) + '\t' +
               std::to_string(times) + '\n';
    }
    return out;
}

std::string Counts::pairTable() const {
    std::string out;
    for (const auto& [key, times] : pairs)
        out += std::to_string(key.first) + '\t' + std::to_string(key.second) + '\t' + std::to_string(times) + '\n';
    return out;
}

std::string Counts::compoundTable() const {
    std::string out;
    for (const auto& [key, c] : compounds) {
        const auto& [surface, reading, lcid, rcid] = key;
        out += surface + '\t' + reading + '\t' + std::to_string(lcid) + '\t' + std::to_string(rcid) + '\t' +
               std::to_string(c.times) + '\t' + std::to_string(c.cost) + '\n';
    }
    return out;
}

std::string gunzip(const std::filesystem::path& file) {
    std::unique_ptr<gzFile_s, decltype(&gzclose)> in(gzopen(file.c_str(), "rb"), gzclose);
    if (!in) throw std::runtime_error("Cannot open " + file.string());
    std::string out;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(in.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) throw std::runtime_error("Cannot read " + file.string());
    return out;
}

}  // namespace jacorpus
