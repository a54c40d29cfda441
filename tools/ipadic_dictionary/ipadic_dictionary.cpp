#include "tools/ipadic_dictionary/ipadic_dictionary.h"

#include <unistd.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>

#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/dictionary_builder.h"
#include "kanakanji/composing/character_utils.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "tools/ipadic_dictionary/model_unigrams.h"
#include "tools/kanakanji_convert/request_options.h"
#include "platform/files.h"
#include "platform/text.h"

namespace ipadic {
namespace fs = std::filesystem;
using kanakanji::DicdataElement;

namespace {

constexpr std::int64_t endOfSentence = 1316;  // IPADIC's id 0 stands for both ends

struct Config {
    double costFactor = 0;
    std::string charset = "EUC-JP";
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

template <typename T>
std::optional<T> number(std::string_view s) {
    s = trim(s);
    T value{};
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

Config readConfig(const fs::path& source) {
    Config config;
    const std::string text = platform::readFile(source / "dicrc");
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = trim(line.substr(0, equals));
        const auto value = trim(line.substr(equals + 1));
        if (key == "cost-factor") {
            const auto factor = number<double>(value);
            if (!factor || *factor <= 0) throw GenerationError("dicrc: invalid cost-factor");
            config.costFactor = *factor;
        } else if (key == "config-charset") {
            config.charset = std::string(value);
        }
    }
    if (config.costFactor <= 0) throw GenerationError("dicrc: no cost-factor");
    return config;
}

// Connection costs: row = right id of the left word, column = left id of the right word.
struct Matrix {
    std::int64_t rows = 0, columns = 0;
    std::vector<std::int32_t> costs;
    std::int32_t at(std::int64_t r, std::int64_t c) const { return costs[static_cast<std::size_t>(r * columns + c)]; }
};

Matrix readMatrix(const fs::path& source) {
    const auto file = platform::MappedFile::open(source / "matrix.def");
    const std::string_view text = file.bytes();
    std::size_t pos = 0;
    auto nextNumber = [&]() -> std::optional<std::int64_t> {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
        if (pos >= text.size()) return std::nullopt;
        std::int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
        if (ec != std::errc{}) throw GenerationError("matrix.def: not a number");
        pos = static_cast<std::size_t>(ptr - text.data());
        return value;
    };
    Matrix m;
    const auto rows = nextNumber(), columns = nextNumber();
    if (!rows || !columns || *rows <= 0 || *columns <= 0 || *rows > endOfSentence || *columns > endOfSentence)
        throw GenerationError("matrix.def: invalid size");
    m.rows = *rows;
    m.columns = *columns;
    m.costs.assign(static_cast<std::size_t>(m.rows * m.columns), 0);
    while (auto r = nextNumber()) {
        const auto c = nextNumber(), cost = nextNumber();
        if (!c || !cost || *r < 0 || *r >= m.rows || *c < 0 || *c >= m.columns)
            throw GenerationError("matrix.def: entry outside the matrix");
        m.costs[static_cast<std::size_t>(*r * m.columns + *c)] = static_cast<std::int32_t>(*cost);
    }
    return m;
}

std::string decode(const std::string& bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset.c_str(), &status), ucnv_close);
    if (U_FAILURE(status)) throw GenerationError("No converter for " + charset);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status)) throw GenerationError(std::string("Cannot decode: ") + u_errorName(status));
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::int64_t meaningOf(std::int64_t classID) {
    using kanakanji::MIDData;
    switch (classID) {
        case 1290: return kanakanji::mid(MIDData::人名姓);
        case 1291: return kanakanji::mid(MIDData::人名名);
        case 1292: return kanakanji::mid(MIDData::組織);
        case 1295: return kanakanji::mid(MIDData::数);
        default: return kanakanji::mid(MIDData::一般);
    }
}

struct WordKey {
    std::string word, ruby;
    std::int64_t lcid, rcid;
    bool operator==(const WordKey&) const = default;
};
struct WordKeyHash {
    std::size_t operator()(const WordKey& k) const {
        return std::hash<std::string>{}(k.word) ^ (std::hash<std::string>{}(k.ruby) * 31) ^
               static_cast<std::size_t>(k.lcid * 1315423911u + k.rcid);
    }
};

// mecab-ipadic prices many everyday words lower in katakana than in kanji
// (クルマ 3630 against 車 6918, ヤマ 4244 against 山 9062): its corpus writes
// animals, plants and the like in katakana, as specialists do. Typed kana are
// written in kanji in everyday text, so a spelling with katakana and no kanji
// is kept one step (800 cost units) behind the best spelling of the same
// reading and class that is written in common kanji. A kanji is common when at
// least `commonKanjiWords` spellings of the dictionary use it: the kanji
// spellings of loanwords are mostly rare ateji (珈琲, 釦, 頁, 硝子), and the
// loanword keeps its katakana.
constexpr float katakanaStep = 1.0f;

bool writtenWithKanji(const std::string& text) {
    for (const char32_t c : platform::text::scalars(text))
        if (platform::text::isIdeographic(c)) return true;
    return false;
}

bool writtenWithKatakana(const std::string& text) {
    for (const char32_t c : platform::text::scalars(text))
        if (c >= 0x30A1 && c <= 0x30FA) return true;
    return false;
}

}  // namespace

