/*
 * Turns a katakana reading of a spoken number into two dictionary words, one spelled in kanji and
 * one in digits. The reading is first cut into tokens, and a place that fits no token ends the
 * list with エラー, which makes the whole reading yield nothing. The kanji spelling joins the signs
 * of the tokens in order. The digit spelling copies the digits when there are no units, and
 * otherwise goes through four-digit groups whose number is fixed by the first large unit. Both
 * words share reading and class and differ in text and value.
 */
#include "kanakanji/dictionary/japanese_number.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kanakanji/composing/character.h"

namespace kanakanji {
namespace japanese_number {

using enum JapaneseNumber;

namespace {

// The next three scalars of UTF-8 text (0 past its end), decoded as the
// tokens move on: most readings fail within their first few scalars.
class ScalarWindow {
public:
    // A text of fewer than three scalars leaves count_ lower, and operator[] answers 0 for the
    // rest, so the tokenizer can look at s[2] without checking a length.
    explicit ScalarWindow(std::string_view utf8) : utf8_(utf8) {
        while (count_ < ahead_.size() && decodeInto(ahead_[count_])) ++count_;
    }
    bool atEnd() const { return count_ == 0; }
    char32_t operator[](std::size_t k) const { return k < count_ ? ahead_[k] : 0; }
    void advance(std::size_t n) {
        for (; n > 0 && count_ > 0; --n) {
            // Moves the waiting scalars down one place and refills the freed slot. count_ has to
            // drop first, as ahead_[count_] is then that slot; once the text is used up nothing
            // refills it and the window shrinks to empty.
            std::copy(ahead_.begin() + 1, ahead_.begin() + static_cast<std::ptrdiff_t>(count_), ahead_.begin());
            --count_;
            if (decodeInto(ahead_[count_])) ++count_;
        }
    }

private:
    bool decodeInto(char32_t& scalar) {
        const auto length = static_cast<std::int32_t>(utf8_.size());
        if (offset_ >= length) return false;
        UChar32 c;
        // The macro itself moves offset_ past the scalar. Malformed bytes come out as U+FFFD,
        // which matches no case in tokenize and so ends in エラー.
        U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(utf8_.data()), offset_, length, c);
        scalar = static_cast<char32_t>(c);
        return true;
    }
    std::string_view utf8_;
    std::int32_t offset_ = 0;
    std::array<char32_t, 3> ahead_{};
    std::size_t count_ = 0;
};

}  // namespace

std::vector<JapaneseNumber> tokenize(std::string_view reading) {
    ScalarWindow s(reading);
    std::vector<JapaneseNumber> tokens;
    tokens.reserve(4);
    while (true) {
        if (s.atEnd()) {
            tokens.push_back(おわり);
            return tokens;
        }
        const char32_t lead = s[0];
        const char32_t next = s[1];
        // Returns true so that it can close an && chain: it runs, and consumes scalars, only after
        // the scalars before it have matched.
        auto take = [&](JapaneseNumber t, std::size_t length) {
            tokens.push_back(t);
            s.advance(length);
            return true;
        };
        bool ok = false;
        switch (lead) {
            // ッ is accepted where the sound is doubled before a unit: イッセン gives いち, せん.
            case U'イ': ok = (next == U'チ' || next == U'ッ') && take(いち, 2); break;
            case U'ニ': ok = take(に, 1); break;
            case U'サ': ok = next == U'ン' && take(さん, 2); break;
            case U'ヨ': ok = next == U'ン' && take(よん, 2); break;
            // シチ is tested first, so シ alone means four only when no チ follows it.
            case U'シ': ok = next == U'チ' ? take(なな, 2) : take(よん, 1); break;
            case U'ゴ': ok = take(ご, 1); break;
            case U'ロ': ok = (next == U'ク' || next == U'ッ') && take(ろく, 2); break;
            case U'ナ': ok = next == U'ナ' && take(なな, 2); break;
            case U'ハ': ok = (next == U'チ' || next == U'ッ') && take(はち, 2); break;
            case U'キ': ok = next == U'ュ' && s[2] == U'ウ' && take(きゅう, 3); break;
            case U'ク': ok = take(きゅう, 1); break;
            case U'レ': ok = next == U'イ' && take(れい, 2); break;
            case U'ゼ':
                // ゼン is the voiced form of セン, as in サンゼン, so it gives the same token.
                ok = next == U'ロ' ? take(れい, 2) : next == U'ン' && take(せん, 2);
                break;
            case U'マ':
                ok = next == U'ル' ? take(れい, 2) : next == U'ン' && take(まん, 2);
                break;
            case U'ジ':
                ok = next == U'ュ' && (s[2] == U'ウ' || s[2] == U'ッ') && take(じゅう, 3);
                break;
            case U'ヒ':
            case U'ビ':
            // All three voicings give one token: ヒャク, サンビャク and ロッピャク differ only in the first
            // sound of the unit.
            case U'ピ': ok = next == U'ャ' && s[2] == U'ク' && take(ひゃく, 3); break;
            case U'セ': ok = next == U'ン' && take(せん, 2); break;
            case U'オ': ok = next == U'ク' && take(おく, 2); break;
            case U'チ': ok = next == U'ョ' && s[2] == U'ウ' && take(ちょう, 3); break;
            default: break;
        }
        if (!ok) {
            tokens.push_back(エラー);
            return tokens;
        }
    }
}

namespace {
// Relies on the enum order: いち to れい must stay the first ten values.
bool isDigit(JapaneseNumber t) { return static_cast<int>(t) <= static_cast<int>(れい); }

Number digitValue(JapaneseNumber t) {
    // The digit tokens are one to nine, then zero.
    return t == れい ? Number::Zero : static_cast<Number>(static_cast<int>(t) + 1);
}
}  // namespace

// Collects digits and small units into a group and stores it when a large unit or おわり arrives.
// ニオクサンマンヨン: に おく comes first and makes three groups with {0,0,0,2} at place 0, さん まん puts
// {0,0,0,3} at place 1, and よん おわり puts {0,0,0,4} at place 2.
std::vector<NumberGroup> groups(const std::vector<JapaneseNumber>& tokens) {
    std::optional<Number> pending;
    Number thousands = Number::Zero, hundreds = Number::Zero, tens = Number::Zero;
    std::vector<NumberGroup> result;
    std::size_t groupCount = 0;
    bool first = true;
    for (JapaneseNumber t : tokens) {
        if (isDigit(t)) {
            // Two digits in a row have no meaning once units are used, so イチニジュウ is refused.
            if (pending) return {};
            pending = digitValue(t);
            continue;
        }
        switch (t) {
            // A small unit with no digit before it counts once: ジュウ is ten.
            case じゅう: tens = pending.value_or(Number::One); pending.reset(); continue;
            case ひゃく: hundreds = pending.value_or(Number::One); pending.reset(); continue;
            case せん: thousands = pending.value_or(Number::One); pending.reset(); continue;
            case まん:
            case おく:
            case ちょう:
            case おわり: break;
            default: return {};
        }
        // A digit still pending here had no small unit after it, so it is the ones place.
        const NumberGroup group{thousands, hundreds, tens, pending.value_or(Number::Zero)};
        pending.reset();
        std::size_t place;
        if (first) {
            // The first large unit is the highest one and decides how many groups there are. They
            // all start as zeros, so a group never spoken, as in イチオク, still fills its four
            // places.
            groupCount = t == まん ? 2 : t == おく ? 3 : t == ちょう ? 4 : 1;
            result.assign(groupCount, NumberGroup{Number::Zero, Number::Zero, Number::Zero, Number::Zero});
            place = 0;
            first = false;
        } else if (t == まん && groupCount >= 3) {
            // Places count back from the end, where the ones group is last and まん sits just before
            // it.
            place = groupCount - 2;
        } else if (t == おく && groupCount >= 4) {
            place = groupCount - 3;
        } else if (t == おわり && groupCount >= 2) {
            place = groupCount - 1;
        } else {
            // Reached when a higher unit follows a lower one, such as おく after a number that began
            // with まん.
            return {};
        }
        result[place] = group;
        thousands = hundreds = tens = Number::Zero;
    }
    return result;
}

std::string_view kanji(JapaneseNumber token) {
    // Indexed by the enum value, so the order must match JapaneseNumber, with empty text for おわり
    // and エラー.
    static constexpr std::string_view table[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九",
                                                 "〇", "十", "百", "千", "万", "億", "兆", "", ""};
    return table[static_cast<int>(token)];
}

}  // namespace japanese_number

