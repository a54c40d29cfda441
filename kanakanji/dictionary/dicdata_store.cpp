/*
 * Reads one dictionary folder: character ids and the meaning matrix at construction,
 * connection-cost rows and the number speller on first use. A file that is missing or cannot be
 * read counts as absent, and the readers then answer with a default cost or an empty list instead
 * of failing. What has been tried is remembered, so an absent cost row or speller is not sought
 * again. These caches are filled without a lock, so calls that may fill them must not run at the
 * same time.
 */
#include "kanakanji/dictionary/dicdata_store.h"

#include <unicode/rbnf.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "kanakanji/composing/converter_utils.h"
#include "kanakanji/dictionary/japanese_number.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kanakanji {
namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::size_t mmSize = static_cast<std::size_t>(meaningIDCount * meaningIDCount);

// Read in place; anything but the exact size is not this format and reads as absent.
platform::MappedFile mapMeaningMatrix(const fs::path& file) {
    try {
        auto mapped = platform::MappedFile::open(file, platform::MappedFile::Access::random);
        if (mapped.size() == mmSize * sizeof(float)) return mapped;
    } catch (const platform::FileError&) {
    }
    return {};
}

// A decimal number with an optional sign, filling the whole field.
template <typename T>
std::optional<T> parseNumber(std::string_view s) {
    // from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Both tests are needed: "12a" parses as 12 but stops before the end, and a number too large
    // for T sets the error code.
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::shared_ptr<const DicdataStore::EntryFile> DicdataStore::mapEntryFile(const fs::path& file) {
    try {
        // The table reads the bytes of the mapping held beside it, so the two share one object and
        // one lifetime.
        return std::make_shared<const EntryFile>(platform::MappedFile::open(file, platform::MappedFile::Access::random));
    } catch (const platform::FileError&) {
        return nullptr;
    }
}

// A speller whose format is null records that ICU could not make one, so the attempt is not
// repeated.
struct DicdataStore::NumberSpeller {
    std::unique_ptr<icu::NumberFormat> format;
};

DicdataStore::DicdataStore(fs::path dictionaryURL, bool preloadDictionary)
    : ccParsed_(cidCount, false), ccLines_(cidCount), dictionaryURL_(std::move(dictionaryURL)) {
    charsID_ = readCharacterIDTable(dictionaryURL_ / "louds" / "charID.chid");
    mmValue_ = mapMeaningMatrix(dictionaryURL_ / "mm.binary");
    if (preloadDictionary) preload();
}

// Defined here because destroying the unique_ptr needs the complete NumberSpeller, which the
// header only declares.
DicdataStore::~DicdataStore() = default;

std::uint8_t DicdataStore::characterID(const Character& character) const {
    const auto it = charsID_.find(character);
    return it == charsID_.end() ? noCharacterID : it->second;
}

void DicdataStore::preload() {
    std::error_code ec;
    fs::directory_iterator it(dictionaryURL_ / "louds", ec);
    // A folder that cannot be listed leaves the store usable: lookups then load each file as they
    // need it.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        const std::string base = path.stem().string();
        if (path.extension() == ".louds") {
            if (base == "user" || base == "memory") continue;
            // Mapped, not read: a trie is checked and indexed on its first
            // lookup, then reads both files in place.
            try {
                auto files = std::make_shared<TrieFiles>();
                files->chars = platform::MappedFile::open(dictionaryURL_ / "louds" / (base + ".loudschars2"),
                                                          platform::MappedFile::Access::random);
                files->louds = platform::MappedFile::open(path);
                // Reached only when both files opened; a trie with one of them missing stays out
                // and is left to the ordinary load on its first lookup.
                preloadedTries_.insert_or_assign(base, std::move(files));
            } catch (const platform::FileError&) {
            }
        } else if (path.extension() == ".loudstxt3") {
            // The file's stem is the escaped trie name followed by a block number, the same key
            // lookups form.
            if (auto file = mapEntryFile(path)) loudstxts_[base] = std::move(file);
        }
    }
}

// MARK: - Costs

void DicdataStore::loadConnectionRow(std::int64_t row) {
    // Marked before reading, so a row whose file is missing or unreadable stays empty and is tried
    // only once.
    ccParsed_[static_cast<std::size_t>(row)] = true;
    std::optional<std::string> bytes;
    try {
        bytes = platform::readFileIfPresent(dictionaryURL_ / "cb" / (std::to_string(row) + ".binary"));
    } catch (const platform::FileError&) {
    }
    if (!bytes) return;
    struct Record {
        std::int32_t column;
        float cost;
    };
    const auto records = dataToTypedArray<Record>(*bytes);
    if (records.empty()) return;
    // The first record's cost fills the whole row and its column is ignored; later records
    // override single columns. Records (-1, -20) and (5, -3) give -20 everywhere except -3 at
    // column 5.
    std::vector<float> costs(cidCount, records[0].cost);
    for (std::size_t k = 1; k < records.size(); ++k) {
        // A record outside the class range is dropped.
        if (records[k].column < 0 || records[k].column >= cidCount) continue;
        costs[static_cast<std::size_t>(records[k].column)] = records[k].cost;
    }
    ccLines_[static_cast<std::size_t>(row)] = std::move(costs);
}