void preferCommonKanjiSpellings(std::vector<DicdataElement>& words, int commonKanjiWords) {
    std::unordered_map<char32_t, int> spellingsWith;
    for (const auto& w : words) {
        auto kanji = platform::text::scalars(w.word);
        std::erase_if(kanji, [](char32_t c) { return !platform::text::isIdeographic(c); });
        std::sort(kanji.begin(), kanji.end());
        kanji.erase(std::unique(kanji.begin(), kanji.end()), kanji.end());
        for (const char32_t c : kanji) ++spellingsWith[c];
    }
    auto inCommonKanji = [&](const std::string& text) {
        for (const char32_t c : platform::text::scalars(text))
            if (platform::text::isIdeographic(c) && spellingsWith[c] < commonKanjiWords) return false;
        return true;
    };
    // The best common-kanji spelling of each reading and class.
    std::unordered_map<WordKey, float, WordKeyHash> best;
    for (const auto& w : words) {
        if (!writtenWithKanji(w.word) || !inCommonKanji(w.word)) continue;
        auto [it, inserted] = best.try_emplace(WordKey{"", w.ruby, w.lcid, w.rcid}, w.baseValue);
        if (!inserted) it->second = std::max(it->second, w.baseValue);
    }
    // A katakana proper noun (ホン the family name, ミセ) also gives way to the
    // common noun of its reading (本, 店): names are rare in typed text.
    constexpr std::int64_t commonNoun = 1285, firstProperNoun = 1288, lastProperNoun = 1294;
    for (auto& w : words) {
        if (writtenWithKanji(w.word) || !writtenWithKatakana(w.word)) continue;
        if (const auto it = best.find(WordKey{"", w.ruby, w.lcid, w.rcid}); it != best.end())
            w.baseValue = std::min(w.baseValue, it->second - katakanaStep);
        if (w.lcid >= firstProperNoun && w.lcid <= lastProperNoun)
            if (const auto it = best.find(WordKey{"", w.ruby, commonNoun, commonNoun}); it != best.end())
                w.baseValue = std::min(w.baseValue, it->second - katakanaStep);
    }
}

namespace {

template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(line);
    }
}

bool isKana(char32_t c) { return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }

}  // namespace

// mecab-ipadic has spellings that analysis needs and conversion must not offer
// first: symbols and digits read as kana words (＆ ト, ５ ゴ, × カケル), one
// katakana character standing for a particle or a sound (デ, ヲ, ン) and single
// numerals read as a kana word (二 for に). They stay candidates, behind.
// Person names (愛, 乳母) are analysis's words too: typed text seldom holds
// them, and their many short readings cut sentences apart (使うば愛).
void priceAnalysisOnlySpellings(std::vector<DicdataElement>& words) {
    constexpr std::int64_t numberClass = 1295, firstPersonName = 1289, lastPersonName = 1291;
    for (auto& w : words) {
        const auto text = platform::text::scalars(w.word);
        const bool kana = std::any_of(text.begin(), text.end(), isKana);
        const bool kanji = std::any_of(text.begin(), text.end(), platform::text::isIdeographic);
        if (!kana && !kanji) w.baseValue -= analysisOnlyPenalty;
        else if (text.size() == 1 && kana && text[0] >= 0x30A1) w.baseValue -= analysisOnlyPenalty;
        else if (text.size() == 1 && w.lcid == numberClass) w.baseValue -= numeralPenalty;
        if (w.lcid >= firstPersonName && w.lcid <= lastPersonName) w.baseValue -= personNamePenalty;
    }
}

namespace {
// Counts of a damaged table stop at the largest count instead of overflowing.
void addTimes(std::int64_t& total, std::int64_t times) {
    total = times > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                      : total + times;
}
}  // namespace

WordCounts readWordCounts(std::string_view table) {
    WordCounts counts;
    forEachLine(table, [&](std::string_view line) {
        const auto fields = kanakanji::detail::splitFields(line, '\t');
        if (fields.size() != 5) return;
        const auto lcid = number<std::int64_t>(fields[2]), rcid = number<std::int64_t>(fields[3]);
        const auto times = number<std::int64_t>(fields[4]);
        if (!lcid || !rcid || !times || *times <= 0) return;
        addTimes(counts[WordCount{std::string(fields[0]), std::string(fields[1]), *lcid, *rcid}], *times);
    });
    return counts;
}

// mecab-ipadic's costs come from newspaper text analysed, and among the
// spellings of one reading they often favour a rare one (教 below 今日, 逝っ
// below 行っ). The counted text says which spelling people write: among the
// spellings of one reading and class, the most counted rises to just above the
// best value, the other counted ones to below it by the log ratio of their
// counts. No reading and class gets cheaper as a whole, so segmentation keeps
// mecab-ipadic's balance; uncounted spellings keep their value.
std::size_t raiseCountedWords(std::vector<DicdataElement>& words, const WordCounts& counts) {
    struct Reading {
        float best = -std::numeric_limits<float>::infinity();
        std::int64_t mostCounted = 0;
    };
    std::unordered_map<WordKey, Reading, WordKeyHash> readings;
    std::vector<std::int64_t> times(words.size(), 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        auto& r = readings[WordKey{"", w.ruby, w.lcid, w.rcid}];
        r.best = std::max(r.best, w.baseValue);
        if (const auto it = counts.find(WordCount{w.word, w.ruby, w.lcid, w.rcid}); it != counts.end()) {
            times[i] = it->second;
            r.mostCounted = std::max(r.mostCounted, it->second);
        }
    }
    std::size_t raised = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (times[i] == 0) continue;
        auto& w = words[i];
        const auto& r = readings[WordKey{"", w.ruby, w.lcid, w.rcid}];
        const float share = std::log((static_cast<float>(times[i]) + 1) / (static_cast<float>(r.mostCounted) + 1));
        w.baseValue = std::max(w.baseValue, std::min(r.best + countedLead + countWeight * share, 0.0f));
        ++raised;
    }
    return raised;
}

KanjiRanks readKanjiRanks(std::string_view kanjidic) {
    KanjiRanks ranks;
    forEachLine(kanjidic, [&](std::string_view line) {
        if (line.empty() || line.front() == '#') return;
        const auto fields = kanakanji::detail::splitFields(line, ' ');
        const auto kanji = platform::text::scalars(fields[0]);
        if (kanji.size() != 1) return;
        int rank = 0;
        for (const auto field : fields)
            if (field.size() > 1 && field.front() == 'F')
                if (const auto f = number<int>(field.substr(1))) rank = *f;
        ranks[kanji[0]] = rank;
    });
    return ranks;
}