std::vector<DicdataElement> numberDicdata(std::string_view reading) {
    using namespace japanese_number;
    const auto tokens = tokenize(reading);
    for (auto t : tokens)
        if (t == JapaneseNumber::エラー) return {};
    std::string kanjiText;
    for (auto t : tokens) kanjiText += kanji(t);

    auto digitChar = [](Number n) { return static_cast<char>('0' + static_cast<int>(n)); };
    std::string digits;
    bool allDigits = true, anyDigit = false;
    for (auto t : tokens) {
        const bool d = isDigit(t);
        anyDigit = anyDigit || d;
        if (!d && t != JapaneseNumber::おわり) allDigits = false;
    }
    if (allDigits) {
        for (auto t : tokens)
            if (isDigit(t)) digits += digitChar(digitValue(t));
    } else {
        // Units alone, such as セン or ヒャクマン, give no words.
        if (!anyDigit) return {};
        const auto numberGroups = groups(tokens);
        if (numberGroups.empty()) return {};
        const NumberGroup& head = numberGroups.front();
        std::size_t skip = 0;
        while (skip < 3 && head[skip] == Number::Zero) ++skip;
        if (head[skip] == Number::Zero) return {};
        // Only the first group drops its leading zeros; the later ones are written in full, so the
        // groups 2, 3 and 4 of ニオクサンマンヨン become 200030004.
        for (std::size_t k = skip; k < 4; ++k) digits += digitChar(head[k]);
        for (std::size_t g = 1; g < numberGroups.size(); ++g)
            for (Number n : numberGroups[g]) digits += digitChar(n);
    }
    // An empty reading ends here: its only token is おわり, which adds no digit.
    if (digits.empty()) return {};

    const std::string ruby(reading);
    // The kanji value rises with the length of the reading, the digit value falls with the number
    // of digits. イチ gets about −16.3 for 一 and −12 for 1, while ニオクサンマンヨン gets −14 for kanji and
    // about −15.6 for digits.
    const float kanjiValue = static_cast<float>(characterCount(reading)) / 3.0f - 17.0f;
    const float digitValueScore = 4.0f / static_cast<float>(digits.size()) - 16.0f;
    const auto numberClass = cid(CIDData::数);
    const auto numberMeaning = mid(MIDData::数);
    return {DicdataElement(kanjiText, ruby, numberClass, numberClass, numberMeaning, kanjiValue),
            DicdataElement(digits, ruby, numberClass, numberClass, numberMeaning, digitValueScore)};
}

}  // namespace kanakanji
