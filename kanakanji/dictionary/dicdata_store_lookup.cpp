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
    return std::make_shared<DicdataStoreState>(dictionaryURL_);
}

// MARK: - Tries and entries

std::optional<LOUDS> DicdataStore::loadLOUDS(const std::string& identifier, DicdataStoreState& state) {
    auto fromState = [](bool& hasLoaded, std::optional<LOUDS>& louds,
                        const std::optional<fs::path>& folder, auto load) -> std::optional<std::optional<LOUDS>> {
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

    const std::string fileForm = escapedIdentifier(identifier);
    if (importedLoudses_.contains(fileForm)) {
        const auto it = loudses_.find(fileForm);
        if (it == loudses_.end()) return std::nullopt;
        return it->second;
    }
    importedLoudses_.insert(fileForm);
    auto louds = LOUDS::load(fileForm, dictionaryURL_);
    if (louds) loudses_.insert_or_assign(fileForm, *louds);
    return louds;
}

void DicdataStore::appendEntries(const std::string& fileName, const std::optional<fs::path>& userFile,
                                 const std::vector<std::int64_t>& localIndices, std::vector<DicdataElement>& result) {
    auto append = [&](std::vector<DicdataElement> words) {
        result.insert(result.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
    };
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
    std::map<std::int64_t, std::vector<std::int64_t>> blocks;
    for (std::int64_t index : indices)
        if (index >= 0) blocks[index >> DictionaryBuilder::shardShift].push_back(index & DictionaryBuilder::localMask);
    return blocks;
}

const LOUDS::EntryTable* DicdataStore::systemEntryTable(const std::string& fileName) {
    if (const auto it = loudstxts_.find(fileName); it != loudstxts_.end()) return &it->second->table;
    // The path is made only when the file is first read.
    auto [it, inserted] = mappedEntryFiles_.try_emplace(fileName);
    if (inserted) it->second = mapEntryFile(dictionaryURL_ / "louds" / (fileName + ".loudstxt3"));
    return it->second ? &it->second->table : nullptr;
}

void DicdataStore::systemWordViews(const std::string& identifier, std::span<const std::int64_t> indices,
                                   std::vector<LOUDS::WordView>& out, std::deque<DicdataElement>& repaired) {
    const std::string fileForm = escapedIdentifier(identifier);
    for (const auto& [block, local] : entryBlocks(indices)) {
        const auto* table = systemEntryTable(fileForm + std::to_string(block));
        if (!table || !table->valid()) continue;
        for (const auto index : local) {
            if (LOUDS::entryWordViews(*table, index, out)) continue;
            for (auto& word : LOUDS::parseEntries(*table, std::array{index})) {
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
            const std::string name = identifier + std::to_string(block);
            appendEntries(name, folder / (name + ".loudstxt3"), local, result);
        }
        for (auto& e : result) e.metadata = flag;
    };
    if ((identifier == "user" || identifier == "user_shortcuts") && state.userDictionaryURL) {
        fromFolder(*state.userDictionaryURL, DicdataElementMetadata::isFromUserDictionary);
    } else if (identifier == "memory" && state.learningMemoryManager.config().memoryURL) {
        fromFolder(*state.learningMemoryManager.config().memoryURL, DicdataElementMetadata::isLearned);
    }
    const std::string fileForm = escapedIdentifier(identifier);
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
    if (const auto node = louds->searchNodeIndex(chars)) return {*node};
    return {};
}

// MARK: - Fallback tables

namespace {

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
        for (std::size_t i = 0; i < fullCharacters.size() && i < halfCharacters.size(); ++i) {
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
    U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()), first);
    return u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<std::int64_t> decimalInteger(const std::string& s) {
    std::string_view digits(s);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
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
                auto& list = map[member];
                for (const auto& other : group)
                    if (std::find(list.begin(), list.end(), other) == list.end()) list.push_back(other);
            }
        }
        return map;
    }();
    return table;
}