// Rare kanji spellings (亜米利加, 斯く, 耶麻) are mostly archaic or ateji that a
// conversion should offer behind the common spelling: each kanji outside the
// `commonKanjiRank` most frequent ones of kanjidic costs a step.
void priceRareKanjiSpellings(std::vector<DicdataElement>& words, const KanjiRanks& ranks) {
    if (ranks.empty()) return;
    for (auto& w : words) {
        int rare = 0;
        for (const char32_t c : platform::text::scalars(w.word)) {
            if (!platform::text::isIdeographic(c) || c == U'々') continue;
            const auto it = ranks.find(c);
            if (it == ranks.end() || it->second == 0 || it->second > commonKanjiRank) ++rare;
        }
        w.baseValue -= rareKanjiPenalty * static_cast<float>(rare);
    }
}

CommonWords readEdictCommonWords(std::string_view edict) {
    CommonWords common;
    forEachLine(edict, [&](std::string_view line) {
        // "WORD [READING] /glosses/(P)/" or "KANA /glosses/(P)/"
        if (line.find("/(P)/") == std::string_view::npos) return;
        const auto space = line.find(' ');
        if (space == std::string_view::npos || space == 0) return;
        const std::string word(line.substr(0, space));
        std::string reading = word;
        if (line.substr(space + 1).starts_with("[")) {
            const auto close = line.find(']', space);
            if (close == std::string_view::npos) return;
            reading = std::string(line.substr(space + 2, close - space - 2));
        }
        common.emplace(word, kanakanji::toKatakana(reading));
    });
    return common;
}

// edict marks the words of everyday text (今日 きょう, 本 ほん, 道 みち): they
// and their conjugated forms rise a step over the rare homophones
// mecab-ipadic prices alike (教, 未知) and the counted manuals never write.
std::size_t raiseCommonWords(std::vector<DicdataElement>& words, const std::vector<std::string>& baseForms,
                             const CommonWords& common) {
    std::size_t raised = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto& w = words[i];
        const auto [first, last] = common.equal_range(i < baseForms.size() ? baseForms[i] : w.word);
        for (auto it = first; it != last; ++it) {
            // A conjugated form keeps the stem of its base form's reading (書か カカ from 書く カク).
            const auto stem = platform::text::prefix(it->second, platform::text::characterCount(it->second) - 1);
            if (w.ruby == it->second || (w.word != it->first && w.ruby.starts_with(stem))) {
                w.baseValue = std::min(w.baseValue + commonWordStep, 0.0f);
                ++raised;
                break;
            }
        }
    }
    return raised;
}

std::vector<Compound> readCompounds(std::string_view table) {
    std::vector<Compound> compounds;
    forEachLine(table, [&](std::string_view line) {
        const auto fields = kanakanji::detail::splitFields(line, '\t');
        if (fields.size() != 6 || fields[0].empty() || fields[1].empty()) return;
        const auto lcid = number<std::int64_t>(fields[2]), rcid = number<std::int64_t>(fields[3]);
        const auto times = number<std::int64_t>(fields[4]), cost = number<std::int64_t>(fields[5]);
        if (!lcid || !rcid || !times || !cost || *times <= 0) return;
        compounds.push_back({std::string(fields[0]), std::string(fields[1]), *lcid, *rcid, *times, *cost});
    });
    return compounds;
}

// A run of nouns written often in the counted text (初期値, 高齢者, 環境変数)
// becomes a word a step cheaper than its parts with their connections, so the
// lattice keeps the parts together instead of pairing their homophones
// (評価地, 訪ソ宇宙).
std::size_t addCompounds(std::vector<DicdataElement>& words, const std::vector<Compound>& compounds, double costFactor) {
    std::unordered_map<WordKey, bool, WordKeyHash> present;
    for (const auto& w : words) present[WordKey{w.word, w.ruby, w.lcid, w.rcid}] = true;
    std::size_t added = 0;
    for (const auto& c : compounds) {
        if (c.times < compoundMinimumTimes || present.contains(WordKey{c.word, c.ruby, c.lcid, c.rcid})) continue;
        const float value = static_cast<float>(-static_cast<double>(c.cost) / costFactor) + compoundStep;
        words.emplace_back(c.word, c.ruby, c.lcid, c.rcid, meaningOf(c.lcid), std::min(value, 0.0f));
        present[WordKey{c.word, c.ruby, c.lcid, c.rcid}] = true;
        ++added;
    }
    return added;
}

namespace {
// A small kana or the long-vowel mark never starts a word: ッチ is a piece
// analysis cut off a longer katakana word it did not know.
bool startsAWord(const std::string& katakana) {
    const auto s = platform::text::scalars(katakana);
    if (s.empty()) return false;
    constexpr std::u32string_view small = U"ァィゥェォッャュョヮヵヶー";
    return small.find(s.front()) == std::u32string_view::npos;
}
}  // namespace

