/*
 * Turns text into token ids and back for a byte-pair model read from tokenizer_config.json and
 * tokenizer.json. Loading runs from folder to text to parsed documents and fills the vocabulary,
 * merge ranks and flags; encoding and decoding then only read them. Encoding cuts out added tokens
 * first, splits the remaining spans into chunks when the model is byte-level, and merges symbols
 * within one chunk at a time. Decoding looks up the piece of an id and undoes whichever byte
 * spelling the model uses. Failures in reading or understanding the files reach the caller as
 * PellTokenizerError.
 */
#include "kanakanji/neural/pell_tokenizer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "kanakanji/dictionary/default_dictionary.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"

namespace kanakanji {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Byte-level models spell every byte as one printable character: the
// printable bytes stand for themselves, the others take code points from 256 on.
const std::vector<char32_t>& byteToCharacter() {
    // Built once, on first use. The 68 bytes outside the printable ranges are numbered in byte
    // order from 256, so byte 32, the space, becomes 256 + 32 = 288 (U+0120). No two bytes share a
    // character, which is what lets characterToByte invert the table.
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t(256);
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            t[static_cast<std::size_t>(b)] = printable ? static_cast<char32_t>(b) : next++;
        }
        return t;
    }();
    return table;
}

// The inverse of byteToCharacter, used by decode. A character outside those 256 has no entry, so
// lookups must allow for a miss.
const std::unordered_map<char32_t, std::uint8_t>& characterToByte() {
    static const std::unordered_map<char32_t, std::uint8_t> table = [] {
        std::unordered_map<char32_t, std::uint8_t> t;
        for (int b = 0; b < 256; ++b) t[byteToCharacter()[static_cast<std::size_t>(b)]] = static_cast<std::uint8_t>(b);
        return t;
    }();
    return table;
}

bool isNumber(char32_t c) {
    const int category = platform::text::generalCategory(c);
    return category == 9 || category == 10 || category == 11;  // decimal, letter and other numbers
}

// The splitting of byte-level models: contractions, letters, numbers and other
// runs, each with one leading space, and runs of white space.
std::vector<std::string> byteLevelChunks(std::string_view text) {
    const auto s = platform::text::scalars(text);
    std::vector<std::string> chunks;
    std::size_t i = 0;
    auto kind = [](char32_t c) {
        if (platform::text::isWhitespace(c)) return 0;
        if (platform::text::isLetter(c)) return 1;
        if (isNumber(c)) return 2;
        return 3;
    };
    while (i < s.size()) {
        const std::size_t start = i;
        // A contraction is recognised only where a chunk starts at the apostrophe. After a space
        // or another symbol the apostrophe has already been taken into that run, so " 's" gives "
        // '" and "s". The match is case-sensitive and looks no further than its own letters:
        // "'table" gives "'t" and "able".
        if (s[i] == U'\'' && i + 1 < s.size()) {
            static const std::u32string contractions[] = {U"ll", U"re", U"ve", U"s", U"t", U"m", U"d"};
            bool matched = false;
            for (const auto& c : contractions)
                if (s.compare(i + 1, c.size(), c) == 0) {
                    i += 1 + c.size();
                    matched = true;
                    break;
                }
            if (matched) {
                chunks.push_back(platform::text::fromScalars(s.substr(start, i - start)));
                continue;
            }
        }
        std::size_t j = i;
        // One plain space is taken along with the run after it, and that run's kind decides how
        // far the chunk goes. A space followed by more white space stays put and is handled as
        // white space below.
        if (s[j] == U' ' && j + 1 < s.size() && kind(s[j + 1]) != 0) ++j;
        const int k = kind(s[j]);
        if (k == 0) {
            // White space up to the last one before a non-space, which joins the next chunk.
            std::size_t end = j;
            while (end < s.size() && kind(s[end]) == 0) ++end;
            // Gives the last white space back for the next chunk, but only from a run of two or
            // more. With a run of one, such as a tab before a letter, stepping back would leave i
            // where it was and the loop would never end.
            if (end < s.size() && end - j > 1) --end;
            i = end;
        } else {
            i = j;
            while (i < s.size() && kind(s[i]) == k) ++i;
        }
        chunks.push_back(platform::text::fromScalars(s.substr(start, i - start)));
    }
    return chunks;
}

// The configuration names a token either as a plain string or as an object with a "content"
// string. Anything else gives an empty string, which idOf treats as no token.
std::string tokenContent(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.contains("content") && value["content"].is_string())
        return value["content"].get<std::string>();
    return {};
}

// A tokenizer's files nest a few levels; a deeper one is damage, and copying it
// (as reading it does) would recurse once per level.
constexpr int maximumDepth = 64;
// Far more than a vocabulary of 16,000 pieces and its merges take.
constexpr std::size_t maximumFileBytes = std::size_t{64} << 20;