std::vector<DicdataElement> DicdataStore::spanFallbackWords(const std::string& s, std::int64_t start, std::int64_t end,
                                                            const CharacterList& text, KeyboardLanguage language) {
    std::vector<DicdataElement> words = numberDicdata(s);
    auto add = [&words](std::string word, const std::string& ruby, std::int64_t cid, std::int64_t mid, float value) {
        words.emplace_back(std::move(word), ruby, cid, cid, mid, value);
    };

    const bool numberBefore = start > 0 && start - 1 < static_cast<std::int64_t>(text.size()) &&
                              isNumeric(text[static_cast<std::size_t>(start - 1)]);
    const bool numberAfter = end < static_cast<std::int64_t>(text.size()) && isNumeric(text[static_cast<std::size_t>(end)]);
    if (!numberBefore && !numberAfter) {
        if (const auto n = decimalInteger(s)) {
            add(s, s, 1295, 361, -14);
            constexpr std::int64_t limit = 1'000'000'000'000;
            if (*n >= -limit && *n <= limit)
                if (auto spelled = spellOut(*n)) add(*spelled, s, 1295, 361, -16);
        }
    }
    if (language == KeyboardLanguage::en_US && onlyRomanAlphabet(s)) add(s, s, 1288, 40, -14);

    if (isSingleCharacter(s)) {
        const std::string hiragana = toHiragana(s);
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
        float v = -34;
        const auto& toFull = halfwidthToFullwidthSymbols();
        for (const auto& member : it->second) {
            if (member == s) continue;
            add(member, s, 5, 501, v);
            v -= 5;
            if (characterCount(member) != 1) continue;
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

std::string keyOf(std::span<const Character> characters) {
    std::string key;
    for (const auto& c : characters) key += c.normalized();
    return key;
}

bool isLess(float a, float b) { return a < b || std::isnan(a) || std::isnan(b); }

}  // namespace

std::vector<LatticeNodeRef> DicdataStore::lookupDicdata(const ComposingText& composingText,
                                                        const std::optional<SpanWindow>& inputRange,
                                                        const std::optional<SpanWindow>& surfaceRange,
                                                        bool needTypoCorrection, DicdataStoreState& state) {
    // A. Windows.
    std::optional<Window> inputWindow, surfaceWindow;
    // A build looks up every position of one text: its katakana characters are made once.
    if (katakanaTarget_.source != composingText.convertTarget || !katakanaTarget_.made) {
        katakanaTarget_.source = composingText.convertTarget;
        katakanaTarget_.characters = characters(toKatakana(composingText.convertTarget));
        katakanaTarget_.made = true;
    }
    const CharacterList& text = katakanaTarget_.characters;
    if (inputRange) {
        inputWindow = makeWindow(*inputRange, static_cast<std::int64_t>(composingText.input.size()));
        if (!inputWindow) return {};
    }
    if (surfaceRange) {
        surfaceWindow = makeWindow(*surfaceRange, static_cast<std::int64_t>(text.size()));
        if (!surfaceWindow) return {};
    }
    if (!inputWindow && !surfaceWindow) return {};
    const bool atStart = (inputWindow && inputWindow->start == 0) || (surfaceWindow && surfaceWindow->start == 0);
    const LearningManager& learning = state.learningMemoryManager;
    const LearningType learningType = learning.config().learningType;
    const bool memoryInUse = !learning.memoryCollapsed() && learningType != LearningType::nothing;

    std::optional<TypoCorrectionGenerator> generator;
    if (inputWindow) {
        const TypoCorrectionGenerator::Table* table =
            needTypoCorrection ? &state.typoCorrectionTable
                               : (state.additionalTypoCorrectionTable ? &*state.additionalTypoCorrectionTable : nullptr);
        const auto inputCount = static_cast<std::int64_t>(composingText.input.size());
        const std::int64_t upper = std::min(inputWindow->upper, inputCount);
        if (table != nullptr && inputWindow->start < upper)
            generator.emplace(composingText.input,
                              TypoCorrectionGenerator::ProcessRange{
                                  static_cast<int>(inputWindow->start),
                                  {static_cast<int>(inputWindow->lower), static_cast<int>(upper)}},
                              *table);
    }

    // B to C. Readings, each walked through every trie once.
    std::vector<std::string> identifiers;
    std::map<std::string, std::optional<LOUDS::MovingTowardPrefixSearchHelper>> helpers;
    std::vector<std::string> helperOrder;
    std::map<std::size_t, std::vector<DicdataElement>> directWords;
    std::unordered_set<std::string> seenReadings, keptReadings;
    std::vector<SpanReading> kept;
    std::int64_t surfaceUpper = surfaceWindow ? surfaceWindow->upper : 0;
    std::int64_t surfaceEnd = surfaceWindow ? surfaceWindow->lower : 0;

    auto nextReading = [&]() -> std::optional<SpanReading> {
        if (surfaceWindow) {
            if (surfaceEnd < surfaceUpper && surfaceEnd < static_cast<std::int64_t>(text.size())) {
                const auto begin = text.begin() + surfaceWindow->start;
                SpanReading r{CharacterList(begin, text.begin() + surfaceEnd + 1), {}, LatticeIndex::surface(surfaceEnd), 0};
                ++surfaceEnd;
                return r;
            }
        }
        if (generator) {
            if (auto next = generator->next()) return SpanReading{std::move(next->reading), {}, next->endIndex, next->penalty};
            generator.reset();
        }
        return std::nullopt;
    };

    while (true) {
        auto reading = nextReading();
        if (!reading) break;
        if (reading->characters.empty()) continue;
        reading->key = keyOf(reading->characters);
        const auto& chars = reading->characters;
        const auto n = static_cast<std::int64_t>(chars.size());

        std::vector<std::uint8_t> ids;
        ids.reserve(chars.size());
        for (const auto& c : chars) ids.push_back(characterID(c));

        const std::string first(chars[0].normalized());
        std::vector<std::string> names{first, "user"};
        if (memoryInUse) names.emplace_back("memory");
        bool fresh = false;
        std::int64_t reach = 0;
        for (const auto& name : names) {
            auto [it, inserted] = helpers.try_emplace(name);
            if (inserted) {
                if (auto louds = loadLOUDS(name, state)) it->second.emplace(std::move(*louds));
                helperOrder.push_back(name);
            }
            if (!it->second) continue;
            const auto moved = it->second->update(ids);
            fresh = fresh || moved.found;
            reach = std::max(reach, moved.depth);
        }

        const bool firstTime = seenReadings.insert(reading->key).second;
        bool found = fresh;
        if (learningType != LearningType::nothing) {
            auto [byDepth, node] = learning.temporaryMemory().throughMatch(ids, 0, INT_MAX);
            if (!byDepth.empty()) {
                found = true;
                reach = std::max<std::int64_t>(reach, byDepth.rbegin()->first);
            }
            if (firstTime)
                for (auto& [depth, words] : byDepth) {
                    auto& group = directWords[static_cast<std::size_t>(depth) + 1];
                    group.insert(group.end(), words.begin(), words.end());
                }
        }

        bool keepWhatever = false;
        if (!state.dynamicUserDictionary.empty()) {
            const std::string k = joined(chars);
            std::vector<DicdataElement> exact;
            bool longer = false;
            for (const auto& w : state.dynamicUserDictionary) {
                if (w.ruby == k) exact.push_back(w);
                else if (w.ruby.size() > k.size() && w.ruby.starts_with(k)) longer = true;
            }
            found = found || !exact.empty();
            if (firstTime) {
                auto& group = directWords[chars.size()];
                group.insert(group.end(), exact.begin(), exact.end());
            }
            if (longer) {
                reach = n - 1;
                keepWhatever = true;
            }
        }

        if (!keepWhatever && reach < n - 1) {
            // Nothing continues past the first character no list matched.
            const std::span<const Character> prefix(chars.data(), static_cast<std::size_t>(reach + 2));
            if (generator)
                std::erase_if(generator->stack, [&prefix](const TypoCorrectionGenerator::State& s) {
                    return TypoCorrectionGenerator::stableTextHasPrefix(s.convertTargetElements, prefix);
                });
            if (surfaceWindow) {
                const auto start = static_cast<std::size_t>(surfaceWindow->start);
                if (start + prefix.size() <= text.size() &&
                    std::equal(prefix.begin(), prefix.end(), text.begin() + static_cast<std::ptrdiff_t>(start)))
                    surfaceUpper = std::min<std::int64_t>(surfaceUpper, surfaceWindow->start + static_cast<std::int64_t>(prefix.size()));
            }
        }

        if (found || keepWhatever || keptReadings.contains(reading->key)) {
            keptReadings.insert(reading->key);
            kept.push_back(std::move(*reading));
        }
    }

    // D. Key map, node lists, direct words.
    std::size_t shortest = 0;
    for (const auto& r : kept) shortest = shortest == 0 ? r.characters.size() : std::min(shortest, r.characters.size());
    std::unordered_map<std::string, std::vector<std::pair<LatticeIndex, float>>> keys;
    for (const auto& r : kept) {
        auto [it, inserted] = keys.try_emplace(r.key);
        if (inserted) {
            it->second.push_back({r.index, r.penalty});
            continue;
        }
        auto& [x0, p0] = it->second.front();
        if (isLess(r.penalty, p0) || (r.penalty == p0 && x0.isInput() && r.index.isSurface())) {
            x0 = r.index;
            p0 = r.penalty;
        }
    }
    for (const auto& r : kept) {
        if (r.penalty == 0 || !r.index.isInput()) continue;
        auto& list = keys[r.key];
        const auto same = std::find_if(list.begin(), list.end(), [&r](const auto& e) { return e.first == r.index; });
        if (same != list.end()) {
            same->second = std::min(same->second, r.penalty);
        } else {
            list.push_back({r.index, r.penalty});
        }
    }

    std::vector<LatticeNodeRef> nodes;
    const auto bos = atStart ? std::vector<RegisteredNodeRef>{RegisteredNode::beginningOfSentence()}
                             : std::vector<RegisteredNodeRef>{};
    const auto& weights = typoPenaltyWeights();
    // The word is moved into its last node: most words end in one place only.
    auto addNodes = [&](DicdataElement&& w) {
        const auto found = keys.find(w.ruby);
        if (found == keys.end()) return;
        const auto& ends = found->second;
        float length = -1;  // counted for typo penalties only
        for (std::size_t e = 0; e < ends.size(); ++e) {
            const auto& [x, penalty] = ends[e];
            DicdataElement word = e + 1 == ends.size() ? std::move(w) : w;
            if (penalty != 0) {
                if (length < 0) length = static_cast<float>(characterCount(word.ruby));
                const float weight =
                    word.lcid >= 0 && word.lcid < classTableCount ? weights[static_cast<std::size_t>(word.lcid)] : 1.0f;
                const float delta = penalty * (-1.0f / std::max(length, 1.0f)) * weight;
                const float d = std::min(word.baseValue + word.adjust, 0.0f) + delta - threshold;
                if (d < 0 || (length > 0 && d < 2.0f / length)) continue;
                word.adjust += delta;
            }
            const LatticeRange range = x.isSurface() ? LatticeRange::surface(surfaceWindow->start, x.value + 1)
                                                     : LatticeRange::input(inputWindow->start, x.value + 1);
            const float value = word.value();
            nodes.push_back(std::make_shared<LatticeNode>(std::move(word), bos, std::vector<float>{value}, range));
        }
    };
    // E. Direct words first, then the entries of every trie's nodes.
    for (auto& [length, words] : directWords)
        if (length >= shortest)
            for (auto& w : words) addNodes(std::move(w));
    if (!kept.empty()) {
        const std::int64_t minimumDepth = static_cast<std::int64_t>(shortest) - 1;
        for (const auto& name : helperOrder) {
            const auto& helper = helpers[name];
            if (!helper) continue;
            const auto indices = helper->nodeIndices(minimumDepth, INT64_MAX);
            if (indices.empty()) continue;
            for (auto& w : getDicdataFromLoudstxt3(name, indices, state)) addNodes(std::move(w));
        }
    }

    // F. Words made on the spot for the surface spans.
    if (surfaceWindow) {
        const std::int64_t last = std::min(surfaceWindow->upper, static_cast<std::int64_t>(text.size()));
        for (std::int64_t e = surfaceWindow->lower; e < last; ++e) {
            const std::string s = joined(std::span<const Character>(text).subspan(
                static_cast<std::size_t>(surfaceWindow->start), static_cast<std::size_t>(e - surfaceWindow->start + 1)));
            for (auto& w : spanFallbackWords(s, surfaceWindow->start, e + 1, text, state.keyboardLanguage)) {
                const float value = w.value();
                nodes.push_back(std::make_shared<LatticeNode>(std::move(w), bos, std::vector<float>{value},
                                                              LatticeRange::surface(surfaceWindow->start, e + 1)));
            }
        }
    }
    return nodes;
}

}  // namespace kanakanji