std::size_t addCountedKatakanaWords(std::vector<DicdataElement>& words, const WordCounts& counts) {
    constexpr std::int64_t commonNoun = 1285;
    auto katakana = [](const std::string& text) {
        const auto s = platform::text::scalars(text);
        return s.size() >= 2 && std::all_of(s.begin(), s.end(), [](char32_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; });
    };
    std::unordered_map<std::string, bool> spelled;  // word + tab + reading of every dictionary word
    std::vector<float> counted;                     // values of counted katakana common nouns
    struct Reading {
        float best = -std::numeric_limits<float>::infinity();
        std::int64_t times = 0;  // of its most counted spelling
    };
    std::unordered_map<std::string, Reading> readings;
    for (const auto& w : words) {
        auto& r = readings[w.ruby];
        r.best = std::max(r.best, w.baseValue);
        if (const auto it = counts.find(WordCount{w.word, w.ruby, w.lcid, w.rcid}); it != counts.end())
            r.times = std::max(r.times, it->second);
    }
    for (const auto& w : words) {
        spelled[w.word + '\t' + w.ruby] = true;
        if (w.lcid == commonNoun && w.word == w.ruby && katakana(w.word) &&
            counts.contains(WordCount{w.word, w.ruby, w.lcid, w.rcid}))
            counted.push_back(w.baseValue);
    }
    if (counted.empty()) return 0;
    std::nth_element(counted.begin(), counted.begin() + static_cast<std::ptrdiff_t>(counted.size() / 2), counted.end());
    const float value = counted[counted.size() / 2];
    std::map<std::string, std::int64_t> times;  // katakana spellings the source lacks, over every class
    for (const auto& [w, n] : counts)
        if (w.word == w.ruby && katakana(w.word) && !spelled.contains(w.word + '\t' + w.ruby)) times[w.word] += n;
    std::size_t added = 0;
    for (const auto& [word, n] : times) {
        if (n < katakanaMinimumTimes || !startsAWord(word)) continue;
        // A reading the counted text writes more often otherwise (なる, not ナル) keeps its words first.
        float own = value;
        if (const auto it = readings.find(word); it != readings.end() && it->second.times > n)
            own = std::min(own, it->second.best - katakanaStep);
        words.emplace_back(word, word, commonNoun, commonNoun, meaningOf(commonNoun), own);
        ++added;
    }
    return added;
}

std::size_t priceRareClasses(std::vector<DicdataElement>& words, const std::vector<bool>& conjugated,
                             const WordCounts& counts) {
    if (counts.empty()) return 0;
    std::unordered_map<std::int64_t, std::int64_t> times;
    for (const auto& [word, n] : counts) times[word.lcid] += n;
    std::size_t priced = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i >= conjugated.size() || !conjugated[i]) continue;
        const auto it = times.find(words[i].lcid);
        const std::int64_t n = it == times.end() ? 0 : it->second;
        if (n >= rareClassTimes) continue;
        words[i].baseValue -= classRarityWeight * std::log(static_cast<float>(rareClassTimes + 1) / static_cast<float>(n + 1));
        ++priced;
    }
    return priced;
}

std::size_t priceKatakanaParticles(std::vector<DicdataElement>& words) {
    std::unordered_map<std::string, float> bestHiragana;  // ruby -> best value of its one-character hiragana spelling
    for (const auto& w : words) {
        const auto text = platform::text::scalars(w.word);
        if (text.size() != 1 || text[0] < 0x3041 || text[0] > 0x3096) continue;
        auto [it, inserted] = bestHiragana.try_emplace(w.ruby, w.baseValue);
        if (!inserted) it->second = std::max(it->second, w.baseValue);
    }
    std::size_t priced = 0;
    for (auto& w : words) {
        const auto text = platform::text::scalars(w.word);
        if (text.size() != 1 || text[0] < 0x30A1 || text[0] > 0x30F6 || w.word != w.ruby) continue;
        const auto it = bestHiragana.find(w.ruby);
        if (it == bestHiragana.end() || w.baseValue <= it->second - katakanaParticleStep) continue;
        w.baseValue = it->second - katakanaParticleStep;
        ++priced;
    }
    return priced;
}

std::size_t priceRareConjugatedHomophones(std::vector<DicdataElement>& words, const std::vector<std::string>& baseForms,
                                          const std::vector<bool>& conjugated, const WordCounts& counts) {
    std::unordered_map<std::string, bool> countedBase;  // base forms with a counted word
    for (std::size_t i = 0; i < words.size() && i < baseForms.size(); ++i) {
        const auto& w = words[i];
        if (counts.contains(WordCount{w.word, w.ruby, w.lcid, w.rcid})) countedBase[baseForms[i]] = true;
    }
    auto usual = [&](std::size_t i) { return countedBase.contains(baseForms[i]); };
    std::unordered_map<std::string, std::vector<std::size_t>> byReading;
    for (std::size_t i = 0; i < words.size() && i < conjugated.size(); ++i)
        if (conjugated[i]) byReading[words[i].ruby].push_back(i);
    std::size_t priced = 0;
    for (const auto& [reading, indices] : byReading) {
        std::vector<std::size_t> usualOnes;
        for (const auto i : indices)
            if (usual(i)) usualOnes.push_back(i);
        if (usualOnes.empty()) continue;
        for (const auto i : indices) {
            if (usual(i)) continue;
            const bool otherBase = std::any_of(usualOnes.begin(), usualOnes.end(),
                                               [&](std::size_t u) { return baseForms[u] != baseForms[i]; });
            if (!otherBase) continue;
            words[i].baseValue -= rareHomophonePenalty;
            ++priced;
        }
    }
    return priced;
}

std::size_t priceSupportingKanaForms(std::vector<DicdataElement>& words, const std::vector<bool>& conjugated,
                                     const std::vector<bool>& supporting) {
    std::unordered_map<std::string, float> bestKanji;  // reading -> best kanji form of a verb or adjective
    for (std::size_t i = 0; i < words.size() && i < conjugated.size() && i < supporting.size(); ++i) {
        const auto& w = words[i];
        if (!conjugated[i] || supporting[i] || !writtenWithKanji(w.word)) continue;
        auto [it, inserted] = bestKanji.try_emplace(w.ruby, w.baseValue);
        if (!inserted) it->second = std::max(it->second, w.baseValue);
    }
    std::size_t raised = 0;
    for (std::size_t i = 0; i < words.size() && i < supporting.size(); ++i) {
        auto& w = words[i];
        if (!supporting[i] || writtenWithKanji(w.word) || writtenWithKatakana(w.word)) continue;
        const auto it = bestKanji.find(w.ruby);
        if (it == bestKanji.end()) continue;
        const float value = std::min(it->second + supportingLead, 0.0f);
        if (w.baseValue >= value) continue;
        w.baseValue = value;
        ++raised;
    }
    return raised;
}

