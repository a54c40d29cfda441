/*
 * Defines the closed sets of choices that Preferences stores, each followed by a RAVO_ENUM_CASES
 * list that repeats its enumerators in declaration order. The two have to be edited together,
 * since the list does not follow from the enumeration. In the types that Preferences holds as
 * single values, the first enumerator is also the default there, so a zero-initialised value and a
 * default setting agree.
 */
#pragma once
// Enumerations of settings, shared by the preferences, the text analysis and the engines.

#include "core/coding.h"

namespace ravo {

enum class EnglishToggle { shiftTap, capsLock, none };
RAVO_ENUM_CASES(EnglishToggle, RAVO_ENUM_CASE(EnglishToggle, shiftTap), RAVO_ENUM_CASE(EnglishToggle, capsLock),
                RAVO_ENUM_CASE(EnglishToggle, none));

enum class CandidateLayout { vertical, horizontal };
RAVO_ENUM_CASES(CandidateLayout, RAVO_ENUM_CASE(CandidateLayout, vertical),
                RAVO_ENUM_CASE(CandidateLayout, horizontal));

enum class ChineseDictionary { wanxiang, rimeIce };
RAVO_ENUM_CASES(ChineseDictionary, RAVO_ENUM_CASE(ChineseDictionary, wanxiang),
                RAVO_ENUM_CASE(ChineseDictionary, rimeIce));

// Used twice in the preferences: as the general setting, and as an optional value in AppRule,
// where an absent value is distinct from simplified, the first enumerator.
enum class ChineseScript { simplified, traditional, traditionalTaiwan, traditionalHongKong, japanese };
RAVO_ENUM_CASES(ChineseScript, RAVO_ENUM_CASE(ChineseScript, simplified),
                RAVO_ENUM_CASE(ChineseScript, traditional), RAVO_ENUM_CASE(ChineseScript, traditionalTaiwan),
                RAVO_ENUM_CASE(ChineseScript, traditionalHongKong), RAVO_ENUM_CASE(ChineseScript, japanese));

// Traditional scripts quote with 「」 rather than “”.
constexpr bool usesCornerQuotes(ChineseScript s) {
    // The scripts are listed one by one, so simplified and japanese give false, and so does an
    // enumerator added later until it is named here.
    return s == ChineseScript::traditional || s == ChineseScript::traditionalTaiwan ||
           s == ChineseScript::traditionalHongKong;
}

enum class ChineseKeyboard { pinyin, zhuyin };
RAVO_ENUM_CASES(ChineseKeyboard, RAVO_ENUM_CASE(ChineseKeyboard, pinyin), RAVO_ENUM_CASE(ChineseKeyboard, zhuyin));

// Kept in its own preference field beside ChineseKeyboard, so a layout can be set while the
// keyboard is pinyin.
enum class ZhuyinLayout { standard, eten, ibm };
RAVO_ENUM_CASES(ZhuyinLayout, RAVO_ENUM_CASE(ZhuyinLayout, standard), RAVO_ENUM_CASE(ZhuyinLayout, eten),
                RAVO_ENUM_CASE(ZhuyinLayout, ibm));

// One scheme holds at a time, unlike the fuzzy pairs below, which can be combined.
enum class PinyinScheme { fullPinyin, xiaohe, ziranma, microsoft, sogou, ziguang, abc, pinyinPlusPlus };
RAVO_ENUM_CASES(PinyinScheme, RAVO_ENUM_CASE(PinyinScheme, fullPinyin), RAVO_ENUM_CASE(PinyinScheme, xiaohe),
                RAVO_ENUM_CASE(PinyinScheme, ziranma), RAVO_ENUM_CASE(PinyinScheme, microsoft),
                RAVO_ENUM_CASE(PinyinScheme, sogou), RAVO_ENUM_CASE(PinyinScheme, ziguang),
                RAVO_ENUM_CASE(PinyinScheme, abc), RAVO_ENUM_CASE(PinyinScheme, pinyinPlusPlus));

// Preferences keeps these in a std::set, so several can be on at once, a repeated one counts once,
// and iteration follows the declaration order here. Moving an enumerator changes that order.
enum class FuzzyPinyin { zZh, cCh, sSh, nL, fH, rL, rY, kG, enEng, inIng };
RAVO_ENUM_CASES(FuzzyPinyin, RAVO_ENUM_CASE(FuzzyPinyin, zZh), RAVO_ENUM_CASE(FuzzyPinyin, cCh),
                RAVO_ENUM_CASE(FuzzyPinyin, sSh), RAVO_ENUM_CASE(FuzzyPinyin, nL), RAVO_ENUM_CASE(FuzzyPinyin, fH),
                RAVO_ENUM_CASE(FuzzyPinyin, rL), RAVO_ENUM_CASE(FuzzyPinyin, rY), RAVO_ENUM_CASE(FuzzyPinyin, kG),
                RAVO_ENUM_CASE(FuzzyPinyin, enEng), RAVO_ENUM_CASE(FuzzyPinyin, inIng));

enum class PunctuationWidth { automatic, full, half };
RAVO_ENUM_CASES(PunctuationWidth, RAVO_ENUM_CASE(PunctuationWidth, automatic),
                RAVO_ENUM_CASE(PunctuationWidth, full), RAVO_ENUM_CASE(PunctuationWidth, half));

enum class JapanesePunctuationStyle { touten, commaPeriod, commaMaru, toutenPeriod };
RAVO_ENUM_CASES(JapanesePunctuationStyle, RAVO_ENUM_CASE(JapanesePunctuationStyle, touten),
                RAVO_ENUM_CASE(JapanesePunctuationStyle, commaPeriod),
                RAVO_ENUM_CASE(JapanesePunctuationStyle, commaMaru),
                RAVO_ENUM_CASE(JapanesePunctuationStyle, toutenPeriod));

}  // namespace ravo
