/*
 * Turns learned words into the text table librime reads as the user dictionary, and handles that
 * table's file and its loaded form. table() filters the words, has spellings() split each reading
 * into one syllable per character, and builds sorted rows of text, syllables and weight; write()
 * puts such text in the folder. load() and offer() hand the same file to librime's added functions
 * and report failure when those are absent.
 */
#include "rime/rime_user_dictionary.h"

#include <algorithm>
#include <set>

#include "core/ideograph.h"
#include "core/keyboard/tone_marked_pinyin.h"
#include "core/keyboard/zhuyin_syllable.h"
#include "platform/text.h"
#include "rime/rime_files.h"
#include "rime/rime_functions.h"

namespace ravo::RimeUserDictionary {

std::filesystem::path file(const std::filesystem::path& folder) { return folder / (std::string(name) + ".txt"); }

bool write(std::string_view text, const std::filesystem::path& folder) {
    return writeIfChanged(file(folder), text);
}

void ensureFile(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload does not throw; when the check itself fails it returns false and the
    // file is written. An existing file is left alone, so learned rows survive.
    if (std::filesystem::exists(file(folder), error)) return;
    write(std::string(header) + "\n", folder);
}

Loaded load(const std::filesystem::path& folder) {
    const RavoRimeApi& api = rimeAPI().ravo;
    // Both functions must be there before loading, because the returned handle carries
    // free_learned_words as its deleter.
    if (!api.load_learned_words || !api.free_learned_words) return nullptr;
    RavoLearnedWords* loaded = api.load_learned_words(file(folder).c_str(), std::string(name).c_str());
    if (loaded == nullptr) return nullptr;
    return Loaded(loaded, api.free_learned_words);
}

bool offer(const std::filesystem::path& folder) {
    const RavoRimeApi& api = rimeAPI().ravo;
    return api.offer_learned_words && api.offer_learned_words(file(folder).c_str(), std::string(name).c_str());
}

void forgetOffer() {
    const RavoRimeApi& api = rimeAPI().ravo;
    if (api.forget_offered_learned_words) api.forget_offered_learned_words();
}

// Counts are held to 1 through 9: 0 gives 200000000, 3 gives 600000000 and 12 gives 1800000000,
// which still fits a signed 32-bit integer.
std::int64_t weight(std::int64_t count) { return std::clamp<std::int64_t>(count, 1, 9) * 200000000; }

namespace {

// Words of 2 to 5 ideographs only.
bool isAcceptedText(const std::string& text) {
    const auto characters = platform::text::characters(text);
    if (characters.size() < 2 || characters.size() > 5) return false;
    return std::all_of(characters.begin(), characters.end(),
                       [](const std::string& c) { return isSingleIdeograph(c); });
}

std::vector<std::vector<std::string>> spellings(const Word& word, std::size_t characterCount,
                                                const SyllableDecoder& decoder, const SyllableDecoder* fullPinyin,
                                                ChineseKeyboard keyboard, bool& skip) {
    std::vector<std::vector<std::string>> found;
    if (auto syllables = Zhuyin::syllablesOfCodes(word.reading)) {
        if (syllables->size() != characterCount) {
            skip = true;
            return found;
        }
        std::vector<std::string> spelling;
        for (const auto& syllable : *syllables) {
            std::optional<std::string> written;
            if (keyboard == ChineseKeyboard::zhuyin) {
                // Rows must be spelled like the dictionary in use: the zhuyin keyboard's tables
                // carry tone marks.
                if (auto code = syllable.code()) written = Zhuyin::tonedPinyin(*code);
            } else {
                written = syllable.pinyin();
            }
            // One syllable that cannot be written drops the whole spelling: if the second of three
            // fails, the size is 1, not 3, and the check below rejects it.
            if (!written) break;
            spelling.push_back(std::move(*written));
        }
        if (spelling.size() == syllables->size()) found.push_back(std::move(spelling));
    } else {
        if (keyboard == ChineseKeyboard::zhuyin) {
            skip = true;
            return found;
        }
        found = decoder.syllables(word.reading, static_cast<int>(characterCount), 2, true);
    }
    // Second try for readings the current scheme's decoder cannot split, such as full pinyin met
    // while another scheme is set. The early returns above bypass it.
    if (found.empty() && keyboard == ChineseKeyboard::pinyin && fullPinyin)
        found = fullPinyin->syllables(word.reading, static_cast<int>(characterCount), 2, true);
    return found;
}

}  // namespace

std::string table(const std::vector<Word>& words, const SyllableDecoder& decoder, const SyllableDecoder* fullPinyin,
                  ChineseKeyboard keyboard) {
    // The set sorts rows and merges identical ones, so the order of the words does not change the
    // text unless the limit cuts the list; then earlier words win.
    std::set<std::string> rows;
    int accepted = 0;
    for (const auto& word : words) {
        if (!isAcceptedText(word.text) || word.reading.find('\'') != std::string::npos) continue;
        // The limit counts words that produced a row, not rows: a word with two spellings adds two
        // rows but counts once, and rejected words use up nothing.
        if (accepted >= wordLimit) break;
        bool skip = false;
        const auto found =
            spellings(word, platform::text::characterCount(word.text), decoder, fullPinyin, keyboard, skip);
        if (skip || found.empty()) continue;
        bool added = false;
        for (const auto& spelling : found) {
            if (spelling.empty()) continue;
            std::string syllables;
            for (const auto& s : spelling) syllables += (syllables.empty() ? "" : " ") + s;
            rows.insert(word.text + "\t" + syllables + "\t" + std::to_string(weight(word.count)));
            added = true;
        }
        if (added) ++accepted;
    }
    std::string text = std::string(header) + "\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

}  // namespace ravo::RimeUserDictionary

// Multiplying by 31 between fields makes their order count, so swapping reading and text normally
// changes the hash. Unsigned overflow just wraps.
std::size_t std::hash<ravo::RimeUserDictionary::Word>::operator()(
    const ravo::RimeUserDictionary::Word& w) const noexcept {
    std::size_t h = std::hash<std::string>{}(w.reading);
    h = h * 31 + std::hash<std::string>{}(w.text);
    return h * 31 + std::hash<std::int64_t>{}(w.count);
}