json parse(std::string_view text, const char* what) {
    json document = platform::parseJSON(text, maximumDepth);
    if (document.is_discarded()) throw PellTokenizerError(std::string(what) + " is not JSON or nests too deeply");
    return document;
}

}  // namespace

std::string PellTokenizer::byteLevelSpelling(std::string_view bytes) {
    std::u32string out;
    for (unsigned char b : bytes) out += byteToCharacter()[b];
    return platform::text::fromScalars(out);
}

const std::optional<fs::path>& PellTokenizer::resourceBundle() {
    // The search runs once per process and its result is kept, a failed one too: a bundle that
    // appears later is not found. The error_code overload makes an unreadable folder count as no
    // match instead of throwing.
    static const std::optional<fs::path> bundle = []() -> std::optional<fs::path> {
        for (const auto& folder : DefaultDictionary::resourceCandidates()) {
            std::error_code error;
            if (fs::is_directory(folder / bundleName, error)) return folder / bundleName;
        }
        return std::nullopt;
    }();
    return bundle;
}

PellTokenizer::PellTokenizer() {
    const auto& bundle = resourceBundle();
    if (!bundle) throw PellTokenizerError(std::string("unable to find bundle named ") + bundleName);
    *this = fromFolder(*bundle / "tokenizer");
}

PellTokenizer PellTokenizer::fromFolder(const fs::path& folder) {
    std::optional<std::string> configuration, data;
    // File errors are rethrown as this class's own error, so callers need to catch one type. A
    // file that is merely absent comes back empty and is reported below.
    try {
        configuration = platform::readRegularFileIfPresent(folder / "tokenizer_config.json", maximumFileBytes);
        data = platform::readRegularFileIfPresent(folder / "tokenizer.json", maximumFileBytes);
    } catch (const platform::FileError& error) {
        throw PellTokenizerError(error.what());
    }
    if (!configuration || !data) throw PellTokenizerError("no tokenizer files in " + folder.string());
    return fromJSON(*configuration, *data);
}

PellTokenizer PellTokenizer::fromJSON(std::string_view configurationText, std::string_view dataText) {
    const json configuration = parse(configurationText, "tokenizer_config.json");
    const json data = parse(dataText, "tokenizer.json");
    try {
        // The typed reads in fromDocuments throw json exceptions when a field has an unexpected
        // type, for instance a string where a flag belongs. They are converted here, so
        // fromDocuments should be called through this function.
        return fromDocuments(configuration, data);
    } catch (const json::exception& e) {
        // A value of another type than the format's.
        throw PellTokenizerError(std::string("tokenizer files of another shape: ") + e.what());
    }
}

