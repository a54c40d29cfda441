#pragma once
// Word prices from a general-domain word model: the unigrams of an ARPA
// n-gram model over reading/spelling pairs (libkkc-data's `きょう/今日`,
// verbs as stem and ending, `か/買` `う/う`).

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"
#include "tools/ipadic_dictionary/ipadic_dictionary.h"

namespace ipadic {

// "KATAKANA READING<TAB>spelling" -> log10 probability.
using ModelUnigrams = std::unordered_map<std::string, float>;

// The 1-grams of an ARPA text (the rest of the file is not read). Sentence
// marks, malformed lines and words without a "reading/spelling" pair are
// skipped. Throws GenerationError when the text has no 1-gram section.
ModelUnigrams readArpaUnigrams(std::string_view arpa);

// The model's log10 probability of a dictionary word: its own reading and
// spelling, or for a conjugated form its stem (書か カカ through か/書, 高く
// タカク through たか/高). Given the form's base form, the stem is what the two
// share (見せる through みせ/見せ, not み/見), else the spelling without its
// trailing hiragana. A form written in kana has no stem of its own in the
// model (の of のむ is the particle's). NaN when the model has neither.
float modelProbability(const ModelUnigrams& unigrams, const kanakanji::DicdataElement& word, bool conjugated,
                       std::string_view baseForm = {});

// A word's probability: the model's mixed with the counted text's
// (countedShare of it; times over all counted words). A word of one hiragana
// that neither conjugates nor is a particle or auxiliary (わ the noun) takes
// nothing from the model, whose words of one hiragana are particles, endings
// and kana stems (い of いる); nor does a conjugated form written in kana that
// the counted text lacks (the model's かっ is not かつ's). NaN when neither has it.
inline constexpr double countedShare = 0.5;
std::vector<float> wordProbabilities(const std::vector<kanakanji::DicdataElement>& words,
                                     const std::vector<bool>& conjugated, const ModelUnigrams& unigrams,
                                     const WordCounts& counts, const std::vector<std::string>& baseForms = {});

// Words priced by that probability. First each comes within
// modelOutlierMargin of what its probability is worth in its class (the
// median value of the class's words of about that probability, over at least
// modelClassWords of them; among proper nouns, each the best entry of its
// spelling and reading). Then the readings of one spelling and class come
// within modelWeight * ln(their probability / the most probable's) of the
// best of them. Then, among the spellings of one reading and class,
// the most probable rises to modelLead above the best value, the others to
// below that by modelWeight * ln(their probability / the best's); in this
// step a word only rises. Last, the most probable noun of two or more
// characters among a reading's nouns of the common classes (サ変接続,
// ナイ形容詞語幹, 一般, 形容動詞語幹, 副詞可能) rises to modelLead above the
// best of them. Gives the words priced.
inline constexpr float modelWeight = 1.0f;
inline constexpr float modelLead = 0.1f;
inline constexpr float modelOutlierMargin = 2.0f;
inline constexpr std::size_t modelClassWords = 5;
inline constexpr int modelBinReach = 4;  // bins of a quarter of a power of ten
std::size_t priceModelWords(std::vector<kanakanji::DicdataElement>& words, const std::vector<bool>& conjugated,
                            const ModelUnigrams& unigrams, const WordCounts& counts = {},
                            const std::vector<std::string>& baseForms = {});

// A spelling that neither the model nor the counted text has seen stays
// unseenStep behind every seen spelling of its reading and class, and, for a
// content word, behind every seen content word of its reading (易 behind 駅,
// 藍 behind 間): a rare word does not win by being rare. `seen[i]` says word i was seen.
inline constexpr float unseenStep = 0.5f;
std::size_t priceUnseenSpellings(std::vector<kanakanji::DicdataElement>& words, const std::vector<bool>& seen);

// The model's nouns the dictionary lacks (kanji or katakana spellings of at
// least two characters, seen at least modelMinimumLog10 often, that are no
// stem of a dictionary verb or adjective) become common nouns valued as the
// dictionary's common nouns of about the same probability (their median),
// and unseenStep behind each word of their reading the model gives more.
// A word `listed` under its reading by another dictionary ("KATAKANA
// READING<TAB>spelling", skkdic's) is a word, not a piece the model cut or a
// name it met once: it joins at any probability, and it may hold hiragana
// beside its kanji or katakana (飲み会, いつ頃, 爪切り) unless it begins a
// conjugated form of the dictionary (甘やか of 甘やかす). Gives the words added.
inline constexpr float modelMinimumLog10 = -5.4f;
std::size_t addModelNouns(std::vector<kanakanji::DicdataElement>& words, const std::vector<bool>& conjugated,
                          const ModelUnigrams& unigrams, const std::unordered_set<std::string>& listed = {});

// A noun spelled in katakana stays katakanaModelStep behind each noun of its
// reading, of any noun class, that the model writes in hiragana more often
// (ハズ, a common noun, behind the dependent noun はず): typed kana stay the
// kana people write, and mecab-ipadic prices many katakana spellings low.
// Kanji homophones are other words and are left to the model's order within a
// class (ページ keeps its place before 頁). Gives the words priced.
inline constexpr float katakanaModelStep = 1.0f;
std::size_t priceKatakanaNounsBehindTheModelsSpelling(std::vector<kanakanji::DicdataElement>& words,
                                                      const ModelUnigrams& unigrams);

// A reading the model writes in kana more often than in any kanji (さすが
// before 流石, せっかく before 折角) keeps that kana where the dictionary
// has only the kanji: a content word of two or more hiragana (an adverb or
// noun of its reading) joins each adverb and noun class in which a kanji
// spelling of the reading stands without it, modelLead above the best
// kanji there (さすが+に, not 流石+に). The kanji stays the next candidate.
// Gives the words added.
std::size_t offerKanaInKanjiClasses(std::vector<kanakanji::DicdataElement>& words, const std::vector<bool>& conjugated,
                                    const ModelUnigrams& unigrams);

// A proper noun of one kanji (伊 and 加 for countries, 京 the family name) is
// a piece of news compounds (日伊, 訪加): typed text seldom holds it alone, and
// its short reading cuts common words apart (かわ as 加+羽, いい as 伊+伊). It
// falls oneKanjiProperNounPenalty behind, after the model has priced it.
inline constexpr float oneKanjiProperNounPenalty = 3.0f;
std::size_t priceOneKanjiProperNouns(std::vector<kanakanji::DicdataElement>& words);

}  // namespace ipadic