PairCounts readPairCounts(std::string_view table) {
    PairCounts pairs;
    forEachLine(table, [&](std::string_view line) {
        const auto fields = kanakanji::detail::splitFields(line, '\t');
        if (fields.size() != 3) return;
        const auto r = number<std::int64_t>(fields[0]), l = number<std::int64_t>(fields[1]);
        const auto times = number<std::int64_t>(fields[2]);
        if (!r || !l || !times || *times <= 0 || *r < 0 || *l < 0 || *r >= endOfSentence || *l >= endOfSentence) return;
        addTimes(pairs[{*r, *l}], *times);
    });
    return pairs;
}

namespace {
// The counted pairs as [row][column] of the cost matrix (a line's end is the column of the end).
std::vector<std::map<std::size_t, double>> pairTable(const CostMatrix& costs, const PairCounts& pairs) {
    std::vector<std::map<std::size_t, double>> table(costs.size());
    for (const auto& [pair, times] : pairs) {
        const auto r = static_cast<std::size_t>(pair.first);
        const auto l = static_cast<std::size_t>(pair.second == 0 ? endOfSentence : pair.second);
        if (r < costs.size() && l < kanakanji::classIDCount) table[r][l] += static_cast<double>(times);
    }
    return table;
}
}  // namespace

void priceCompositionStarts(CostMatrix& costs, const PairCounts& pairs, float startWeight) {
    if (startWeight == 0 || pairs.empty() || costs.empty()) return;
    const auto table = pairTable(costs, pairs);
    std::vector<double> weight(kanakanji::classIDCount, 0.0), sum(kanakanji::classIDCount, 0.0);
    for (std::size_t r = 0; r < costs.size(); ++r)
        for (const auto& [l, n] : table[r]) {
            if (l == endOfSentence) continue;
            // Line starts, and the starts of clauses within lines.
            if (r != 0 && !kanakanji::DicdataStore::isClause(static_cast<std::int64_t>(r), static_cast<std::int64_t>(l)))
                continue;
            weight[l] += n;
            sum[l] += n * costs[r][l];
        }
    auto& start = costs[0];
    for (std::size_t l = 1; l < start.size(); ++l) {
        if (weight[l] == 0) continue;
        const double mean = sum[l] / weight[l];
        const double trust = weight[l] / (weight[l] + startSmoothing);
        start[l] += startWeight * static_cast<float>(trust * (mean - start[l]));
    }
}

namespace {
// Each okuri-nasi entry with a reading of hiragana: the reading in katakana
// and its candidates ("/a/b;note/"), as written.
template <typename Visit>
void forEachSkkEntry(std::string_view skkdic, Visit visit) {
    bool okuriNasi = false;
    forEachLine(skkdic, [&](std::string_view line) {
        if (line.starts_with(";;")) {
            if (line.find("okuri-nasi") != std::string_view::npos) okuriNasi = true;
            else if (line.find("okuri-ari") != std::string_view::npos) okuriNasi = false;
            return;
        }
        if (!okuriNasi) return;
        const auto space = line.find(" /");
        if (space == std::string_view::npos || space == 0) return;
        const auto reading = line.substr(0, space);
        for (const char32_t c : platform::text::scalars(reading))
            if (!(c >= 0x3041 && c <= 0x3096) && c != 0x30FC) return;
        visit(kanakanji::toKatakana(reading), line.substr(space + 2));
    });
}

// A candidate without its annotation; empty for a (concat ...) form.
std::string_view skkCandidate(std::string_view candidate) {
    candidate = candidate.substr(0, candidate.find(';'));
    return candidate.empty() || candidate.front() == '(' ? std::string_view{} : candidate;
}
}  // namespace

SkkFirsts readSkkFirstCandidates(std::string_view skkdic) {
    SkkFirsts firsts;
    forEachSkkEntry(skkdic, [&](const std::string& ruby, std::string_view candidates) {
        const auto first = skkCandidate(candidates.substr(0, candidates.find('/')));
        if (!first.empty()) firsts.emplace_back(ruby, std::string(first));
    });
    return firsts;
}

std::unordered_set<std::string> readSkkWords(std::string_view skkdic) {
    std::unordered_set<std::string> words;
    forEachSkkEntry(skkdic, [&](const std::string& ruby, std::string_view candidates) {
        for (const auto field : kanakanji::detail::splitFields(candidates, '/'))
            if (const auto candidate = skkCandidate(field); !candidate.empty())
                words.insert(ruby + '\t' + std::string(candidate));
    });
    return words;
}

