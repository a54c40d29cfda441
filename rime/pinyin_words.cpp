#include "rime/pinyin_words.h"

#include <cmath>

#include "platform/files.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"
#include "rime/word_list_line.h"

namespace ravo {

using platform::FNVHash;

namespace {

std::uint64_t readingKeyOfField(std::string_view reading) { return FNVHash().add(reading).value; }

std::uint64_t wordKeyOfFields(std::string_view word, std::string_view reading) {
    return FNVHash().add(word).add('\t').add(reading).value;
}

// Characters of a word; words of ideographs alone need no break iterator.
std::size_t characterCount(std::string_view word) {
    const std::u32string scalars = platform::text::scalars(word);
    for (char32_t c : scalars)
        if (!platform::text::isIdeographic(c)) return platform::text::characterCount(word);
    return scalars.size();
}

// A spelling stands for one character per syllable; the respeller's positions rely on it.
bool isSpelling(const WordListLine& line) {
    return characterCount(line.word) == static_cast<std::size_t>(line.syllableCount());
}

}  // namespace

PinyinWords::PinyinWords(std::string_view data) {
    double total = 0;
    std::size_t lines = 0;
    std::size_t groups = 0;
    std::size_t kept = 0;
    std::optional<std::uint64_t> previous;
    int position = 0;
    forEachLine(data, [&](std::string_view text) {
        const auto line = WordListLine::parse(text);
        if (!line) return;
        total += line->weight;
        ++lines;
        const std::uint64_t key = readingKeyOfField(line->reading);
        if (previous != key) {
            ++groups;
            position = 0;
            previous = key;
        }
        if (isSpelling(*line) && ++position <= spellingsPerReading) ++kept;
    });
    words_.reserve(lines);
    spellingRanges_.reserve(groups);
    spellingList_.reserve(kept);

    std::optional<std::uint64_t> group;
    std::int32_t groupStart = 0;
    auto close = [&] {
        if (group) spellingRanges_[*group] = {groupStart, static_cast<std::int32_t>(spellingList_.size())};
    };
    forEachLine(data, [&](std::string_view text) {
        const auto line = WordListLine::parse(text);
        if (!line) return;
        const auto logProbability = static_cast<float>(std::log(line->weight / total));
        words_[wordKeyOfFields(line->word, line->reading)] = logProbability;
        const std::uint64_t key = readingKeyOfField(line->reading);
        if (group != key) {
            close();
            group = key;
            groupStart = static_cast<std::int32_t>(spellingList_.size());
        }
        if (static_cast<std::int32_t>(spellingList_.size()) - groupStart < spellingsPerReading && isSpelling(*line))
            spellingList_.push_back({platform::text::fromScalars(platform::text::scalars(line->word)), logProbability});
    });
    close();
}

PinyinWords PinyinWords::fromLines(const std::vector<std::string>& lines) {
    std::string data;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) data += '\n';
        data += lines[i];
    }
    return PinyinWords(data);
}

PinyinWords PinyinWords::fromFile(const std::filesystem::path& file) {
    const auto mapped = platform::MappedFile::open(file);
    return PinyinWords(mapped.bytes());
}

// The syllables joined by single spaces.
std::uint64_t PinyinWords::readingKey(std::span<const std::string> syllables) {
    FNVHash hash;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0) hash.add(' ');
        hash.add(std::string_view(syllables[i]));
    }
    return hash.value;
}

std::uint64_t PinyinWords::wordKey(std::string_view word, std::span<const std::string> syllables) {
    FNVHash hash;
    hash.add(word).add('\t');
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0) hash.add(' ');
        hash.add(syllables[i]);
    }
    return hash.value;
}

std::optional<float> PinyinWords::logProbability(std::string_view word, std::span<const std::string> syllables) const {
    auto it = words_.find(wordKey(word, syllables));
    if (it == words_.end()) return std::nullopt;
    return it->second;
}

std::span<const PinyinWords::Spelling> PinyinWords::spellings(std::span<const std::string> syllables) const {
    auto it = spellingRanges_.find(readingKey(syllables));
    if (it == spellingRanges_.end()) return {};
    return std::span<const Spelling>(spellingList_).subspan(it->second.first, it->second.second - it->second.first);
}

}  // namespace ravo
