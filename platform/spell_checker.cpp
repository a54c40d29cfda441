/*
 * Completes partial words from word list files, one list per language. The first request for a
 * language reads its file, converts it to UTF-8 and builds a table sorted by lowercased key; later
 * requests reuse that table. A completion finds the prefix by binary search, gathers the keys that
 * follow it and returns their original spellings. One mutex guards the loading and the search.
 */
#include "platform/spell_checker.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

namespace {

// Stands in place of an offset into the originals when a word is already lowercase, so its text is
// stored only once.
constexpr std::uint32_t sameAsKey = std::numeric_limits<std::uint32_t>::max();

std::optional<std::string> toUTF8(const std::string& bytes, const std::string& encoding) {
    if (encoding == "UTF-8" || encoding == "utf-8") return bytes;
    UErrorCode status = U_ZERO_ERROR;
    // Allows three UTF-8 bytes for each input byte and one for the closing NUL: 100 bytes get a
    // buffer of 301. The resize below cuts it to the length written.
    std::string out(bytes.size() * 3 + 1, '\0');
    const auto length = ucnv_convert("UTF-8", encoding.c_str(), out.data(), static_cast<int32_t>(out.size()),
                                     bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// "en-US", "en_US" and "en" all name the list of "en".
std::string_view primaryLanguage(std::string_view language) {
    const auto cut = language.find_first_of("-_");
    return cut == std::string_view::npos ? language : language.substr(0, cut);
}

}  // namespace

std::shared_ptr<SpellChecker> SpellChecker::shared() {
    static const auto checker =
        std::make_shared<WordListSpellChecker>(WordListSpellChecker::packagedSources());
    return checker;
}

std::vector<WordListSource> WordListSpellChecker::packagedSources() {
    return {
        {"en", "/usr/share/dict/american-english", "UTF-8", false},
        {"el", "/usr/share/hunspell/el_GR.dic", "ISO-8859-7", true},
    };
}

// Sizes the slots from the member, since the parameter has been moved from by then; the sources
// must therefore stay declared before the slots.
WordListSpellChecker::WordListSpellChecker(std::vector<WordListSource> sources, std::size_t maxCompletions)
    : sources_(std::move(sources)), maxCompletions_(maxCompletions), loaded_(sources_.size()) {}

std::string_view WordListSpellChecker::WordList::key(std::size_t i) const {
    const char* start = keys.data() + offsets[i];
    // The view ends at the first NUL, so each stored key needs the terminator that reading
    // appends.
    return {start};
}

std::string_view WordListSpellChecker::WordList::word(std::size_t i) const {
    if (words[i] == sameAsKey) return key(i);
    return {originals.data() + words[i]};
}

std::optional<WordListSpellChecker::WordList> WordListSpellChecker::read(const WordListSource& source) {
    const auto bytes = readFileIfPresent(source.path);
    if (!bytes) return std::nullopt;
    const auto text = toUTF8(*bytes, source.encoding);
    if (!text) return std::nullopt;

    WordList list;
    std::vector<std::uint32_t> keyOffsets;
    std::vector<std::uint32_t> wordOffsets;
    std::size_t position = 0;
    bool first = true;
    while (position < text->size()) {
        auto end = text->find('\n', position);
        if (end == std::string::npos) end = text->size();
        std::string_view line(text->data() + position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The flag is cleared on the first line whether or not the source has a count there, so
        // later lines are never skipped for it.
        if (std::exchange(first, false) && source.firstLineIsCount) continue;
        // Hunspell entries may carry affix flags after a slash; possessives are no completions.
        if (const auto slash = line.find('/'); slash != std::string_view::npos) line = line.substr(0, slash);
        if (line.empty() || line.find('\'') != std::string_view::npos) continue;
        const auto key = text::lowercased(line);
        // The offset is taken before the append. The lines "Apple" and "bat" give the keys "apple"
        // at 0 and "bat" at 6; "Apple" is also kept at 0 in the originals, while "bat" gets the
        // marker.
        keyOffsets.push_back(static_cast<std::uint32_t>(list.keys.size()));
        list.keys.append(key).push_back('\0');
        if (key == line) {
            wordOffsets.push_back(sameAsKey);
        } else {
            wordOffsets.push_back(static_cast<std::uint32_t>(list.originals.size()));
            list.originals.append(line).push_back('\0');
        }
    }
    // Sorts indices rather than text, so the offsets stay valid. Both columns are then written in
    // that one order, which keeps a key and its spelling at the same index.
    std::vector<std::uint32_t> order(keyOffsets.size());
    std::iota(order.begin(), order.end(), 0u);
    auto keyAt = [&](std::uint32_t i) { return std::string_view(list.keys.data() + keyOffsets[i]); };
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return keyAt(a) < keyAt(b); });
    list.offsets.reserve(order.size());
    list.words.reserve(order.size());
    for (auto i : order) {
        list.offsets.push_back(keyOffsets[i]);
        list.words.push_back(wordOffsets[i]);
    }
    return list;
}

// Call with the mutex held, as this fills the slots. A slot records that a read was tried as well
// as its result, so a file that failed is not read again; the next source of the same language is
// tried instead.
const WordListSpellChecker::WordList* WordListSpellChecker::list(std::string_view language) {
    const auto primary = primaryLanguage(language);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].language != primary) continue;
        if (!loaded_[i]) loaded_[i] = read(sources_[i]);
        if (*loaded_[i]) return &**loaded_[i];
    }
    return nullptr;
}

std::optional<std::vector<std::string>> WordListSpellChecker::completions(std::string_view partialWord,
                                                                          std::string_view language) {
    std::lock_guard lock(mutex_);
    const WordList* words = list(language);
    // No value means there is no list for the language; an empty result means the list has nothing
    // to offer.
    if (!words) return std::nullopt;
    std::vector<std::string> result;
    if (partialWord.empty()) return result;
    const auto prefix = text::lowercased(partialWord);

    // Finds the first key not less than the prefix. It relies on the byte order the keys were
    // sorted in, so both comparisons must change together.
    std::size_t low = 0, high = words->offsets.size();
    while (low < high) {
        const auto middle = (low + high) / 2;
        if (words->key(middle) < prefix) low = middle + 1; else high = middle;
    }
    // The words that begin with the prefix, shortest (most common) first.
    std::vector<std::size_t> matches;
    // Keys sharing a prefix lie side by side, so the first one without it ends the scan. A key
    // equal to the prefix is left out, as it would complete nothing.
    for (auto i = low; i < words->offsets.size() && words->key(i).starts_with(prefix); ++i)
        if (words->key(i) != prefix) matches.push_back(i);
    const auto count = std::min(maxCompletions_, matches.size());
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(count), matches.end(),
                      [&](auto a, auto b) {
                          const auto ka = words->key(a), kb = words->key(b);
                          // For "ca", "cat" comes before "cable"; keys of equal length go in byte
                          // order.
                          if (ka.size() != kb.size()) return ka.size() < kb.size();
                          return ka < kb;
                      });
    // One spelling per word: "Hello" and "hello" would be the same completion.
    for (std::size_t i = 0; i < matches.size() && result.size() < count; ++i) {
        std::string word(words->word(matches[i]));
        if (std::find(result.begin(), result.end(), word) == result.end()) result.push_back(std::move(word));
    }
    return result;
}

}  // namespace platform