std::size_t preferSkkFirstCandidates(std::vector<DicdataElement>& words, const SkkFirsts& firsts,
                                     const CommonWords& common, const WordCounts& counts, const fs::path& folder,
                                     const std::unordered_map<std::string, float>& modelUnigrams) {
    std::unordered_map<std::string, std::vector<std::size_t>> bySpelling;  // word + tab + reading
    for (std::size_t i = 0; i < words.size(); ++i) bySpelling[words[i].word + '\t' + words[i].ruby].push_back(i);
    std::unordered_map<std::string, bool> counted;
    std::unordered_map<std::string, std::unordered_map<std::string, std::int64_t>> countedSpellings;  // ruby -> word -> times
    for (const auto& [w, n] : counts) {
        counted[w.word + '\t' + w.ruby] = true;
        countedSpellings[w.ruby][w.word] += n;
    }
    auto isCommon = [&](const std::string& word, const std::string& ruby) {
        const auto [first, last] = common.equal_range(word);
        for (auto it = first; it != last; ++it)
            if (it->second == ruby) return true;
        return counted.contains(word + '\t' + ruby);
    };
    kanakanji::KanaKanjiConverter converter(folder, false);
    const auto options = kanakanji_convert::requestOptions();
    std::unordered_map<std::size_t, float> raises;
    for (const auto& [ruby, spelling] : firsts) {
        if (platform::text::characterCount(ruby) < 2) continue;
        const auto found = bySpelling.find(spelling + '\t' + ruby);
        if (found == bySpelling.end() || !isCommon(spelling, ruby)) continue;
        // The counted text's own choice for the reading stands (空き over 秋).
        if (const auto it = countedSpellings.find(ruby); it != countedSpellings.end()) {
            const auto& spellings = it->second;
            const auto mine = spellings.contains(spelling) ? spellings.at(spelling) : 0;
            if (std::any_of(spellings.begin(), spellings.end(),
                            [&](const auto& other) { return other.first != spelling && other.second > mine; }))
                continue;
        }
        kanakanji::ComposingText text;
        text.insertAtCursorPosition(kanakanji::toHiragana(ruby), kanakanji::InputStyle::direct());
        converter.stopComposition();
        const auto result = converter.requestCandidates(text, options);
        const kanakanji::Candidate* first = nullptr;
        const kanakanji::Candidate* target = nullptr;
        for (const auto& c : result.mainResults) {
            if (c.isPrediction) continue;
            if (!first) first = &c;
            if (c.text == spelling && c.data.size() == 1 && !target) target = &c;
        }
        if (!first || !target || first == target || first->text == spelling) continue;
        // Only kanji spellings are reordered: kana words (または, ない) and
        // loanwords (ページ) keep their place.
        if (!writtenWithKanji(first->text) || writtenWithKatakana(first->text) || !writtenWithKanji(spelling)) continue;
        // A clause with a particle or an auxiliary is another reading of the kana.
        // (Particles and auxiliaries: a suffix such as the counter of 二+本 is a piece of a noun.)
        const bool clause = std::any_of(first->data.begin(), first->data.end(), [](const DicdataElement& e) {
            constexpr std::int64_t firstParticle = 147, lastAuxiliary = 554;
            return e.lcid >= firstParticle && e.lcid <= lastAuxiliary;
        });
        if (clause) continue;
        const float raise = first->value - target->value + skkLead;
        const auto model = modelUnigrams.find(ruby + '\t' + spelling);
        const bool modelCommon = model != modelUnigrams.end() && model->second >= skkModelCommonLog10;
        if (raise <= 0 || raise > (modelCommon ? skkModelMaximumRaise : skkMaximumRaise)) continue;
        // The entry the conversion used.
        const auto& used = target->data.front();
        for (const auto i : found->second)
            if (words[i].lcid == used.lcid && words[i].rcid == used.rcid) raises[i] = std::max(raises[i], raise);
    }
    // A raise carries to the nouns written on the raised word (日本人, 日本語
    // with 日本), so they keep their lead over it with a suffix after it.
    std::unordered_map<std::string, std::vector<std::pair<std::string, float>>> raisedBySpelling;  // word -> ruby, raise
    for (const auto& [i, raise] : raises) raisedBySpelling[words[i].word].emplace_back(words[i].ruby, raise);
    std::unordered_map<std::size_t, float> carried;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (raises.contains(i) || kanakanji::DicdataStore::wordTypes()[static_cast<std::size_t>(w.lcid)] != 1) continue;
        const auto count = platform::text::characterCount(w.word);
        for (std::size_t k = 1; k < count; ++k) {
            const auto found = raisedBySpelling.find(platform::text::prefix(w.word, k));
            if (found == raisedBySpelling.end()) continue;
            for (const auto& [ruby, raise] : found->second)
                if (w.ruby.size() > ruby.size() && w.ruby.starts_with(ruby)) carried[i] = std::max(carried[i], raise);
        }
    }
    for (const auto& [i, raise] : raises) words[i].baseValue = std::min(words[i].baseValue + raise, 0.0f);
    for (const auto& [i, raise] : carried) words[i].baseValue = std::min(words[i].baseValue + raise, 0.0f);
    return raises.size();
}

namespace {

std::vector<DicdataElement> readWords(const fs::path& source, const Config& config, const Matrix& matrix,
                                      const WordCounts& counts, const KanjiRanks& ranks,
                                      const std::vector<Compound>& compounds, const CommonWords& common,
                                      const ModelUnigrams& unigrams, const std::unordered_set<std::string>& skkWords,
                                      Summary& summary) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.is_regular_file() && entry.path().extension() == ".csv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) throw GenerationError("No word lists in " + source.string());