PellTokenizer PellTokenizer::fromDocuments(const json& configuration, const json& data) {
    // The tag constructor makes an empty object. The default constructor would load the bundle
    // through fromFolder and come back here without end.
    PellTokenizer tokenizer{Uninitialised{}};
    static const json none;
    const json& model = data.contains("model") ? data["model"] : none;
    // A model without a "type" is taken as BPE; a vocabulary object is required.
    if (!model.is_object() || model.value("type", "BPE") != "BPE" || !model.contains("vocab") ||
        !model["vocab"].is_object())
        throw PellTokenizerError("only byte-pair tokenizers are read");
    std::int32_t largest = -1;
    for (const auto& [piece, id] : model["vocab"].items()) {
        // The id is read as 64 bits before it is narrowed, so a huge value is refused rather than
        // wrapped. The upper bound also limits pieces_ and special_, which are sized by the
        // largest id and not by the number of entries.
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 || id.get<std::int64_t>() > 1'000'000)
            throw PellTokenizerError("bad token id for " + piece);
        tokenizer.vocab_[piece] = id.get<std::int32_t>();
        largest = std::max(largest, id.get<std::int32_t>());
    }
    if (data.contains("added_tokens") && data["added_tokens"].is_array())
        for (const auto& added : data["added_tokens"]) {
            // Unusable added tokens are skipped, where a bad vocabulary id stops the load. Leaving
            // out empty content is essential: an empty token would match at every position in
            // encode and never move it forward.
            if (!added.is_object() || !added.contains("id") || !added["id"].is_number_integer() ||
                added.value("content", "").empty())
                continue;
            const auto wide = added["id"].get<std::int64_t>();
            if (wide < 0 || wide > 1'000'000) continue;
            const auto id = static_cast<std::int32_t>(wide);
            // An added token replaces a vocabulary entry of the same text, so both lookups agree
            // on its id.
            tokenizer.vocab_[added["content"].get<std::string>()] = id;
            tokenizer.addedTokens_.emplace_back(added["content"].get<std::string>(), id);
            largest = std::max(largest, id);
        }
    // Sized only after both sources of ids have been seen. Ids that nothing uses keep an empty
    // piece and decode to nothing; with no ids at all, largest is -1 and both tables are empty.
    tokenizer.pieces_.assign(static_cast<std::size_t>(largest + 1), std::string());
    tokenizer.special_.assign(static_cast<std::size_t>(largest + 1), false);
    for (const auto& [piece, id] : tokenizer.vocab_) tokenizer.pieces_[static_cast<std::size_t>(id)] = piece;
    if (data.contains("added_tokens") && data["added_tokens"].is_array())
        for (const auto& added : data["added_tokens"])
            if (added.is_object() && added.value("special", false) && added.contains("id") &&
                added["id"].is_number_integer()) {
                const auto id = added["id"].get<std::int64_t>();
                // The bound is needed because an entry skipped above, for lack of content, can
                // still carry an id beyond the tables.
                if (id >= 0 && id <= largest) tokenizer.special_[static_cast<std::size_t>(id)] = true;
            }
    // Longest first, since encode takes the first token that matches: with "<s>" and "<s>x" the
    // longer one must be tried before its own prefix. Equal lengths keep the file's order.
    std::stable_sort(tokenizer.addedTokens_.begin(), tokenizer.addedTokens_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

    if (model.contains("merges") && model["merges"].is_array()) {
        int rank = 0;
        for (const auto& merge : model["merges"]) {
            std::string key;
            if (merge.is_string()) key = merge.get<std::string>();
            else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string())
                key = merge[0].get<std::string>() + " " + merge[1].get<std::string>();
            else throw PellTokenizerError("bad merge entry");
            // The rank is the position in the list, and lower merges first. A repeated pair keeps
            // its first rank, because emplace does not overwrite, yet still uses up a number. The
            // key is both halves joined by one space, the form encodeWord looks up.
            tokenizer.mergeRanks_.emplace(std::move(key), rank++);
        }
    }
    tokenizer.byteFallback_ = model.value("byte_fallback", false);
    if (model.contains("unk_token") && model["unk_token"].is_string())
        if (auto found = tokenizer.vocab_.find(model["unk_token"].get<std::string>()); found != tokenizer.vocab_.end())
            tokenizer.unk_ = found->second;

    // A byte-level pre-tokenizer, alone or in a sequence.
    std::vector<json> pre;
    // A single pre-tokenizer and a sequence are brought into one list, so the loop below treats
    // them alike.
    if (data.contains("pre_tokenizer") && data["pre_tokenizer"].is_object()) {
        const auto& p = data["pre_tokenizer"];
        if (p.value("type", "") == "Sequence" && p.contains("pretokenizers")) {
            for (const auto& q : p["pretokenizers"]) pre.push_back(q);
        } else {
            pre.push_back(p);
        }
    }
    for (const auto& p : pre) {
        const auto type = p.value("type", "");
        if (type == "ByteLevel") {
            tokenizer.byteLevel_ = true;
            tokenizer.addPrefixSpace_ = p.value("add_prefix_space", false);
        } else if (type != "Split" && type != "Digits" && !type.empty()) {
            // Split, Digits and entries without a type pass and set nothing; any other type stops
            // the load.
            throw PellTokenizerError("pre-tokenizer " + type + " is not read");
        }
    }
    // A byte-level decoder is enough to switch on byte-level handling, for encoding as well as
    // decoding. The prefix space stays as the pre-tokenizer left it.
    if (data.contains("decoder") && data["decoder"].is_object() && data["decoder"].value("type", "") == "ByteLevel")
        tokenizer.byteLevel_ = true;

    // A token that is unnamed or not in the vocabulary leaves bos_ or eos_ empty instead of
    // failing the load.
    auto idOf = [&](const json& entry) -> std::optional<std::int32_t> {
        const auto content = tokenContent(entry);
        if (content.empty()) return std::nullopt;
        const auto found = tokenizer.vocab_.find(content);
        if (found == tokenizer.vocab_.end()) return std::nullopt;
        return found->second;
    };
    if (configuration.contains("bos_token")) tokenizer.bos_ = idOf(configuration["bos_token"]);
    if (configuration.contains("eos_token")) tokenizer.eos_ = idOf(configuration["eos_token"]);
    return tokenizer;
}

