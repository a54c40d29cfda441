/*
 * Holds the word record that dictionary readers produce and lattice nodes carry, with its origin
 * flags and the numeric ids of the named classes and meanings. A word's cost lies in two parts, a
 * base value and an adjustment that gathers later penalties; the two are summed and capped at 0
 * when read. Equality and hashing both leave the cost out, so in a hashed container two words that
 * differ in cost alone count as one.
 */
#pragma once
// One dictionary word, whatever its origin (system dictionary, user dictionary,
// learning memory, a special candidate), and the named class and meaning ids.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace kanakanji {

// Origin flags of a word.
struct DicdataElementMetadata {
    std::uint32_t rawValue = 0;

    constexpr DicdataElementMetadata() = default;
    constexpr explicit DicdataElementMetadata(std::uint32_t raw) : rawValue(raw) {}
    // The flags are joined bit by bit: {isLearned, isFromUserDictionary} gives rawValue 3.
    constexpr DicdataElementMetadata(std::initializer_list<DicdataElementMetadata> flags) {
        for (auto f : flags) rawValue |= f.rawValue;
    }

    // The constants can only be declared here, since the type is incomplete inside its own body;
    // their constexpr definitions follow the class.
    static const DicdataElementMetadata empty;
    static const DicdataElementMetadata isLearned;
    static const DicdataElementMetadata isFromUserDictionary;

    constexpr bool contains(DicdataElementMetadata other) const {
        // Every bit of `other` must be set: 3 contains 2, 1 does not contain 3, and the empty set
        // is contained in any set.
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr DicdataElementMetadata unionWith(DicdataElementMetadata o) const {
        return DicdataElementMetadata(rawValue | o.rawValue);
    }
    constexpr DicdataElementMetadata intersection(DicdataElementMetadata o) const {
        return DicdataElementMetadata(rawValue & o.rawValue);
    }
    constexpr DicdataElementMetadata symmetricDifference(DicdataElementMetadata o) const {
        return DicdataElementMetadata(rawValue ^ o.rawValue);
    }
    constexpr void insert(DicdataElementMetadata o) { rawValue |= o.rawValue; }
    constexpr void remove(DicdataElementMetadata o) { rawValue &= ~o.rawValue; }
    constexpr void update(DicdataElementMetadata o) { rawValue |= o.rawValue; }
    constexpr bool isSubset(DicdataElementMetadata o) const { return o.contains(*this); }
    // The empty set is disjoint from every set, itself included.
    constexpr bool isDisjoint(DicdataElementMetadata o) const {
        return (rawValue & o.rawValue) == 0;
    }
    constexpr bool operator==(const DicdataElementMetadata&) const = default;
};

inline constexpr DicdataElementMetadata DicdataElementMetadata::empty{0u};
// Each flag owns one bit so that sets can be joined and tested; a further flag needs an unused bit
// such as 4.
inline constexpr DicdataElementMetadata DicdataElementMetadata::isLearned{1u};
inline constexpr DicdataElementMetadata DicdataElementMetadata::isFromUserDictionary{2u};

// Part-of-speech class ids that the code names.
enum class CIDData { BOS, 記号, 係助詞ハ, 助動詞デス基本形, 一般名詞, 固有名詞, 人名一般, 人名姓, 人名名, 固有名詞組織, 地名一般, 数, EOS };

// The switch has no default label, so a compiler with switch warnings on reports an enumerator
// left without a case. The return after it serves only values outside the enum.
constexpr std::int64_t cid(CIDData c) {
    switch (c) {
        case CIDData::BOS: return 0;
        case CIDData::記号: return 5;
        case CIDData::係助詞ハ: return 261;
        case CIDData::助動詞デス基本形: return 460;
        case CIDData::一般名詞: return 1285;
        case CIDData::固有名詞: return 1288;
        case CIDData::人名一般: return 1289;
        case CIDData::人名姓: return 1290;
        case CIDData::人名名: return 1291;
        case CIDData::固有名詞組織: return 1292;
        case CIDData::地名一般: return 1293;
        case CIDData::数: return 1295;
        case CIDData::EOS: return 1316;
    }
    return 0;
}

// Whether a class id is a particle.
constexpr bool isJoshi(std::int64_t cid) { return cid >= 147 && cid <= 368; }

// Meaning ids that the code names.
enum class MIDData { BOS, EOS, 一般, 数, 英単語, 小さい数字, 年, 絵文字, 人名姓, 人名名, 組織 };

// Names can share an id (BOS and EOS are both 500, 一般 and 絵文字 both 501), so an id cannot be turned
// back into one name.
constexpr std::int64_t mid(MIDData m) {
    switch (m) {
        case MIDData::BOS: return 500;
        case MIDData::EOS: return 500;
        case MIDData::一般: return 501;
        case MIDData::数: return 452;
        case MIDData::英単語: return 40;
        case MIDData::小さい数字: return 361;
        case MIDData::年: return 237;
        case MIDData::絵文字: return 501;
        case MIDData::人名姓: return 344;
        case MIDData::人名名: return 370;
        case MIDData::組織: return 378;
    }
    return 501;
}

// Sizes of the id spaces fixed by the dictionary data.
inline constexpr std::int64_t classIDCount = 1319;   // ids with a connection-cost row
// One more than the cost rows: the class tables also have an entry for id 1319, which no cost row
// covers.
inline constexpr std::int64_t classTableCount = 1320;
// The meaning matrix is square with this side, so its file must hold exactly 502 * 502 floats to
// be accepted.
inline constexpr std::int64_t meaningIDCount = 502;

struct DicdataElement {
    std::string word;   // surface form
    std::string ruby;   // reading, katakana
    // The left class is matched against the word before this one, the right class against the word
    // after it.
    std::int64_t lcid = 0;
    std::int64_t rcid = 0;
    std::int64_t mid = 0;
    float baseValue = 0;
    // Kept apart from baseValue so that penalties can be added without losing the dictionary's own
    // figure.
    float adjust = 0;
    DicdataElementMetadata metadata;