    std::vector<DicdataElement> words;
    std::vector<std::string> baseForms;
    std::vector<bool> conjugated, supporting;
    std::unordered_map<WordKey, std::size_t, WordKeyHash> seen;
    for (const auto& file : files) {
        const std::string text = decode(platform::readFile(file), config.charset);
        std::string_view rest(text);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) continue;
            const auto fields = kanakanji::detail::splitFields(line, ',');
            if (fields.size() < 12) throw GenerationError(file.filename().string() + ": a line with fewer than 12 fields");
            const auto lcid = number<std::int64_t>(fields[1]);
            const auto rcid = number<std::int64_t>(fields[2]);
            const auto cost = number<std::int64_t>(fields[3]);
            if (!lcid || !rcid || !cost || *lcid < 0 || *rcid < 0 || *lcid >= matrix.columns || *rcid >= matrix.rows)
                throw GenerationError(file.filename().string() + ": invalid ids or cost in " + std::string(line));
            const std::string ruby = kanakanji::toKatakana(fields[11]);
            if (fields[0].empty() || ruby.empty() || ruby == "*") continue;
            const float value = std::min(static_cast<float>(-static_cast<double>(*cost) / config.costFactor), 0.0f);
            DicdataElement e(std::string(fields[0]), ruby, *lcid, *rcid, meaningOf(*lcid), value);
            auto [it, inserted] = seen.try_emplace(WordKey{e.word, e.ruby, e.lcid, e.rcid}, words.size());
            if (inserted) {
                words.push_back(std::move(e));
                baseForms.emplace_back(fields[10] == "*" ? fields[0] : fields[10]);
                conjugated.push_back(fields[8] != "*");
                supporting.push_back(fields[4] == "動詞" && fields[5] == "非自立");
            } else if (words[it->second].baseValue < value) {
                words[it->second].baseValue = value;
            }
        }
    }
    preferCommonKanjiSpellings(words);
    priceAnalysisOnlySpellings(words);
    priceRareKanjiSpellings(words, ranks);
    summary.commonWords = raiseCommonWords(words, baseForms, common);
    // The model's prices take in the counted text; without a model the counts order the spellings.
    summary.modelWords = priceModelWords(words, conjugated, unigrams, counts, baseForms);
    if (unigrams.empty()) summary.countedWords = raiseCountedWords(words, counts);
    summary.rareForms = priceRareClasses(words, conjugated, counts);
    summary.rareHomophones = priceRareConjugatedHomophones(words, baseForms, conjugated, counts);
    summary.supportingForms = priceSupportingKanaForms(words, conjugated, supporting);
    // What the model or the counted text has seen; every word added below was.
    std::vector<bool> seenWords(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        seenWords[i] = counts.contains(WordCount{w.word, w.ruby, w.lcid, w.rcid}) ||
                  !std::isnan(modelProbability(unigrams, w, conjugated[i], baseForms[i]));
    }
    summary.compounds = addCompounds(words, compounds, config.costFactor);
    summary.katakanaWords = addCountedKatakanaWords(words, counts);
    summary.modelNouns = addModelNouns(words, conjugated, unigrams, skkWords);
    summary.kanaSpellings = offerKanaInKanjiClasses(words, conjugated, unigrams);
    seenWords.resize(words.size(), true);
    if (!unigrams.empty()) {
        summary.unseenSpellings = priceUnseenSpellings(words, seenWords);
        summary.katakanaNouns = priceKatakanaNounsBehindTheModelsSpelling(words, unigrams);
        priceOneKanjiProperNouns(words);
    }
    summary.katakanaParticles = priceKatakanaParticles(words);
    // Best words of a reading first.
    std::stable_sort(words.begin(), words.end(),
                     [](const DicdataElement& a, const DicdataElement& b) { return a.baseValue > b.baseValue; });
    return words;
}

// Kana first, then ASCII letters and digits (user and learned readings may hold
// them), then the other characters of the readings, most frequent first.
std::string characterTable(const std::vector<DicdataElement>& words) {
    std::vector<std::string> table;
    std::unordered_map<std::string, bool> inTable;
    auto add = [&](const std::string& c) {
        if (table.size() >= kanakanji::maxCharacterIDs || inTable.contains(c)) return;
        // Only a character that stays one character on its own can be a label.
        if (platform::text::characterCount(c) != 1) return;
        inTable[c] = true;
        table.push_back(c);
    };
    for (char32_t c = 0x30A1; c <= 0x30FE; ++c) add(platform::text::fromScalar(c));
    for (char c = '0'; c <= '9'; ++c) add(std::string(1, c));
    for (char c = 'A'; c <= 'Z'; ++c) add(std::string(1, c));
    for (char c = 'a'; c <= 'z'; ++c) add(std::string(1, c));
    std::map<std::string, std::size_t> frequency;
    for (const auto& w : words)
        for (const auto& c : kanakanji::characters(w.ruby)) ++frequency[c.text()];
    std::vector<std::pair<std::string, std::size_t>> others(frequency.begin(), frequency.end());
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [c, count] : others) add(c);
    std::string text;
    for (const auto& c : table) text += c;
    const auto parsed = kanakanji::parseCharacterIDTable(text);
    if (!parsed || parsed->size() != table.size()) throw GenerationError("The character table does not read back");
    return text;
}

void writePlain(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw platform::FileError(path, "Cannot write file");
}

void appendRecord(std::string& out, std::int32_t column, float cost) {
    char buffer[8];
    std::memcpy(buffer, &column, 4);
    std::memcpy(buffer + 4, &cost, 4);
    out.append(buffer, 8);
}

// The matrix as costs the store reads: row = right id of the left word
// (0 the start), column = left id of the right word (1316 the end).
CostMatrix matrixCosts(const Matrix& m, const Config& config) {
    CostMatrix costs(static_cast<std::size_t>(m.rows), std::vector<float>(kanakanji::classIDCount, 0.0f));
    for (std::int64_t r = 0; r < m.rows; ++r) {
        auto& row = costs[static_cast<std::size_t>(r)];
        for (std::int64_t c = 0; c < m.columns; ++c) row[c] = static_cast<float>(-m.at(r, c) / config.costFactor);
        row[endOfSentence] = row[0];
    }
    return costs;
}

// One row per right id of a left word: the most common cost as the default,
// then every other column. Columns past the matrix (ids the store knows but
// the source has no words for) take the default.
std::vector<std::vector<float>> writeCostRows(const CostMatrix& costs, std::int64_t columns, const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::vector<float>> rows;
    auto given = [&](std::size_t c) { return static_cast<std::int64_t>(c) < columns || c == endOfSentence; };
    auto write = [&](std::int64_t fileRow, std::vector<float> row) {
        std::map<float, std::size_t> counts;
        for (std::size_t c = 0; c < row.size(); ++c)
            if (given(c)) ++counts[row[c]];
        float fallback = 0;
        std::size_t best = 0;
        for (const auto& [cost, count] : counts)
            if (count > best) best = count, fallback = cost;
        std::string bytes;
        appendRecord(bytes, 0, fallback);
        for (std::size_t c = 0; c < row.size(); ++c)
            if (given(c) && row[c] != fallback) appendRecord(bytes, static_cast<std::int32_t>(c), row[c]);
        writePlain(folder / (std::to_string(fileRow) + ".binary"), bytes);
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!given(c)) row[c] = fallback;
        return row;
    };
    for (std::size_t r = 0; r < costs.size(); ++r) rows.push_back(write(static_cast<std::int64_t>(r), costs[r]));
    write(endOfSentence, costs[0]);
    return rows;
}