const std::vector<float>* DicdataStore::connectionCostRow(std::int64_t left) {
    if (left < 0 || left >= cidCount) return nullptr;
    if (!ccParsed_[static_cast<std::size_t>(left)]) loadConnectionRow(left);
    const auto& row = ccLines_[static_cast<std::size_t>(left)];
    // The pointer stays good for the store's life: the outer vector keeps its size and a row is
    // loaded only once.
    return row.empty() ? nullptr : &row;
}

float DicdataStore::getCCValue(std::int64_t left, std::int64_t right) {
    const auto* row = connectionCostRow(left);
    if (row == nullptr || right < 0 || right >= cidCount) return -25.0f;
    return (*row)[static_cast<std::size_t>(right)];
}

float DicdataStore::getMMValue(std::int64_t left, std::int64_t right) const {
    // 500 is the meaning id of the sentence boundaries, which cost nothing next to any word.
    if (left == 500 || right == 500) return 0;
    if (left < 0 || right < 0 || left >= midCount || right >= midCount) return 0;
    if (mmValue_.size() != mmSize * sizeof(float)) return 0;
    float value;
    // Rows are left ids and columns right ids: the pair (1, 2) is float 502 + 2 = 504, at byte
    // 2016.
    std::memcpy(&value, mmValue_.data() + sizeof(float) * static_cast<std::size_t>(left * midCount + right), sizeof value);
    return std::isfinite(value) ? value : 0;
}

float DicdataStore::getPenalty(const DicdataElement& data) {
    // One character costs -2 and four cost -0.5. An empty word gives minus infinity, which makes
    // shouldBeRemoved drop it.
    return -2.0f / static_cast<float>(characterCount(data.word));
}


std::vector<DicdataElement> DicdataStore::numberDicdata(std::string_view reading) {
    return kanakanji::numberDicdata(reading);
}

std::optional<std::string> DicdataStore::spellOut(std::int64_t n) {
    if (!numberFormatter_) {
        numberFormatter_ = std::make_unique<NumberSpeller>();
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("ja", "JP"), status);
        if (U_SUCCESS(status)) numberFormatter_->format = std::move(format);
    }
    if (!numberFormatter_->format) return std::nullopt;
    icu::UnicodeString spelled;
    numberFormatter_->format->format(static_cast<int64_t>(n), spelled);
    if (spelled.isEmpty()) return std::nullopt;
    std::string out;
    spelled.toUTF8String(out);
    return out;
}

// MARK: - Post-composition entries

std::vector<DicdataElement> DicdataStore::postCompositionPredictionEntries(std::int64_t rcid) const {
    std::optional<std::string> text;
    try {
        text = platform::readFileIfPresent(dictionaryURL_ / "p" / ("pc_" + std::to_string(rcid) + ".csv"));
    } catch (const platform::FileError&) {
    }
    // One malformed byte sequence rejects the whole file, before any field is cut out of it.
    if (!text || !isValidUTF8(*text)) return {};
    std::vector<DicdataElement> result;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        const auto fields = splitFields(line, ',');
        // Lines with fewer fields are outside the format.
        if (fields.size() < 6) continue;
        DicdataElement e;
        e.ruby = std::string(fields[0]);
        // An empty word field means the word is written as its reading, so the reading is filled
        // first.
        e.word = fields[1].empty() ? e.ruby : std::string(fields[1]);
        e.lcid = parseNumber<std::int64_t>(fields[2]).value_or(0);
        // The right class falls back to the left one, which must therefore be parsed already: "10"
        // followed by an empty field gives 10 for both.
        e.rcid = parseNumber<std::int64_t>(fields[3]).value_or(e.lcid);
        e.mid = parseNumber<std::int64_t>(fields[4]).value_or(0);
        e.baseValue = parseNumber<float>(fields[5]).value_or(-30.0f);
        // Ids index the cost rows and the meaning matrix.
        if (e.lcid < 0 || e.lcid >= cidCount || e.rcid < 0 || e.rcid >= cidCount || e.mid < 0 ||
            e.mid >= midCount)
            continue;
        result.push_back(std::move(e));
    }
    return result;
}

}  // namespace kanakanji