    DicdataElement() = default;
    DicdataElement(std::string word, std::string ruby, std::int64_t lcid, std::int64_t rcid,
                   std::int64_t mid, float value, float adjust = 0,
                   DicdataElementMetadata metadata = DicdataElementMetadata::empty)
        : word(std::move(word)), ruby(std::move(ruby)), lcid(lcid), rcid(rcid), mid(mid),
          baseValue(value), adjust(adjust), metadata(metadata) {}

    // Both class ids set to `cid`.
    static DicdataElement withCid(std::string word, std::string ruby, std::int64_t cid,
                                  std::int64_t mid, float value, float adjust = 0,
                                  DicdataElementMetadata metadata = DicdataElementMetadata::empty) {
        return DicdataElement(std::move(word), std::move(ruby), cid, cid, mid, value, adjust,
                              metadata);
    }
    // Word and reading both `ruby`.
    static DicdataElement withRuby(const std::string& ruby, std::int64_t cid, std::int64_t mid,
                                   float value, float adjust = 0,
                                   DicdataElementMetadata metadata = DicdataElementMetadata::empty) {
        return DicdataElement(ruby, ruby, cid, cid, mid, value, adjust, metadata);
    }

    // min(baseValue + adjust, 0); a NaN sum gives 0.
    float value() const {
        const float sum = baseValue + adjust;
        // Written as a comparison because NaN fails it and falls to 0; std::min(sum, 0.0f) would
        // hand the NaN on. A base of -5 with an adjustment of 7 also gives 0.
        return sum < 0 ? sum : 0.0f;
    }
    DicdataElement adjustedData(float delta) const {
        DicdataElement copy = *this;
        // The delta adds to earlier adjustments: -1 followed by -2 leaves -3, with baseValue as it
        // was.
        copy.adjust += delta;
        return copy;
    }
    std::string debugDescription() const;

    // Value and adjustment take no part in equality.
    bool operator==(const DicdataElement& o) const {
        // A field compared here may be left out of the hash, but the hash must not use a field
        // that is not compared, or equal words would hash apart.
        return word == o.word && ruby == o.ruby && lcid == o.lcid && mid == o.mid &&
               rcid == o.rcid && metadata == o.metadata;
    }

    static const DicdataElement& bosElement();
    static const DicdataElement& eosElement();
};

// Shortest decimal that reads back to the same float, whole numbers with ".0".
std::string formatFloat(float value);

}  // namespace kanakanji

// The meaning id is compared by equality but not hashed: words that differ only there share a hash
// and are told apart by the comparison.
template <>
struct std::hash<kanakanji::DicdataElement> {
    std::size_t operator()(const kanakanji::DicdataElement& e) const noexcept {
        std::size_t h = std::hash<std::string>{}(e.word);
        // Each step folds in the hash so far, so order counts: class ids (1, 2) and (2, 1)
        // generally give different results.
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(e.ruby));
        mix(std::hash<std::int64_t>{}(e.lcid));
        mix(std::hash<std::int64_t>{}(e.rcid));
        mix(std::hash<std::uint32_t>{}(e.metadata.rawValue));
        return h;
    }
};

template <>
struct std::hash<kanakanji::DicdataElementMetadata> {
    std::size_t operator()(const kanakanji::DicdataElementMetadata& m) const noexcept {
        return std::hash<std::uint32_t>{}(m.rawValue);
    }
};
