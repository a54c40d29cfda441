// Candidates the lattice cannot make: kana and width variants of the input,
// spell-checker words and user shortcuts; and the suggestions after a commit.
#include <unicode/translit.h>

#include <mutex>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/character_utils.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

// Used as both the left and the right class of the words synthesized() makes.
constexpr std::int64_t 固有名詞 = 1288;
// The same meaning id that Candidate::lastMid has by default.
constexpr int 一般Meaning = 501;

// Full-width ↔ half-width forms through ICU; nothing when the transform fails.
std::optional<std::string> widthTransformed(std::string_view text, bool toHalfwidth) {
    // The lock covers both the lazy creation and the use of the two shared transliterators, so
    // concurrent callers take turns.
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> forward, backward;
    std::lock_guard lock(mutex);
    auto& transliterator = toHalfwidth ? forward : backward;
    // Only the direction asked for is created. A failed creation leaves the pointer empty, so the
    // next call tries again.
    if (!transliterator) {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(icu::Transliterator::createInstance(
            toHalfwidth ? "Fullwidth-Halfwidth" : "Halfwidth-Fullwidth", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transliterator.reset();
    }
    if (!transliterator) return std::nullopt;
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    transliterator->transliterate(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Wraps a text in a candidate with a single made-up word. `value` ranks the candidate and
// `baseValue` goes into the word; they may differ, as for the uppercase variant with -14.6 and
// -15.0. The count is in typed elements. The word copies the text before the candidate takes it
// over.
Candidate synthesized(std::string text, std::string ruby, float value, float baseValue, int inputCount,
                      bool isPrediction) {
    DicdataElement element(text, std::move(ruby), 固有名詞, 固有名詞, 一般Meaning, baseValue);
    return Candidate(std::move(text), value, ComposingCount::inputCount(inputCount), 一般Meaning, {std::move(element)},
                     {}, true, true, isPrediction);
}

// The empty text is refused explicitly, because all_of is true for an empty range.
bool isASCIILetters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

}  // namespace

std::u16string katakanaToHiraganaCodeUnits(std::string_view text) {
    auto units = platform::text::toUTF16(text);
    // The katakana ァ to ヶ lie exactly 0x60 above their hiragana: カ, 0x30AB, becomes か, 0x304B. The
    // long mark ー, 0x30FC, is outside the range and stays. Surrogates are outside it too, so going
    // unit by unit is enough.
    for (auto& u : units)
        if (u >= 0x30A1 && u <= 0x30F6) u = static_cast<char16_t>(u - 0x60);
    return units;
}

// Lowers the score for each character listed here. Since makeKanaVariants multiplies it by -14, a
// lower score ranks the katakana form higher: グラム gives 0.7 × 0.7 = 0.49 and so about -6.9. A text
// without such characters, or an empty one, keeps 1.
float katakanaScore(std::string_view text) {
    float score = 1.0f;
    for (const auto& c : platform::text::characters(text)) {
        if (c == "プ" || c == "ヴ" || c == "ペ" || c == "ィ" || c == "フ") score *= 0.5f;
        else if (c == "ュ" || c == "ピ" || c == "ポ") score *= 0.6f;
        else if (c == "パ" || c == "ォ" || c == "グ" || c == "ー" || c == "ム") score *= 0.7f;
    }
    return score;
}

std::vector<Candidate> KanaKanjiConverter::makeKanaVariants(const ComposingText& inputData,
                                                            const ConvertRequestOptions& options) const {
    const auto katakana = toKatakana(inputData.convertTarget);
    const auto hiragana = platform::text::fromUTF16(katakanaToHiraganaCodeUnits(katakana));
    // Each variant covers the whole input, counted in typed elements rather than kana.
    const int count = static_cast<int>(inputData.input.size());
    std::vector<Candidate> result;
    // Ranges from -14 for a plain word up towards 0. Even at -14 the katakana form stays ahead of
    // the hiragana form at -14.5.
    const float score = -14.0f * katakanaScore(katakana);
    result.push_back(synthesized(katakana, katakana, score, score, count, false));
    result.push_back(synthesized(hiragana, katakana, -14.5f, -14.5f, count, false));
    result.push_back(synthesized(platform::text::uppercased(katakana), katakana, -14.6f, -15.0f, count, false));
    if (options.fullWidthRomanCandidate)
        result.push_back(synthesized(widthTransformed(katakana, false).value_or(""), katakana, -14.7f, -15.0f, count, false));
    if (options.halfWidthKanaCandidate)
        result.push_back(synthesized(widthTransformed(katakana, true).value_or(""), katakana, -15.0f, -15.0f, count, false));
    return result;
}

// Offers the typed letters and the spell checker's completions of them. Languages other than en-US
// and el get nothing.
std::vector<Candidate> KanaKanjiConverter::foreignWordCandidates(const std::vector<ComposingText::InputElement>& input,
                                                                 std::string_view language, float baseValue) const {
    // Elements that are not characters add no letter here but still count in input.size() below.
    std::string letters;
    for (const auto& element : input)
        if (element.piece.isCharacter()) letters += element.piece.character().text();
    // English input has to be letters throughout, so a digit or sign ends the attempt; Greek input
    // goes to the checker without such a test.
    if (language == "en-US") {
        if (!isASCIILetters(letters)) return {};
    } else if (language != "el") {
        return {};
    }
    const auto completions = checker_.checker->completions(letters, language);
    // No completions means no candidates at all, not even the word as typed.
    if (!completions || completions->empty()) return {};
    const int count = static_cast<int>(input.size());
    std::vector<Candidate> result;
    result.push_back(synthesized(letters, letters, baseValue, baseValue, count, false));
    // Spreads the completions over a range of 10 however many there are. With base -10 and five
    // words the step is 2, giving -15, -17, -19, -21 and -23; the typed word stays 5 ahead of the
    // first.
    const float step = 10.0f / static_cast<float>(completions->size());
    float value = baseValue - 5.0f;
    for (const auto& word : *completions) {
        // A completion is marked as a prediction, yet its count covers only the elements typed.
        result.push_back(synthesized(word, word, value, value, count, true));
        value -= step;
    }
    return result;
}

std::vector<Candidate> KanaKanjiConverter::topLevelEnglishCandidates(const std::vector<ComposingText::InputElement>& input,
                                                                     const ConvertRequestOptions& options) const {
    if (!options.englishCandidateInRoman2KanaInput) return {};
    for (const auto& element : input) {
        if (!element.piece.isCharacter()) return {};
        const auto& text = element.piece.character().text();
        // One element that is not ASCII refuses the whole input. "\r\n" is named because it is a
        // single character of two bytes. Digits and signs pass here but are stopped by the letter
        // test in foreignWordCandidates.
        if (!(text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) && text != "\r\n") return {};
    }
    // The base of -10 puts the typed word above the hiragana variant and above a katakana one that
    // has no score reduction.
    return foreignWordCandidates(input, "en-US", -10);
}

// Looks up the entire target, in katakana, as an exact key of the user's shortcuts; a shortcut for
// just a part of it is not found.
std::vector<Candidate> KanaKanjiConverter::userShortcutCandidates(const std::string& convertTarget) {
    const auto katakana = toKatakana(convertTarget);
    if (katakana.empty()) return {};
    auto& store = *converter_.dicdataStore;
    std::vector<std::uint8_t> ids;
    for (const auto& c : characters(katakana)) ids.push_back(store.characterID(c));
    const auto nodes = store.perfectMatchNodeIndex("user_shortcuts", ids, *dicdataStoreState_);
    if (nodes.empty()) return {};
    // Counted in characters of the target itself and stored as a surface count, unlike the input
    // counts of the other variants here.
    const int length = static_cast<int>(kanakanji::characterCount(convertTarget));
    std::vector<Candidate> result;
    for (auto& entry : store.getDicdataFromLoudstxt3("user_shortcuts", nodes, *dicdataStoreState_)) {
        // Text, value and mid are read out first, because the entry is moved into the candidate
        // below.
        auto text = entry.word;
        const float value = entry.value();
        const int mid = static_cast<int>(entry.mid);
        // Inputable, but neither a learning target nor a prediction.
        result.push_back(Candidate(std::move(text), value, ComposingCount::surfaceCount(length), mid, {std::move(entry)},
                                   {}, true, false, false));
    }
    return result;
}

// Suggestions after a commit.

namespace {

// Drops empty texts and those in `seen`, and merges repeats: the higher value wins but takes the
// place of the first occurrence. A at 1, B at 2, A at 3 gives A at 3, B at 2. `seen` is only read,
// so the caller has to add what it accepts.
std::vector<PostCompositionPredictionCandidate> uniqueByText(const std::vector<PostCompositionPredictionCandidate>& list,
                                                             std::vector<std::string>& seen) {
    std::vector<PostCompositionPredictionCandidate> result;
    for (const auto& candidate : list) {
        if (candidate.text.empty() || std::find(seen.begin(), seen.end(), candidate.text) != seen.end()) continue;
        auto kept = std::find_if(result.begin(), result.end(), [&](const auto& c) { return c.text == candidate.text; });
        if (kept == result.end()) result.push_back(candidate);
        else if (candidate.value > kept->value) *kept = candidate;
    }
    return result;
}

std::vector<PostCompositionPredictionCandidate> topByValue(std::vector<PostCompositionPredictionCandidate> list,
                                                           std::size_t count) {
    // The stable sort leaves candidates of equal value in their incoming order, which then decides
    // who survives the cut.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
    if (list.size() > count) list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end());
    return list;
}

}  // namespace

// Gathers at most ten suggestions: up to three emoji, then completions of the committed candidate,
// then next words. Each group leaves out texts already taken by an earlier one.
std::vector<PostCompositionPredictionCandidate> KanaKanjiConverter::requestPostCompositionPredictionCandidates(
    const Candidate& leftSideCandidate, const ConvertRequestOptions& options) {
    constexpr std::size_t most = 10;
    std::vector<std::string> none;
    const auto next = uniqueByText(converter_.nextWordCandidates({leftSideCandidate}, 15), none);
    std::vector<PostCompositionPredictionCandidate> nextWords;
    int particles = 0;
    for (const auto& candidate : next) {
        const auto last = candidate.type.lastElement();
        const bool particle = candidate.type.kind == PostCompositionPredictionCandidate::PredictionType::Kind::additional &&
                              last && isJoshi(last->rcid);
        // Only the first three additional candidates ending in a particle by isJoshi are kept, in
        // list order; the counter moves only for particles.
        if (particle && particles++ >= 3) continue;
        nextWords.push_back(candidate);
    }
    const auto completions = converter_.completionCandidates(leftSideCandidate, 15, *dicdataStoreState_);

    std::vector<PostCompositionPredictionCandidate> emoji;
    for (const auto& word : leftSideCandidate.data) {
        // Words that take no part in the meaning calculation are not looked up for emoji.
        if (!DicdataStore::includeMMValueCalculation(word)) continue;
        for (const auto& item : options.textReplacer.getSearchResult(
                 word.word, {ConverterBehaviorSemantics::ReplacementTarget::emoji}, true)) {
            // Every emoji gets the same value, so for a repeated text uniqueByText keeps the
            // first.
            DicdataElement element(item.text, "エモジ", 5, 5, 501, -3.0f);
            emoji.emplace_back(item.text, -3.0f,
                               PostCompositionPredictionCandidate::PredictionType::additional({std::move(element)}));
        }
    }
    emoji = uniqueByText(emoji, none);

    // Takes the last three of the list, not the first: of five emoji, the third to the fifth.
    // Fewer than three are all taken.
    std::vector<PostCompositionPredictionCandidate> result(
        emoji.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, emoji.size())), emoji.end());
    std::vector<std::string> seen;
    for (const auto& c : result) seen.push_back(c.text);
    const int room = static_cast<int>(most - result.size());
    // Completions get half of the room, or more when there are too few next words to fill the
    // rest. With two emoji the room is 8: three next words give max(4, 5) = 5 completions, twenty
    // give 4.
    const int k = std::max(room / 2, room - static_cast<int>(nextWords.size()));
    for (auto& c : topByValue(uniqueByText(completions, seen), static_cast<std::size_t>(std::max(k, 0)))) {
        // Recorded so that the next words below do not repeat a completion.
        seen.push_back(c.text);
        result.push_back(std::move(c));
    }
    // Next words fill whatever is left, including places the completions could not use. Repeats
    // are removed only now, after k was set, so the result may hold fewer than ten.
    for (auto& c : topByValue(uniqueByText(nextWords, seen), most - result.size())) result.push_back(std::move(c));
    return result;
}

}  // namespace kanakanji
