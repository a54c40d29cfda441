// The store's readers that need a converter's state: tries of the user,
// shortcut and memory lists, entry files, and the lookup of every word that can
// begin at one place of a composition.

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_set>

#include "kanakanji/composing/character_utils.h"
#include "kanakanji/composing/typo_correction_generator.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "kanakanji/dictionary/japanese_number.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kanakanji {
namespace fs = std::filesystem;
using namespace detail;

std::shared_ptr<DicdataStoreState> DicdataStore::prepareState() const {
    // Each call makes a new state over the same folder, so holders of one store can keep separate
    // user and memory tries.
    return std::make_shared<DicdataStoreState>(dictionaryURL_);
}

// MARK: - Tries and entries

std::optional<LOUDS> DicdataStore::loadLOUDS(const std::string& identifier, DicdataStoreState& state) {
    // The outer optional tells whether the state settles the request, and the inner one is the
    // trie itself.
    auto fromState = [](bool& hasLoaded, std::optional<LOUDS>& louds,
                        const std::optional<fs::path>& folder, auto load) -> std::optional<std::optional<LOUDS>> {
        // The optional is wrapped whole, so even an empty `louds` gives a filled outer optional
        // and the caller stops there.
        if (hasLoaded) return louds;
        if (folder) {
            if (auto loaded = load(*folder)) {
                louds = std::move(loaded);
                hasLoaded = true;
                return louds;
            }
        }
        louds.reset();
        hasLoaded = true;
        return std::nullopt;  // go on with the system folder
    };
    std::optional<std::optional<LOUDS>> special;
    if (identifier == "user") {
        special = fromState(state.userDictionaryHasLoaded, state.userDictionaryLOUDS, state.userDictionaryURL,
                            LOUDS::loadUserDictionary);
    } else if (identifier == "user_shortcuts") {
        special = fromState(state.userShortcutsHasLoaded, state.userShortcutsLOUDS, state.userDictionaryURL,
                            LOUDS::loadUserShortcuts);
    } else if (identifier == "memory") {
        special = fromState(state.memoryHasLoaded, state.memoryLOUDS,
                            state.learningMemoryManager.config().memoryURL, LOUDS::loadMemory);
    }
    if (special) return *special;

    // System tries are cached and stored on disk under the escaped name, so every key below uses
    // this form and not the raw identifier.
    const std::string fileForm = escapedIdentifier(identifier);
    // A name in this set was looked for before: either its trie is in loudses_ or it is known to
    // be missing, and the disk is not touched again.
    if (importedLoudses_.contains(fileForm)) {
        const auto it = loudses_.find(fileForm);
        if (it == loudses_.end()) return std::nullopt;
        return it->second;
    }
    // Entered before the load, so that a trie that fails to load is remembered as missing.
    importedLoudses_.insert(fileForm);
    std::optional<LOUDS> louds;
    if (const auto preloaded = preloadedTries_.find(fileForm); preloaded != preloadedTries_.end()) {
        const auto& files = *preloaded->second;
        // The shared pointer goes along because the two spans point into its mappings, and the
        // map's own reference to them is dropped just below.
        louds = LOUDS::fromFileBytes({files.chars.data(), files.chars.size()}, {files.louds.data(), files.louds.size()},
                                     preloaded->second);
        // The trie moves from this map to loudses_, so systemTrieCount() does not count it twice.
        preloadedTries_.erase(preloaded);
    } else {
        louds = LOUDS::load(fileForm, dictionaryURL_);
    }
    if (louds) loudses_.insert_or_assign(fileForm, *louds);
    return louds;
}