void PellTokenizer::encodeWord(std::string_view word, std::vector<std::int32_t>& out) const {
    // Symbols start as single characters (scalars) and merge by rank, lowest first.
    std::vector<std::string> symbols;
    for (const char32_t c : platform::text::scalars(word)) symbols.push_back(platform::text::fromScalar(c));
    // One pair is merged per round and all pairs are looked up again, since a merge creates new
    // neighbours. With "b c" at rank 0 and "a b" at rank 1, "abc" becomes "a", "bc" and stops
    // unless "a bc" is listed too. The cost grows with the square of the word's length.
    while (symbols.size() > 1) {
        int bestRank = INT_MAX;
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto found = mergeRanks_.find(symbols[i] + " " + symbols[i + 1]);
            // The strict comparison makes the leftmost of equal pairs merge first.
            if (found != mergeRanks_.end() && found->second < bestRank) {
                bestRank = found->second;
                at = i;
            }
        }
        if (bestRank == INT_MAX) break;
        symbols[at] += symbols[at + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
    for (const auto& symbol : symbols) {
        if (const auto found = vocab_.find(symbol); found != vocab_.end()) {
            out.push_back(found->second);
            continue;
        }
        if (byteFallback_) {
            bool all = true;
            // The byte ids are gathered apart so that a symbol is written whole or not at all: if
            // one byte has no piece, none reach out. "é" is the bytes C3 A9 and needs both
            // "<0xC3>" and "<0xA9>", in upper case.
            std::vector<std::int32_t> bytes;
            for (unsigned char b : symbol) {
                static const char* hex = "0123456789ABCDEF";
                const std::string piece = std::string("<0x") + hex[b >> 4] + hex[b & 15] + ">";
                const auto found = vocab_.find(piece);
                if (found == vocab_.end()) {
                    all = false;
                    break;
                }
                bytes.push_back(found->second);
            }
            if (all) {
                out.insert(out.end(), bytes.begin(), bytes.end());
                continue;
            }
        }
        // Without an unknown token the symbol is dropped silently.
        if (unk_) out.push_back(*unk_);
    }
}

void PellTokenizer::encodePlain(std::string_view text, std::vector<std::int32_t>& out) const {
    // Adjacent added tokens, or one at either end of the text, give empty spans. Returning here
    // keeps text.front() valid and stops a lone prefix space from being encoded.
    if (text.empty()) return;
    if (!byteLevel_) {
        // Without byte-level splitting the whole span is one word, so merges may cross spaces.
        encodeWord(text, out);
        return;
    }
    // The prefix space goes on each span between added tokens, not just the start of the text:
    // "a<s>b", with "<s>" added, encodes " a", the token, then " b".
    std::string prefixed = addPrefixSpace_ && text.front() != ' ' ? " " + std::string(text) : std::string(text);
    for (const auto& chunk : byteLevelChunks(prefixed)) encodeWord(byteLevelSpelling(chunk), out);
}

std::vector<std::int32_t> PellTokenizer::encode(std::string_view text) const {
    std::vector<std::int32_t> out;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        // Added tokens are matched on the raw text before any splitting or merging, so they are
        // never broken up. The scan moves a byte at a time, and start marks where the pending
        // plain span began.
        const auto added = std::find_if(addedTokens_.begin(), addedTokens_.end(), [&](const auto& token) {
            return text.compare(i, token.first.size(), token.first) == 0;
        });
        if (added == addedTokens_.end()) {
            ++i;
            continue;
        }
        encodePlain(text.substr(start, i - start), out);
        out.push_back(added->second);
        i += added->first.size();
        start = i;
    }
    encodePlain(text.substr(start), out);
    return out;
}

// Pieces are joined as bytes, so a character spread over several tokens becomes whole once all are
// present; a list that ends midway yields incomplete UTF-8. Special tokens and ids outside the
// table add nothing.
std::string PellTokenizer::decode(const std::vector<std::int32_t>& tokens) const {
    std::string text;
    for (const auto token : tokens) {
        if (token < 0 || static_cast<std::size_t>(token) >= pieces_.size() || special_[static_cast<std::size_t>(token)])
            continue;
        const auto& piece = pieces_[static_cast<std::size_t>(token)];
        const bool added = std::any_of(addedTokens_.begin(), addedTokens_.end(),
                                       [&](const auto& a) { return a.second == token; });
        // Added tokens were stored as plain text and never spelled byte by byte, so they must not
        // go through the byte table, which would turn their non-ASCII characters into other bytes
        // or drop them.
        if (byteLevel_ && !added) {
            for (const char32_t c : platform::text::scalars(piece)) {
                const auto found = characterToByte().find(c);
                if (found != characterToByte().end()) text += static_cast<char>(found->second);
            }
        } else if (byteFallback_ && piece.size() == 6 && piece.compare(0, 3, "<0x") == 0 && piece[5] == '>' &&
                   std::isxdigit(static_cast<unsigned char>(piece[3])) && std::isxdigit(static_cast<unsigned char>(piece[4]))) {
            // The two hex digits give one raw byte: "<0xE3>" appends the byte E3. The length test
            // in the condition comes first and makes the fixed positions valid to read.
            text += static_cast<char>(std::strtol(piece.substr(3, 2).c_str(), nullptr, 16));
        } else {
            text += piece;
        }
    }
    return text;
}

}  // namespace kanakanji