std::string formatValue(float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// For each class of a left word, the words that score best right after it:
// connection cost plus word value, at most a few from one left class so the
// list covers particles, auxiliaries, punctuation and content words alike.
std::size_t writePredictionTables(const std::vector<DicdataElement>& words,
                                  const std::vector<std::vector<float>>& rows, const fs::path& folder) {
    fs::create_directories(folder);
    std::map<std::int64_t, std::vector<const DicdataElement*>> byClass;
    for (const auto& w : words) {
        if (w.word.find_first_of(",\n") != std::string::npos || w.ruby.find_first_of(",\n") != std::string::npos)
            continue;
        const float margin = w.value() - kanakanji::DicdataStore::threshold;
        if (margin < 0 || margin < 2.0f / static_cast<float>(platform::text::characterCount(w.word))) continue;
        auto& list = byClass[w.lcid];
        // Words come best first, so the first few of a class are its best.
        if (list.size() < predictionWordsPerLeftClass) list.push_back(&w);
    }
    std::vector<const DicdataElement*> candidates;
    for (const auto& [cls, list] : byClass) candidates.insert(candidates.end(), list.begin(), list.end());

    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::pair<float, const DicdataElement*>> scored;
        scored.reserve(candidates.size());
        for (const DicdataElement* w : candidates)
            scored.emplace_back(rows[r][static_cast<std::size_t>(w->lcid)] + w->value(), w);
        const std::size_t keep = std::min(predictionWordsPerClass, scored.size());
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                          [](const auto& a, const auto& b) {
                              if (a.first != b.first) return a.first > b.first;
                              return a.second < b.second;  // earlier word first
                          });
        std::string text;
        for (std::size_t k = 0; k < keep; ++k) {
            const DicdataElement& w = *scored[k].second;
            text += w.ruby + "," + w.word + "," + std::to_string(w.lcid) + "," + std::to_string(w.rcid) + "," +
                    std::to_string(w.mid) + "," + formatValue(w.value()) + "\n";
        }
        writePlain(folder / ("pc_" + std::to_string(r) + ".csv"), text);
    }
    return rows.size();
}

}  // namespace

Summary generate(const fs::path& source, const fs::path& output, const std::optional<fs::path>& wordCounts,
                 const std::optional<fs::path>& kanjidic, const std::optional<fs::path>& compoundTable,
                 const std::optional<fs::path>& edict, const std::optional<fs::path>& skkdic,
                 const std::optional<fs::path>& pairCounts, float startWeight, const std::optional<fs::path>& model) {
    const Config config = readConfig(source);
    const Matrix matrix = readMatrix(source);
    Summary summary;
    const WordCounts counts = wordCounts ? readWordCounts(platform::readFile(*wordCounts)) : WordCounts{};
    const KanjiRanks ranks = kanjidic ? readKanjiRanks(decode(platform::readFile(*kanjidic), "EUC-JP")) : KanjiRanks{};
    const auto compounds = compoundTable ? readCompounds(platform::readFile(*compoundTable)) : std::vector<Compound>{};
    const CommonWords common = edict ? readEdictCommonWords(decode(platform::readFile(*edict), "EUC-JP")) : CommonWords{};
    const ModelUnigrams unigrams = model ? readArpaUnigrams(platform::MappedFile::open(*model).bytes()) : ModelUnigrams{};
    const std::string skkText = skkdic ? decode(platform::readFile(*skkdic), "EUC-JP") : std::string{};
    auto words = readWords(source, config, matrix, counts, ranks, compounds, common, unigrams, readSkkWords(skkText), summary);

    const fs::path staging = output.parent_path() / (output.filename().string() + ".tmp-" + std::to_string(::getpid()));
    fs::remove_all(staging);
    fs::create_directories(staging / "louds");

    try {
        const std::string table = characterTable(words);
        writePlain(staging / "louds" / "charID.chid", table);
        const auto map = *kanakanji::parseCharacterIDTable(table);
        summary.characters = map.size();
        const auto total = words.size();
        std::erase_if(words, [&map](const DicdataElement& w) {
            return !kanakanji::DictionaryBuilder::charIDs(w.ruby, map).has_value();
        });
        summary.skippedWords = total - words.size();
        summary.words = words.size();
        kanakanji::DictionaryBuilder::exportDictionary(words, staging / "louds", "", true, map);

        auto costs = matrixCosts(matrix, config);
        const PairCounts pairs = pairCounts ? readPairCounts(platform::readFile(*pairCounts)) : PairCounts{};
        priceCompositionStarts(costs, pairs, startWeight);
        const auto rows = writeCostRows(costs, matrix.columns, staging / "cb");
        summary.costRows = rows.size() + 1;
        // No meaning classes exist in the source: an all-zero matrix adds nothing to any path.
        writePlain(staging / "mm.binary", std::string(static_cast<std::size_t>(kanakanji::meaningIDCount *
                                                                               kanakanji::meaningIDCount * 4),
                                                      '\0'));
        if (skkdic) {
            const auto firsts = readSkkFirstCandidates(skkText);
            summary.skkRaised = preferSkkFirstCandidates(words, firsts, common, counts, staging, unigrams);
            if (summary.skkRaised > 0) {
                std::stable_sort(words.begin(), words.end(), [](const DicdataElement& a, const DicdataElement& b) {
                    return a.baseValue > b.baseValue;
                });
                kanakanji::DictionaryBuilder::exportDictionary(words, staging / "louds", "", true, map);
            }
        }
        summary.predictionTables = writePredictionTables(words, rows, staging / "p");
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        throw;
    }
    fs::remove_all(output);
    fs::rename(staging, output);
    return summary;
}

}  // namespace ipadic