void DicdataStore::appendEntries(const std::string& fileName, const std::optional<fs::path>& userFile,
                                 const std::vector<std::int64_t>& localIndices, std::vector<DicdataElement>& result) {
    auto append = [&](std::vector<DicdataElement> words) {
        result.insert(result.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
    };
    // The system table answers when no user file is given, and also when a preload already mapped
    // a file of this name.
    if (!userFile || loudstxts_.contains(fileName)) {
        if (const auto* table = systemEntryTable(fileName)) append(LOUDS::parseEntries(*table, localIndices));
        return;
    }
    // User and memory files change while the program runs: read them whole each time.
    try {
        if (const auto bytes = platform::readFileIfPresent(*userFile)) append(LOUDS::parseEntries(byteSpan(*bytes), localIndices));
    } catch (const platform::FileError&) {
    }
}

std::map<std::int64_t, std::vector<std::int64_t>> DicdataStore::entryBlocks(std::span<const std::int64_t> indices) {
    // The ordered map visits the files by ascending block number and each list keeps the caller's
    // order, so the words come out in a repeatable order.
    std::map<std::int64_t, std::vector<std::int64_t>> blocks;
    // A node index holds the number of its entry file in the high bits and its place in that file
    // in the low bits. Negative indices name no node and are left out.
    for (std::int64_t index : indices)
        if (index >= 0) blocks[index >> DictionaryBuilder::shardShift].push_back(index & DictionaryBuilder::localMask);
    return blocks;
}

const LOUDS::EntryTable* DicdataStore::systemEntryTable(const std::string& fileName) {
    // Files mapped by a preload come first; mappedEntryFiles_ then takes only the names a preload
    // did not supply.
    if (const auto it = loudstxts_.find(fileName); it != loudstxts_.end()) return &it->second->table;
    // The path is made only when the file is first read.
    auto [it, inserted] = mappedEntryFiles_.try_emplace(fileName);
    // A new name starts with a null pointer, and a failed mapping leaves it null, so a missing
    // file is sought once and later lookups return at once.
    if (inserted) it->second = mapEntryFile(dictionaryURL_ / "louds" / (fileName + ".loudstxt3"));
    // The table lives in the shared EntryFile and not in the map's own slot, so the pointer
    // survives a rehash when more files are added.
    return it->second ? &it->second->table : nullptr;
}

void DicdataStore::systemWordViews(const std::string& identifier, std::span<const std::int64_t> indices,
                                   std::vector<LOUDS::WordView>& out, std::deque<DicdataElement>& repaired) {
    const std::string fileForm = escapedIdentifier(identifier);
    for (const auto& [block, local] : entryBlocks(indices)) {
        const auto* table = systemEntryTable(fileForm + std::to_string(block));
        // Unlike a missing file, an invalid table was mapped but cannot be indexed; both give no
        // words for the block.
        if (!table || !table->valid()) continue;
        for (const auto index : local) {
            // When the node's words can be viewed in place they are appended to `out` and nothing
            // is copied. Otherwise the node goes through the full parser, whose words need storage
            // of their own.
            if (LOUDS::entryWordViews(*table, index, out)) continue;
            for (auto& word : LOUDS::parseEntries(*table, std::array{index})) {
                // The view made next points into this stored word. A deque keeps its elements in
                // place as it grows at the end; a vector could move them and leave earlier views
                // dangling. The caller must keep `repaired` alive as long as `out`.
                repaired.push_back(std::move(word));
                out.push_back(LOUDS::WordView::of(repaired.back()));
            }
        }
    }
}

std::vector<DicdataElement> DicdataStore::getDicdataFromLoudstxt3(const std::string& identifier,
                                                                  std::span<const std::int64_t> indices,
                                                                  DicdataStoreState& state) {
    const auto blocks = entryBlocks(indices);

    std::vector<DicdataElement> result;
    auto fromFolder = [&](const fs::path& folder, DicdataElementMetadata flag) {
        for (const auto& [block, local] : blocks) {
            // Files in the user and memory folders carry the raw identifier in their names, while
            // the system files below use the escaped form.
            const std::string name = identifier + std::to_string(block);
            appendEntries(name, folder / (name + ".loudstxt3"), local, result);
        }
        // The flag overwrites the metadata of the whole result, which is right only because the
        // system entries have not been added yet. Moving the system loop before this call would
        // mark its words as learned or as the user's.
        for (auto& e : result) e.metadata = flag;
    };
    if ((identifier == "user" || identifier == "user_shortcuts") && state.userDictionaryURL) {
        fromFolder(*state.userDictionaryURL, DicdataElementMetadata::isFromUserDictionary);
    } else if (identifier == "memory" && state.learningMemoryManager.config().memoryURL) {
        fromFolder(*state.learningMemoryManager.config().memoryURL, DicdataElementMetadata::isLearned);
    }
    const std::string fileForm = escapedIdentifier(identifier);
    // This runs for every identifier, "user" and "memory" included, so words from a system file of
    // that name follow those of the state's folder and keep their own metadata.
    for (const auto& [block, local] : blocks) {
        const std::string name = fileForm + std::to_string(block);
        appendEntries(name, std::nullopt, local, result);
    }
    return result;
}

std::vector<std::int64_t> DicdataStore::perfectMatchNodeIndex(const std::string& identifier,
                                                              std::span<const std::uint8_t> chars,
                                                              DicdataStoreState& state) {
    const auto louds = loadLOUDS(identifier, state);
    if (!louds) return {};
    // A missing trie and a path that is not in the trie both end as an empty list, so callers can
    // pass the result on as node indices without a special case.
    if (const auto node = louds->searchNodeIndex(chars)) return {*node};
    return {};
}

// MARK: - Fallback tables

namespace {

// The transliterator is built once, and a failure is kept as null. The returned pointer is
// borrowed from the static and must not be deleted.
const icu::Transliterator* fullwidthToHalfwidth() {
    static const std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    return transliterator.get();
}

std::string halfwidthForm(const std::string& text) {
    const auto* t = fullwidthToHalfwidth();
    // Without a transliterator the text comes back unchanged. The symbol tables then pair each
    // symbol with itself, and such pairs are skipped by their readers because both sides are
    // equal.
    if (t == nullptr) return text;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    t->transliterate(s);
    std::string out;
    s.toUTF8String(out);
    return out;
}

struct SymbolTables {
    std::unordered_map<std::string, std::string> toHalf, toFull;
};

const SymbolTables& symbolTables() {
    static const SymbolTables tables = [] {
        SymbolTables t;
        const std::string full = "＋ー＊＝・！＃％＆＇＂〜｜￡＄￥＠｀；：＜＞，．＼／＿￣－";
        const auto fullCharacters = characters(full);
        const auto halfCharacters = characters(halfwidthForm(full));
        // The pairs are made by position, so the conversion has to give one character for each
        // source character. The double bound keeps the loop within both lists should their lengths
        // differ.
        for (std::size_t i = 0; i < fullCharacters.size() && i < halfCharacters.size(); ++i) {
            // emplace keeps the first pair for a key that comes up again, so an earlier symbol in
            // the string wins over a later one.
            t.toHalf.emplace(fullCharacters[i].text(), halfCharacters[i].text());
            t.toFull.emplace(halfCharacters[i].text(), fullCharacters[i].text());
        }
        return t;
    }();
    return tables;
}

const std::vector<std::vector<std::string>>& variantGroups() {
    static const std::vector<std::vector<std::string>> groups = {
        {"高", "髙"},
        {"斎", "斉", "齋", "齊"},
        {"澤", "沢"},
        {"気", "氣"},
        {"澁", "渋"},
        {"対", "對"},
        {"辻", "\u8FBB\U000E0100"},
        {"\u79B0\U000E0100", "禰"},
        {"\u7149\U000E0101", "煉"},
        {"崎", "﨑"},
        {"栄", "榮"},
        {"吉", "\U00020BB7"},
        {"橋", "\U0002363A", "槗", "\U0002B78E"},
        {"浜", "濱", "濵"},
        {"鴎", "鷗"},
        {"学", "學"},
        {"角", "⻆"},
        {"亀", "龜"},
        {"桜", "櫻"},
        {"真", "眞"},
        {"☆", "★", "♡", "☾", "☽"},
        {"^", "＾"},
        {"¥", "$", "¢", "€", "£", "₿"},
        {"%", "‰"},
        {"°", "℃", "℉"},
        {"◯"},
        {"*", "※", "\u2733\uFE0E", "\u2734\uFE0E"},
        {"、", "。", "，", "．", "・", "…", "‥", "•"},
        {"+", "±", "⊕"},
        {"×", "❌", "\u2716\uFE0F"},
        {"÷", "➗"},
        {"<", "≦", "≪", "〈", "《", "‹", "«"},
        {">", "≧", "≫", "〉", "》", "›", "»"},
        {"「", "『", "（", "［", "《", "【"},
        {"」", "』", "）", "］", "》", "】"},
        {"「」", "『』", "（）", "［］", "《》", "【】"},
        {"(", "{", "<", "["},
        {")", "}", ">", "]"},
        {"()", "{}", "<>", "[]"},
        {"’", "“", "”", "„", "\"", "`", "'"},
        {"\"\"\"", "'''", "```"},
        {"=", "≒", "≠", "≡"},
        {":", ";"},
        {"!", "\u2757\uFE0F", "\u2763\uFE0F", "\u203C\uFE0E", "\u2049\uFE0E", "❕", "\u203C\uFE0F", "\u2049\uFE0F", "¡"},
        {"?", "❓", "\u2049\uFE0E", "⁇", "❔", "\u2049\uFE0F", "¿"},
        {"〒", "〠", "℡", "\u260E\uFE0E"},
        {"々", "ヾ", "ヽ", "ゝ", "ゞ", "〃", "仝", "〻"},
        {"〆", "〼", "ゟ", "ヿ"},
        {"♂", "♀", "⚢", "⚣", "⚤", "⚥", "⚦", "⚧", "⚨", "⚩", "\u26AA\uFE0E", "⚲"},
        {"→", "↑", "←", "↓", "\u2199\uFE0E", "\u2196\uFE0E", "\u2198\uFE0E", "\u2197\uFE0E", "\u2194\uFE0E",
         "\u2195\uFE0E", "\u21AA\uFE0E", "\u21A9\uFE0E", "⇆"},
        {"♯", "♭", "♪", "♮", "♫", "♬", "♩", "\U0001D11E"},
        {"√", "∛", "∜"},
    };
    return groups;
}

bool isNumeric(const Character& c) {
    const std::string& text = c.text();
    if (text.empty()) return false;
    // The first scalar only, decoded as platform::text::scalars decodes it.
    std::int32_t offset = 0;
    UChar32 first;
    // Bytes that do not decode give U+FFFD, which has no numeric type, so malformed text counts as
    // no number.
    U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()), first);
    // The numeric type covers more than the digits 0 to 9: kanji numerals such as 三 and fractions
    // such as ½ count too.
    return u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<std::int64_t> decimalInteger(const std::string& s) {
    std::string_view digits(s);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Only ASCII digits pass, so fullwidth or kanji numerals are refused here although isNumeric
    // accepts them. A sign with nothing after it is refused as well.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The plus sign is left off because from_chars does not take one: "+12" is parsed as "12" and
    // "-7" as "-7".
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number outside the 64-bit range sets the error code and gives no value, so a very long
    // digit run is not offered as a number.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

const std::unordered_map<std::string, std::string>& DicdataStore::fullwidthToHalfwidthSymbols() {
    return symbolTables().toHalf;
}

const std::unordered_map<std::string, std::string>& DicdataStore::halfwidthToFullwidthSymbols() {
    return symbolTables().toFull;
}

const std::unordered_map<std::string, std::vector<std::string>>& DicdataStore::characterVariants() {
    static const auto table = [] {
        std::unordered_map<std::string, std::vector<std::string>> map;
        for (const auto& group : variantGroups()) {
            for (const auto& member : group) {
                // A member of several groups gathers them all in one list without repeats. "<"
                // first gets ≦, ≪, 〈, 《, ‹ and «, then (, { and [ from the bracket group. The list
                // also holds the member itself, which readers have to skip.
                auto& list = map[member];
                for (const auto& other : group)
                    if (std::find(list.begin(), list.end(), other) == list.end()) list.push_back(other);
            }
        }
        return map;
    }();
    return table;
}

// Values are negative and the one nearer 0 ranks higher, so the gaps between them set the order of
// the candidates. The words added here all carry the span itself as their reading.
std::vector<DicdataElement> DicdataStore::spanFallbackWords(const std::string& s, std::int64_t start, std::int64_t end,
                                                            const CharacterList& text, KeyboardLanguage language) {
    std::vector<DicdataElement> words = numberDicdata(s);
    auto add = [&words](std::string word, const std::string& ruby, std::int64_t cid, std::int64_t mid, float value) {
        words.emplace_back(std::move(word), ruby, cid, cid, mid, value);
    };

    // A number is offered only for a whole run: in "123" the span "12" has a numeric character
    // after it and "23" has one before it, so only "123" passes. `end` is exclusive, so text[end]
    // is the first character after the span.
    const bool numberBefore = start > 0 && start - 1 < static_cast<std::int64_t>(text.size()) &&
                              isNumeric(text[static_cast<std::size_t>(start - 1)]);
    const bool numberAfter = end < static_cast<std::int64_t>(text.size()) && isNumeric(text[static_cast<std::size_t>(end)]);
    if (!numberBefore && !numberAfter) {
        if (const auto n = decimalInteger(s)) {
            // The digits are offered as typed, leading zeros included; only the spelled form goes
            // through the parsed value, so "007" stays "007" here and is spelled as 7.
            add(s, s, 1295, 361, -14);
            constexpr std::int64_t limit = 1'000'000'000'000;
            // Both ends are compared because the smallest 64-bit integer has no absolute value of
            // its own type. Beyond a trillion either way the digits stand without a spelled form.
            if (*n >= -limit && *n <= limit)
                if (auto spelled = spellOut(*n)) add(*spelled, s, 1295, 361, -16);
        }
    }
    if (language == KeyboardLanguage::en_US && onlyRomanAlphabet(s)) add(s, s, 1288, 40, -14);

    if (isSingleCharacter(s)) {
        const std::string hiragana = toHiragana(s);
        // The two forms are equal for a character that has no kana pair, such as a letter or a
        // symbol, and it is then added once. A kana gives two words: ア adds あ at -13 and ア at -14,
        // so hiragana comes first.
        if (toKatakana(s) == hiragana) {
            add(s, s, 1288, 501, -14);
        } else {
            add(hiragana, s, 1288, 501, -13);
            add(s, s, 1288, 501, -14);
        }
        float g = -14;
        const auto& toHalf = fullwidthToHalfwidthSymbols();
        if (const auto it = toHalf.find(s); it != toHalf.end() && it->second != s) {
            add(s, s, 5, 501, -14);
            add(it->second, s, 5, 501, -19);
            // A character found in both tables has already been offered with its halfwidth form,
            // so the pair from the second table starts lower, at -24 and -29. A character in the
            // second table alone gets -14 and -19.
            g = -24;
        }
        const auto& toFull = halfwidthToFullwidthSymbols();
        if (const auto it = toFull.find(s); it != toFull.end() && it->second != s) {
            add(s, s, 5, 501, g);
            add(it->second, s, 5, 501, g - 5);
        }
    }

    const auto& variants = characterVariants();
    if (const auto it = variants.find(s); it != variants.end()) {
        // Every word added from here on costs 5 more than the one before it. For "+" the group
        // gives ± at -34 and ⊕ at -39.
        float v = -34;
        const auto& toFull = halfwidthToFullwidthSymbols();
        for (const auto& member : it->second) {
            if (member == s) continue;
            add(member, s, 5, 501, v);
            v -= 5;
            // The width table is keyed by single characters, so members such as "()" have no
            // fullwidth form to look up.
            if (characterCount(member) != 1) continue;
            // The fullwidth form comes directly after its member and takes the next cost: for ※
            // the list begins with * at -34 and ＊ at -39, and the member after them gets -44.
            if (const auto full = toFull.find(member); full != toFull.end() && full->second != member) {
                add(full->second, s, 5, 501, v);
                v -= 5;
            }
        }
    }
    return words;
}

// MARK: - Span lookup

namespace {

// The ends are half-open, but each single end is the index of the last character covered: with
// start 3, end 3 is a reading of one character and end 5 a reading of three.
struct Window {
    std::int64_t start = 0, lower = 0, upper = 0;
};

// The window of a start position; nothing when its end range is empty or lies
// before its start.
std::optional<Window> makeWindow(const SpanWindow& span, std::int64_t count) {
    Window w{span.startIndex, span.startIndex, count};
    if (span.endIndexRange) {
        w.lower = span.endIndexRange->first;
        w.upper = span.endIndexRange->second;
    }
    // Caps a reading at 20 characters: start 5 gives an upper bound of 25, so the last end is 24
    // and the reading covers characters 5 to 24.
    w.upper = std::min(w.upper, span.startIndex + DicdataStore::maxlength);
    if (w.lower < w.start || w.lower >= w.upper) return std::nullopt;
    return w;
}

struct SpanReading {
    CharacterList characters;
    std::string key;  // the characters joined, in their normalized form
    LatticeIndex index;
    float penalty;
};

// Characters with the same normalized form give the same key, so readings that differ only in how
// they are encoded are treated as one.
std::string keyOf(std::span<const Character> characters) {
    std::string key;
    for (const auto& c : characters) key += c.normalized();
    return key;
}

// Also true when either side is NaN. That makes it no strict ordering, so it must not be handed to
// a sort.
bool isLess(float a, float b) { return a < b || std::isnan(a) || std::isnan(b); }

// The windows of one lookup; none when a window asked for is empty or neither is.
struct LookupWindows {
    std::optional<Window> input, surface;

    // A word that begins at the start of either window's text has the beginning of the sentence
    // before it, which decides whether nodes are made with a predecessor.
    bool atStart() const { return (input && input->start == 0) || (surface && surface->start == 0); }
};

std::optional<LookupWindows> lookupWindows(const std::optional<SpanWindow>& inputRange,
                                           const std::optional<SpanWindow>& surfaceRange, std::int64_t inputCount,
                                           std::int64_t surfaceCount) {
    LookupWindows windows;
    if (inputRange) {
        windows.input = makeWindow(*inputRange, inputCount);
        if (!windows.input) return std::nullopt;
    }
    if (surfaceRange) {
        windows.surface = makeWindow(*surfaceRange, surfaceCount);
        if (!windows.surface) return std::nullopt;
    }
    if (!windows.input && !windows.surface) return std::nullopt;
    return windows;
}

// The readings of the input window, typos corrected, when a typo table applies.
std::optional<TypoCorrectionGenerator> typoReadings(const ComposingText& composingText, const Window& input,
                                                    bool needTypoCorrection, const DicdataStoreState& state) {
    // With correction wanted the main table is used; otherwise an additional table, when set,
    // still applies. With neither there are no readings from the input window at all, and only the
    // surface text is walked.
    const TypoCorrectionGenerator::Table* table =
        needTypoCorrection ? &state.typoCorrectionTable
                           : (state.additionalTypoCorrectionTable ? &*state.additionalTypoCorrectionTable : nullptr);
    const auto inputCount = static_cast<std::int64_t>(composingText.input.size());
    const std::int64_t upper = std::min(input.upper, inputCount);
    if (table == nullptr || input.start >= upper) return std::nullopt;
    return TypoCorrectionGenerator(
        composingText.input,
        TypoCorrectionGenerator::ProcessRange{static_cast<int>(input.start),
                                              {static_cast<int>(input.lower), static_cast<int>(upper)}},
        *table);
}

// Walks every reading of a lookup through the tries once, keeping the
// readings some list has words for, and the words found outside the tries.
class ReadingWalk {
public:
    using Helper = LOUDS::MovingTowardPrefixSearchHelper;

    ReadingWalk(DicdataStore& store, DicdataStoreState& state, const CharacterList& text,
                const std::optional<Window>& surface, std::optional<TypoCorrectionGenerator> generator)
        : store_(store),
          state_(state),
          learning_(state.learningMemoryManager),
          learningType_(learning_.config().learningType),
          memoryInUse_(!learning_.memoryCollapsed() && learningType_ != LearningType::nothing),
          text_(text),
          surface_(surface),
          generator_(std::move(generator)),
          surfaceUpper_(surface ? surface->upper : 0),
          surfaceEnd_(surface ? surface->lower : 0) {}

    void run() {
        while (auto reading = next()) {
            // visit() takes the first character to choose a trie, so an empty reading must not
            // reach it.
            if (reading->characters.empty()) continue;
            visit(std::move(*reading));
        }
    }

    // The tries by name, in the order they were first asked; none where a trie is missing.
    std::map<std::string, std::optional<Helper>> helpers;
    // The map above sorts by name, while the words must be collected in the order the tries came
    // up, so that order is recorded apart.
    std::vector<std::string> helperOrder;
    // Words of the temporary memory and the dynamic user dictionary, by reading length.
    std::map<std::size_t, std::vector<DicdataElement>> directWords;
    // One key can appear several times with different ends and penalties; readingEnds() brings
    // them together afterwards.
    std::vector<SpanReading> kept;

private:
    // Surface readings first (each one character longer), then the typo-corrected input readings.
    std::optional<SpanReading> next() {
        // surfaceUpper_ is read afresh on each call because dropReadingsPast() may have lowered it
        // since the last reading.
        if (surface_ && surfaceEnd_ < surfaceUpper_ && surfaceEnd_ < static_cast<std::int64_t>(text_.size())) {
            const auto begin = text_.begin() + surface_->start;
            // The end index is the last character taken, hence the + 1: start 2 and end 4 give
            // characters 2, 3 and 4. Surface text is what was typed, so its penalty is 0.
            SpanReading r{CharacterList(begin, text_.begin() + surfaceEnd_ + 1), {}, LatticeIndex::surface(surfaceEnd_), 0};
            ++surfaceEnd_;
            return r;
        }
        if (generator_) {
            if (auto next = generator_->next()) return SpanReading{std::move(next->reading), {}, next->endIndex, next->penalty};
            // An exhausted generator is dropped, so later calls end at once and dropReadingsPast()
            // has no pending states to filter.
            generator_.reset();
        }
        return std::nullopt;
    }

    // Takes one reading through every source of words, decides whether it is kept, and cuts off
    // readings that can no longer match. Only the reading and its end are stored here; the trie
    // words are fetched in one go after the walk.
    void visit(SpanReading reading) {
        reading.key = keyOf(reading.characters);
        const auto& chars = reading.characters;
        const auto n = static_cast<std::int64_t>(chars.size());
        std::vector<std::uint8_t> ids;
        ids.reserve(chars.size());
        // An unknown character gets the no-character id and is not left out, so ids and characters
        // stay aligned and a depth in the trie is also an index into the reading.
        for (const auto& c : chars) ids.push_back(store_.characterID(c));

        // `reach` is the index of the last matched character, not a length. It starts at 0, so at
        // least the first character is taken as matched and the shortest prefix ever dropped has
        // two characters.
        std::int64_t reach = 0;
        bool found = advanceTries(std::string(chars[0].normalized()), ids, reach);
        const bool firstTime = seenReadings_.insert(reading.key).second;
        // The call stands before `|| found` on purpose: in the other order a trie match would skip
        // it, and with it the words it gathers and its update of `reach`.
        if (learningType_ != LearningType::nothing) found = addTemporaryMemoryWords(ids, firstTime, reach) || found;
        bool keepWhatever = false;
        if (!state_.dynamicUserDictionary().empty()) {
            found = addDynamicUserWords(chars, firstTime, keepWhatever) || found;
            // A longer user word begins with this reading, so it counts as matched to its last
            // character and nothing that starts with it is dropped.
            if (keepWhatever) reach = n - 1;
        }
        // With four characters and a reach of 1, the first three already match nothing, so pending
        // readings that start with those three are dropped.
        if (!keepWhatever && reach < n - 1) dropReadingsPast(chars, reach);

        // A reading kept before is kept again for its new end, even if this step found nothing for
        // it; without that the word would lack a node at the second end.
        if (found || keepWhatever || keptReadings_.contains(reading.key)) {
            keptReadings_.insert(reading.key);
            kept.push_back(std::move(reading));
        }
    }

    // Moves the reading's tries (its first character's, the user's and the
    // memory's) along it; whether one has words for it. `reach` is the deepest depth reached.
    bool advanceTries(const std::string& first, const std::vector<std::uint8_t>& ids, std::int64_t& reach) {
        std::vector<std::string> names{first, "user"};
        if (memoryInUse_) names.emplace_back("memory");
        bool found = false;
        for (const auto& name : names) {
            auto [it, inserted] = helpers.try_emplace(name);
            // A trie is loaded when its name first comes up in this walk. If it is missing, the
            // empty slot stays in the map, so later readings skip it without asking the store
            // again.
            if (inserted) {
                if (auto louds = store_.loadLOUDS(name, state_)) it->second.emplace(std::move(*louds));
                helperOrder.push_back(name);
            }
            if (!it->second) continue;
            // The same helper serves all readings of the walk, and its node indices are asked for
            // after the walk is over. It must therefore not be replaced between readings.
            const auto moved = it->second->update(ids);
            found = found || moved.found;
            reach = std::max(reach, moved.depth);
        }
        return found;
    }

    // The temporary memory's words along the reading (taken the first time a reading is seen).
    bool addTemporaryMemoryWords(const std::vector<std::uint8_t>& ids, bool firstTime, std::int64_t& reach) {
        auto [byDepth, node] = learning_.temporaryMemory().throughMatch(ids, 0, INT_MAX);
        const bool found = !byDepth.empty();
        // The groups are ordered by depth, so the last key is the deepest match.
        if (found) reach = std::max<std::int64_t>(reach, byDepth.rbegin()->first);
        if (firstTime)
            for (auto& [depth, words] : byDepth) {
                // Depths count from 0 and the groups are keyed by reading length, so words at
                // depth 2 go to length 3.
                auto& group = directWords[static_cast<std::size_t>(depth) + 1];
                group.insert(group.end(), words.begin(), words.end());
            }
        return found;
    }

    // The dynamic user dictionary's words of exactly this reading; `longer` when
    // some word's reading goes on past it, so the reading must be kept.
    bool addDynamicUserWords(const CharacterList& chars, bool firstTime, bool& longer) {
        const auto& words = state_.dynamicUserDictionary();
        const auto exact = state_.dynamicUserIndex().exactly(words, joined(chars), longer);
        if (firstTime) {
            auto& group = directWords[chars.size()];
            for (const auto position : exact) group.push_back(words[position]);
        }
        return !exact.empty();
    }

    // Nothing continues past the first character no list matched: the readings
    // still to come that start with it are dropped.
    void dropReadingsPast(const CharacterList& chars, std::int64_t reach) {
        // The prefix ends with the first unmatched character, at index reach + 1, hence reach + 2
        // characters. The caller has checked that reach < n - 1, so this stays within the reading.
        const std::span<const Character> prefix(chars.data(), static_cast<std::size_t>(reach + 2));
        // Erasing the pending states here keeps the generator from expanding typo variants that
        // begin with a dead prefix.
        if (generator_)
            std::erase_if(generator_->stack, [&prefix](const TypoCorrectionGenerator::State& s) {
                return TypoCorrectionGenerator::stableTextHasPrefix(s.convertTargetElements, prefix);
            });
        if (surface_) {
            // All surface readings begin at the window's start, so one comparison there tells
            // whether the longer ones still to come share the dead prefix.
            const auto start = static_cast<std::size_t>(surface_->start);
            if (start + prefix.size() <= text_.size() &&
                std::equal(prefix.begin(), prefix.end(), text_.begin() + static_cast<std::ptrdiff_t>(start)))
                surfaceUpper_ = std::min<std::int64_t>(surfaceUpper_, surface_->start + static_cast<std::int64_t>(prefix.size()));
        }
    }

    DicdataStore& store_;
    DicdataStoreState& state_;
    // This member, the learning type and the memory flag are each initialised from those before
    // them, so their order of declaration must stay as it is.
    const LearningManager& learning_;
    const LearningType learningType_;
    const bool memoryInUse_;
    // This and the surface window are references: the character list and the windows must outlive
    // the walk and stay unchanged while it runs.
    const CharacterList& text_;
    const std::optional<Window>& surface_;
    std::optional<TypoCorrectionGenerator> generator_;
    std::int64_t surfaceUpper_;
    std::int64_t surfaceEnd_;
    std::unordered_set<std::string> seenReadings_, keptReadings_;
};

using ReadingEnds = std::unordered_map<std::string, std::vector<std::pair<LatticeIndex, float>>>;

// Where each kept reading may end, with its typo penalty: first the best end
// (the lowest penalty; a surface end before an input end), then the other
// penalised input ends.
ReadingEnds readingEnds(const std::vector<SpanReading>& kept) {
    ReadingEnds keys;
    for (const auto& r : kept) {
        auto [it, inserted] = keys.try_emplace(r.key);
        if (inserted) {
            it->second.push_back({r.index, r.penalty});
            continue;
        }
        // Only the front entry exists for a key during this pass, so the best end is replaced in
        // place and the other ends are added in the second pass.
        auto& [x0, p0] = it->second.front();
        if (isLess(r.penalty, p0) || (r.penalty == p0 && x0.isInput() && r.index.isSurface())) {
            x0 = r.index;
            p0 = r.penalty;
        }
    }
    // Example: a reading kept at surface end 3 with penalty 0, then twice at input end 4 with
    // penalties 3.5 and 7, gives (surface 3, 0) and (input 4, 3.5).
    for (const auto& r : kept) {
        // Ends without a penalty compete only for the front place; an unpenalised input end that
        // lost to a surface end is not listed, so the same word is not made twice.
        if (r.penalty == 0 || !r.index.isInput()) continue;
        auto& list = keys[r.key];
        // The search includes the front entry, so an end that won the first pass is not listed
        // again.
        const auto same = std::find_if(list.begin(), list.end(), [&r](const auto& e) { return e.first == r.index; });
        if (same != list.end()) {
            same->second = std::min(same->second, r.penalty);
        } else {
            list.push_back({r.index, r.penalty});
        }
    }
    return keys;
}

// Makes the lattice nodes of a word at every end of its reading, typo
// penalties applied and words pushed past the threshold left out.
class NodeMaker {
public:
    NodeMaker(const ReadingEnds& ends, const LookupWindows& windows, std::vector<LatticeNodeRef>& nodes)
        : ends_(ends),
          windows_(windows),
          bos_(windows.atStart() ? NodeVector<RegisteredNodeRef>{RegisteredNode::beginningOfSentence()}
                                 : NodeVector<RegisteredNodeRef>{}),
          nodes_(nodes) {}

    const NodeVector<RegisteredNodeRef>& bos() const { return bos_; }

    // The word is moved into its last node: most words end in one place only.
    void add(DicdataElement&& w) {
        // The word's reading is compared with the keys as it stands, so it matches only when
        // spelled in the normalized form the keys use. Words met on the way to a longer reading,
        // but not kept themselves, end here.
        const auto found = ends_.find(w.ruby);
        if (found == ends_.end()) return;
        const auto& ends = found->second;
        const auto& weights = DicdataStore::typoPenaltyWeights();
        float length = -1;  // counted for typo penalties only
        std::optional<DicdataElement> copy;
        for (std::size_t e = 0; e < ends.size(); ++e) {
            const auto& [x, penalty] = ends[e];
            // Every end but the last gets a new copy of the untouched word, so a penalty added for
            // one end does not carry over to the next. The last end takes the word itself, which
            // is not used after that.
            DicdataElement& word = e + 1 == ends.size() ? w : copy.emplace(w);
            if (penalty != 0) {
                if (length < 0) length = static_cast<float>(characterCount(word.ruby));
                const float weight =
                    word.lcid >= 0 && word.lcid < classTableCount ? weights[static_cast<std::size_t>(word.lcid)] : 1.0f;
                // The penalty is spread over the reading: penalty 3 on three characters with
                // weight 1 adds -1. The division uses at least 1, so an empty reading does not
                // divide by zero.
                const float delta = penalty * (-1.0f / std::max(length, 1.0f)) * weight;
                const float d = std::min(word.baseValue + word.adjust, 0.0f) + delta - DicdataStore::threshold;
                // `d` is the room left above the threshold of -17, and a short reading needs more
                // of it. Three characters need 2/3: a value of -12 with a delta of -1 leaves 4 and
                // stays, while -16 with -0.5 leaves 0.5 and is left out.
                if (d < 0 || (length > 0 && d < 2.0f / length)) continue;
                word.adjust += delta;
            }
            // The stored end is the last character's index and the range is half-open, hence the +
            // 1. The window read here is present, because ends of each kind come only from a
            // window of that kind.
            const LatticeRange range = x.isSurface() ? LatticeRange::surface(windows_.surface->start, x.value + 1)
                                                     : LatticeRange::input(windows_.input->start, x.value + 1);
            // Read before the call, since the word is moved in the same argument list and the
            // order in which arguments are evaluated is not fixed.
            const float value = word.value();
            nodes_.push_back(makeLatticeNode(std::move(word), bos_, NodeVector<float>{value}, range));
        }
    }

private:
    const ReadingEnds& ends_;
    const LookupWindows& windows_;
    const NodeVector<RegisteredNodeRef> bos_;
    std::vector<LatticeNodeRef>& nodes_;
};

// Words made on the spot for every surface span of the window.
void addSpanFallbackNodes(DicdataStore& store, const Window& surface, const CharacterList& text,
                          KeyboardLanguage language, const NodeVector<RegisteredNodeRef>& bos,
                          std::vector<LatticeNodeRef>& nodes) {
    // The window's ends are last-character indices, so the bound is the text's size at most and
    // the span for end e has e - start + 1 characters.
    const std::int64_t last = std::min(surface.upper, static_cast<std::int64_t>(text.size()));
    for (std::int64_t e = surface.lower; e < last; ++e) {
        const std::string s = joined(std::span<const Character>(text).subspan(
            static_cast<std::size_t>(surface.start), static_cast<std::size_t>(e - surface.start + 1)));
        // These nodes take their range from the span itself and not from readingEnds(), so they
        // exist even when no list knows the reading. They pass no threshold test here.
        for (auto& w : store.spanFallbackWords(s, surface.start, e + 1, text, language)) {
            const float value = w.value();
            nodes.push_back(makeLatticeNode(std::move(w), bos, NodeVector<float>{value},
                                                          LatticeRange::surface(surface.start, e + 1)));
        }
    }
}

}  // namespace

const CharacterList& DicdataStore::katakanaCharacters(const std::string& convertTarget) {
    // A build looks up every position of one text: its katakana characters are made once.
    if (katakanaTarget_.source != convertTarget || !katakanaTarget_.made) {
        // `made` is what tells an empty text already converted from a cache not yet filled, as
        // `source` is empty in both cases.
        katakanaTarget_.source = convertTarget;
        katakanaTarget_.characters = characters(toKatakana(convertTarget));
        katakanaTarget_.made = true;
    }
    // The reference points into the store's single slot: a call with another text overwrites the
    // list, so it must not be kept beyond the current lookup.
    return katakanaTarget_.characters;
}

std::vector<LatticeNodeRef> DicdataStore::lookupDicdata(const ComposingText& composingText,
                                                        const std::optional<SpanWindow>& inputRange,
                                                        const std::optional<SpanWindow>& surfaceRange,
                                                        bool needTypoCorrection, DicdataStoreState& state) {
    const CharacterList& text = katakanaCharacters(composingText.convertTarget);
    const auto windows = lookupWindows(inputRange, surfaceRange, static_cast<std::int64_t>(composingText.input.size()),
                                       static_cast<std::int64_t>(text.size()));
    if (!windows) return {};

    // The walk goes first because the rest depends on its result: the kept readings give the ends,
    // and the ends decide which words become nodes. The typo generator is made only when there is
    // an input window.
    ReadingWalk walk(*this, state, text, windows->surface,
                     windows->input ? typoReadings(composingText, *windows->input, needTypoCorrection, state)
                                    : std::nullopt);
    walk.run();

    // Zero stands for no kept reading. Otherwise no word with a reading shorter than this can
    // match a kept one, so shorter groups and shallower trie nodes are passed over before their
    // entries are read.
    std::size_t shortest = 0;
    for (const auto& r : walk.kept)
        shortest = shortest == 0 ? r.characters.size() : std::min(shortest, r.characters.size());
    const auto ends = readingEnds(walk.kept);
    std::vector<LatticeNodeRef> nodes;
    NodeMaker maker(ends, *windows, nodes);
    // Words found outside the tries first, then the entries of every trie's nodes.
    for (auto& [length, words] : walk.directWords)
        if (length >= shortest)
            for (auto& w : words) maker.add(std::move(w));
    if (!walk.kept.empty()) {
        // Trie depths count from 0, so readings of at least two characters start at depth 1.
        const std::int64_t minimumDepth = static_cast<std::int64_t>(shortest) - 1;
        for (const auto& name : walk.helperOrder) {
            const auto& helper = walk.helpers[name];
            // A trie that was asked for but is missing still has its name in the order list.
            if (!helper) continue;
            const auto indices = helper->nodeIndices(minimumDepth, INT64_MAX);
            if (indices.empty()) continue;
            // The entries of all readings are fetched together for each trie, grouped by entry
            // file, instead of once per reading. Each word then finds its own ends by its reading.
            for (auto& w : getDicdataFromLoudstxt3(name, indices, state)) maker.add(std::move(w));
        }
    }
    // This stands outside the test for kept readings, so digits, symbols and single characters
    // still get nodes when no list had a match.
    if (windows->surface) addSpanFallbackNodes(*this, *windows->surface, text, state.keyboardLanguage, maker.bos(), nodes);
    return nodes;
}

}  // namespace kanakanji
