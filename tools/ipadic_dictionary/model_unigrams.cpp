#include "tools/ipadic_dictionary/model_unigrams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "kanakanji/composing/character_utils.h"
#include "kanakanji/dictionary/arpa.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "platform/text.h"
#include "tools/ipadic_dictionary/ipadic_dictionary.h"

namespace ipadic {
using kanakanji::DicdataElement;

namespace {

bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }
bool isKatakana(char32_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }

bool allHiragana(const std::string& text) {
    const auto s = platform::text::scalars(text);
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return isHiragana(c) || c == 0x30FC; });
}

std::string key(const std::string& ruby, const std::string& word) { return ruby + '\t' + word; }

// Content words (nouns, verbs, adjectives, adverbs): their homophones compete whatever their class.
bool standaloneNoun(std::int64_t lcid) {
    return kanakanji::DicdataStore::wordTypes()[static_cast<std::size_t>(lcid)] == 1;
}

// The model cuts verbs into stem and ending, so its words of one hiragana
// (わ, ろ) are particles, endings and the stems of kana verbs (い of いる):
// a noun or other word that does not conjugate spelled so (わ the noun) is
// not what the model counted.
bool kanaEndingOrParticle(const DicdataElement& w) {
    constexpr std::int64_t firstParticle = 147, lastAuxiliary = 554;
    const auto s = platform::text::scalars(w.word);
    return s.size() == 1 && isHiragana(s[0]) && (w.lcid < firstParticle || w.lcid > lastAuxiliary);
}

// Nouns that stand alone: サ変接続, ナイ形容詞語幹, 一般, 形容動詞語幹, 副詞可能.
bool commonNounClass(std::int64_t lcid) {
    return lcid == 1283 || lcid == 1284 || lcid == 1285 || lcid == 1287 || lcid == 1314;
}

}  // namespace

ModelUnigrams readArpaUnigrams(std::string_view arpa) {
    if (!kanakanji::arpa::hasSection(arpa, 1)) throw GenerationError("ARPA model: no 1-grams");
    ModelUnigrams unigrams;
    for (const auto& g : kanakanji::arpa::readSection(arpa, 1)) {
        const auto word = g.words[0];
        if (word == "<s>" || word == "</s>" || word == "<unk>") continue;
        const auto slash = word.find('/');
        if (slash == std::string_view::npos || slash == 0 || slash + 1 >= word.size()) continue;
        const std::string reading(word.substr(0, slash)), spelling(word.substr(slash + 1));
        auto [it, inserted] = unigrams.try_emplace(key(kanakanji::toKatakana(reading), spelling), g.probability);
        if (!inserted) it->second = std::max(it->second, g.probability);
    }
    return unigrams;
}

float modelProbability(const ModelUnigrams& unigrams, const DicdataElement& w, bool conjugated,
                       std::string_view baseForm) {
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    const auto exact = [&] {
        const auto it = unigrams.find(key(w.ruby, w.word));
        return it == unigrams.end() ? none : it->second;
    };
    if (const float p = exact(); !conjugated || !std::isnan(p)) return p;
    const auto text = platform::text::scalars(w.word);
    std::size_t stem = text.size();
    if (baseForm.empty()) {
        // The spelling without its trailing hiragana.
        while (stem > 0 && isHiragana(text[stem - 1])) --stem;
    } else {
        // What the form shares with its base form (書い and 書く: 書; 見せる: 見せ);
        // the base form itself without its last character.
        const auto base = platform::text::scalars(baseForm);
        stem = 0;
        while (stem < text.size() && stem < base.size() && text[stem] == base[stem]) ++stem;
        if (stem == text.size() && text.size() == base.size()) --stem;
    }
    if (stem == 0 || stem == text.size()) return none;
    std::string suffix, stemText;
    for (std::size_t i = 0; i < text.size(); ++i) (i < stem ? stemText : suffix) += platform::text::fromScalar(text[i]);
    // A kana stem (の of のむ, つ of つく) is also a particle or another word the
    // model counts together with it.
    if (!allHiragana(suffix) || allHiragana(stemText)) return none;
    const auto ending = kanakanji::toKatakana(suffix);
    if (w.ruby.size() <= ending.size() || !w.ruby.ends_with(ending)) return none;
    const auto it = unigrams.find(key(w.ruby.substr(0, w.ruby.size() - ending.size()), stemText));
    return it == unigrams.end() ? none : it->second;
}

std::vector<float> wordProbabilities(const std::vector<DicdataElement>& words, const std::vector<bool>& conjugated,
                                     const ModelUnigrams& unigrams, const WordCounts& counts,
                                     const std::vector<std::string>& baseForms) {
    double total = 0;
    for (const auto& [w, n] : counts) total += static_cast<double>(n);
    std::vector<float> p(words.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if ((i >= conjugated.size() || !conjugated[i]) && kanaEndingOrParticle(w)) continue;
        const bool inflected = i < conjugated.size() && conjugated[i];
        const auto counted = counts.find(WordCount{w.word, w.ruby, w.lcid, w.rcid});
        // A form written in kana is the model's only where the analysed text
        // shows it: the model's かっ and いっ are whatever their writers meant
        // (よかった's ending, 言った), not かつ's or いる's forms.
        const bool unclaimed = inflected && allHiragana(w.word) && counted == counts.end();
        const float model = unclaimed ? std::numeric_limits<float>::quiet_NaN()
                                      : modelProbability(unigrams, w, inflected,
                                                         i < baseForms.size() ? std::string_view(baseForms[i]) : std::string_view{});
        double mixed = std::isnan(model) ? 0.0 : (1 - countedShare) * std::pow(10.0, static_cast<double>(model));
        if (total > 0 && counted != counts.end()) mixed += countedShare * static_cast<double>(counted->second) / total;
        if (mixed > 0) p[i] = static_cast<float>(std::log10(mixed));
    }
    return p;
}

std::size_t priceModelWords(std::vector<DicdataElement>& words, const std::vector<bool>& conjugated,
                            const ModelUnigrams& unigrams, const WordCounts& counts,
                            const std::vector<std::string>& baseForms) {
    if (unigrams.empty()) return 0;
    const auto p = wordProbabilities(words, conjugated, unigrams, counts, baseForms);
    // What a probability is worth in each class: the median value of the
    // class's words of about that probability, where enough of them give one.
    // The model counts a spelling and reading whatever its class, so among
    // proper nouns, where mecab-ipadic files many common words again (中央
    // or 大和 as a place, a common word as a name) and prices them low, only
    // a spelling's best entry counts: those others would set what the
    // class's own words are worth (東京, 京都) far below them.
    auto bin = [](float q) { return static_cast<int>(std::floor(q * 4)); };
    std::unordered_map<std::string, std::size_t> bestEntry;  // reading + tab + spelling -> word
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::isnan(p[i])) continue;
        auto [it, inserted] = bestEntry.try_emplace(key(words[i].ruby, words[i].word), i);
        if (!inserted && words[i].baseValue > words[it->second].baseValue) it->second = i;
    }
    auto best = [&](std::size_t i) {
        constexpr std::int64_t firstProperNoun = 1288, lastProperNoun = 1294;
        return words[i].lcid < firstProperNoun || words[i].lcid > lastProperNoun ||
               bestEntry.at(key(words[i].ruby, words[i].word)) == i;
    };
    std::map<std::int64_t, std::map<int, std::vector<float>>> byClass;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!std::isnan(p[i]) && best(i)) byClass[words[i].lcid][bin(p[i])].push_back(words[i].baseValue);
    std::map<std::int64_t, std::map<int, float>> worth;
    for (auto& [cls, bins] : byClass)
        for (auto& [b, values] : bins) {
            if (values.size() < modelClassWords) continue;
            std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
            worth[cls][b] = values[values.size() / 2];
        }
    std::size_t priced = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::isnan(p[i])) continue;
        auto& w = words[i];
        // A word priced far from what its probability is worth in its class
        // comes within modelOutlierMargin of that: 日本 read ニホン (the analysed
        // newspapers read it ニッポン) rises, ナノ falls.
        if (const auto c = worth.find(w.lcid); c != worth.end()) {
            // The nearest bin of the class within modelBinReach bins.
            const int own = bin(p[i]);
            std::optional<float> median;
            for (int d = 0; d <= modelBinReach && !median; ++d)
                for (const int b : {own + d, own - d})
                    if (const auto it = c->second.find(b); it != c->second.end() && !median) median = it->second;
            if (median)
                w.baseValue = std::min(std::clamp(w.baseValue, *median - modelOutlierMargin, *median + modelOutlierMargin), 0.0f);
        }
        ++priced;
    }
    // The readings of one spelling and class: mecab-ipadic prices them by how
    // the analysed newspapers read the word (日本 ニッポン 3490, ニホン 11395),
    // the model by how people write them.
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, std::pair<float, float>> spellings;  // best value, most p
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::isnan(p[i])) continue;
        auto [it, inserted] = spellings.try_emplace({words[i].word, words[i].lcid, words[i].rcid}, words[i].baseValue, p[i]);
        if (!inserted) it->second = {std::max(it->second.first, words[i].baseValue), std::max(it->second.second, p[i])};
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::isnan(p[i])) continue;
        auto& w = words[i];
        const auto& [best, most] = spellings.at({w.word, w.lcid, w.rcid});
        w.baseValue = std::max(w.baseValue, std::min(best + modelWeight * (p[i] - most) * std::log(10.0f), 0.0f));
    }
    // Then the order of the spellings of each reading and class.
    struct Group {
        float best = -std::numeric_limits<float>::infinity();
        float most = -std::numeric_limits<float>::infinity();
    };
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, Group> groups;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        auto& g = groups[{w.ruby, w.lcid, w.rcid}];
        g.best = std::max(g.best, w.baseValue);
        if (!std::isnan(p[i])) g.most = std::max(g.most, p[i]);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::isnan(p[i])) continue;
        auto& w = words[i];
        const auto& g = groups[{w.ruby, w.lcid, w.rcid}];
        const float share = (p[i] - g.most) * std::log(10.0f);
        w.baseValue = std::max(w.baseValue, std::min(g.best + modelLead + modelWeight * share, 0.0f));
    }
    // Then across the common noun classes: the reading's most probable noun
    // leads its nouns (確率 before the サ変 noun 確立), which
    // mecab-ipadic prices by class as much as by word. A single character is
    // left out: the model counts it as the end of compounds too (教 of キリスト教).
    struct Lead {
        float best = -std::numeric_limits<float>::infinity();
        float most = -std::numeric_limits<float>::infinity();
        std::size_t word = 0;
    };
    std::unordered_map<std::string, Lead> leads;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (!commonNounClass(w.lcid) || w.lcid != w.rcid || platform::text::characterCount(w.word) < 2) continue;
        auto& l = leads[w.ruby];
        l.best = std::max(l.best, w.baseValue);
        if (!std::isnan(p[i]) && p[i] > l.most) {
            l.most = p[i];
            l.word = i;
        }
    }
    for (const auto& [ruby, l] : leads) {
        auto& w = words[l.word];
        if (!std::isfinite(l.most) || w.baseValue >= l.best) continue;  // it leads already
        w.baseValue = std::min(l.best + modelLead, 0.0f);
    }
    return priced;
}

std::size_t priceUnseenSpellings(std::vector<DicdataElement>& words, const std::vector<bool>& seen) {
    // The worst seen value of each reading and class, and of each reading among standalone nouns.
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, float> byClass;
    std::unordered_map<std::string, float> byNounReading;
    auto lower = [](auto& table, const auto& k, float v) {
        auto [it, inserted] = table.try_emplace(k, v);
        if (!inserted) it->second = std::min(it->second, v);
    };
    for (std::size_t i = 0; i < words.size() && i < seen.size(); ++i) {
        if (!seen[i]) continue;
        const auto& w = words[i];
        lower(byClass, std::tuple{w.ruby, w.lcid, w.rcid}, w.baseValue);
        if (standaloneNoun(w.lcid)) lower(byNounReading, w.ruby, w.baseValue);
    }
    std::size_t priced = 0;
    for (std::size_t i = 0; i < words.size() && i < seen.size(); ++i) {
        auto& w = words[i];
        // Kana as typed is never a rare spelling.
        if (seen[i] || allHiragana(w.word)) continue;
        float limit = std::numeric_limits<float>::infinity();
        if (const auto it = byClass.find({w.ruby, w.lcid, w.rcid}); it != byClass.end()) limit = it->second;
        if (standaloneNoun(w.lcid))
            if (const auto it = byNounReading.find(w.ruby); it != byNounReading.end()) limit = std::min(limit, it->second);
        if (!std::isfinite(limit) || w.baseValue <= limit - unseenStep) continue;
        w.baseValue = limit - unseenStep;
        ++priced;
    }
    return priced;
}

std::size_t addModelNouns(std::vector<DicdataElement>& words, const std::vector<bool>& conjugated,
                          const ModelUnigrams& unigrams, const std::unordered_set<std::string>& listed) {
    constexpr std::int64_t commonNoun = 1285;
    std::unordered_set<std::string> spelled, stems, formStarts;
    std::map<int, std::vector<float>> valuesByBin;  // probability bin -> values of common nouns the model has
    auto bin = [](float p) { return static_cast<int>(std::floor(p * 4)); };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        spelled.insert(key(w.ruby, w.word));
        if (i < conjugated.size() && conjugated[i]) {
            const auto text = platform::text::scalars(w.word);
            std::size_t stem = text.size();
            while (stem > 0 && isHiragana(text[stem - 1])) --stem;
            stems.insert(platform::text::prefix(w.word, stem));
            if (!listed.empty())
                for (std::size_t k = 2; k < text.size(); ++k) formStarts.insert(platform::text::prefix(w.word, k));
        }
        if (w.lcid == commonNoun && w.rcid == commonNoun)
            if (const auto it = unigrams.find(key(w.ruby, w.word)); it != unigrams.end())
                valuesByBin[bin(it->second)].push_back(w.baseValue);
    }
    std::map<int, float> median;
    for (auto& [b, values] : valuesByBin) {
        if (values.size() < 5) continue;
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        median[b] = values[values.size() / 2];
    }
    if (median.empty()) return 0;
    // The value of each reading's words by the model's probability, to keep an
    // added noun behind every spelling of its reading the model gives more.
    std::unordered_map<std::string, std::vector<std::pair<float, float>>> readingWords;  // ruby -> (p, value)
    for (std::size_t i = 0; i < words.size(); ++i) {
        const float q = modelProbability(unigrams, words[i], i < conjugated.size() && conjugated[i]);
        if (!std::isnan(q)) readingWords[words[i].ruby].emplace_back(q, words[i].baseValue);
    }
    std::vector<std::pair<std::string, float>> added;
    for (const auto& [k, p] : unigrams) {
        const bool isListed = listed.contains(k);
        if ((p < modelMinimumLog10 && !isListed) || spelled.contains(k)) continue;
        const auto tab = k.find('\t');
        const std::string ruby = k.substr(0, tab), word = k.substr(tab + 1);
        const auto text = platform::text::scalars(word);
        const auto reading = platform::text::scalars(ruby);
        if (text.size() < 2 || reading.size() < 2 || stems.contains(word)) continue;
        const bool kanji = std::any_of(text.begin(), text.end(), platform::text::isIdeographic);
        const bool hiragana = std::any_of(text.begin(), text.end(), isHiragana);
        if (!std::all_of(text.begin(), text.end(), [&](char32_t c) {
                return platform::text::isIdeographic(c) || isKatakana(c) || c == U'々' || (isListed && isHiragana(c));
            }))
            continue;
        if (hiragana && (!std::any_of(text.begin(), text.end(), [](char32_t c) {
                             return platform::text::isIdeographic(c) || isKatakana(c);
                         }) ||
                         formStarts.contains(word)))
            continue;
        if (!std::all_of(reading.begin(), reading.end(), isKatakana)) continue;
        // A katakana spelling is its reading; a kanji spelling has kanji.
        if (!kanji && kanakanji::toKatakana(word) != ruby) continue;
        // The nearest bin with enough nouns.
        auto it = median.lower_bound(bin(p));
        if (it == median.end()) it = std::prev(it);
        float value = it->second;
        if (const auto r = readingWords.find(ruby); r != readingWords.end())
            for (const auto& [q, v] : r->second)
                if (q >= p) value = std::min(value, v - unseenStep);
        added.emplace_back(k, value);
    }
    std::sort(added.begin(), added.end());
    for (const auto& [k, value] : added) {
        const auto tab = k.find('\t');
        words.emplace_back(k.substr(tab + 1), k.substr(0, tab), commonNoun, commonNoun,
                           kanakanji::mid(kanakanji::MIDData::一般), std::min(value, 0.0f));
    }
    return added.size();
}

std::size_t priceKatakanaNounsBehindTheModelsSpelling(std::vector<DicdataElement>& words,
                                                      const ModelUnigrams& unigrams) {
    constexpr std::int64_t firstNoun = 1283, lastNoun = 1314;
    auto noun = [](const DicdataElement& w) { return w.lcid >= firstNoun && w.lcid <= lastNoun; };
    auto katakana = [](const std::string& text) {
        const auto s = platform::text::scalars(text);
        return !s.empty() && std::all_of(s.begin(), s.end(), isKatakana);
    };
    auto probability = [&](const DicdataElement& w) {
        const auto it = unigrams.find(key(w.ruby, w.word));
        return it == unigrams.end() ? -std::numeric_limits<float>::infinity() : it->second;
    };
    // Each reading's nouns spelled in hiragana that the model has: (p, value).
    // Kanji homophones are other words (頁 beside ページ, 院 beside the イン of プラグイン).
    std::unordered_map<std::string, std::vector<std::pair<float, float>>> others;
    for (const auto& w : words)
        if (noun(w) && allHiragana(w.word))
            if (const float p = probability(w); std::isfinite(p)) others[w.ruby].emplace_back(p, w.baseValue);
    std::size_t priced = 0;
    for (auto& w : words) {
        if (!noun(w) || !katakana(w.word)) continue;
        const auto it = others.find(w.ruby);
        if (it == others.end()) continue;
        const float own = probability(w);
        float limit = std::numeric_limits<float>::infinity();
        for (const auto& [p, value] : it->second)
            if (p > own) limit = std::min(limit, value - katakanaModelStep);
        if (w.baseValue <= limit) continue;
        w.baseValue = limit;
        ++priced;
    }
    return priced;
}

std::size_t offerKanaInKanjiClasses(std::vector<DicdataElement>& words, const std::vector<bool>& conjugated,
                                    const ModelUnigrams& unigrams) {
    // Adverbs and the nouns that are not names, numbers or suffixes.
    auto contentClass = [](const DicdataElement& w) {
        const auto c = w.lcid;
        return w.lcid == w.rcid && (c == 1281 || c == 1282 || c == 1283 || c == 1284 || c == 1285 || c == 1287 ||
                                    (c >= 1310 && c <= 1314));
    };
    auto probability = [&](const DicdataElement& w) {
        const auto it = unigrams.find(key(w.ruby, w.word));
        return it == unigrams.end() ? -std::numeric_limits<float>::infinity() : it->second;
    };
    struct Reading {
        float kana = -std::numeric_limits<float>::infinity();   // the model's kana spelling
        float kanji = -std::numeric_limits<float>::infinity();  // its likeliest kanji spelling
        std::string kanaWord;
        std::map<std::int64_t, float> kanjiClasses;  // class -> best kanji value
        std::unordered_set<std::int64_t> kanaClasses;
    };
    std::unordered_map<std::string, Reading> readings;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if ((i < conjugated.size() && conjugated[i]) || !contentClass(w)) continue;
        auto& r = readings[w.ruby];
        if (allHiragana(w.word) && platform::text::characterCount(w.word) >= 2 && kanakanji::toKatakana(w.word) == w.ruby) {
            r.kanaWord = w.word;
            r.kana = std::max(r.kana, probability(w));
            r.kanaClasses.insert(w.lcid);
        } else if (const auto text = platform::text::scalars(w.word);
                   std::any_of(text.begin(), text.end(), platform::text::isIdeographic)) {
            r.kanji = std::max(r.kanji, probability(w));
            auto [it, inserted] = r.kanjiClasses.try_emplace(w.lcid, w.baseValue);
            if (!inserted) it->second = std::max(it->second, w.baseValue);
        }
    }
    std::vector<DicdataElement> added;
    for (const auto& [ruby, r] : readings) {
        if (r.kanaWord.empty() || !std::isfinite(r.kana) || r.kana <= r.kanji) continue;
        for (const auto& [cls, best] : r.kanjiClasses)
            if (!r.kanaClasses.contains(cls))
                added.emplace_back(r.kanaWord, ruby, cls, cls, kanakanji::mid(kanakanji::MIDData::一般),
                                   std::min(best + modelLead, 0.0f));
    }
    std::sort(added.begin(), added.end(), [](const DicdataElement& a, const DicdataElement& b) {
        return std::tie(a.ruby, a.lcid) < std::tie(b.ruby, b.lcid);
    });
    words.insert(words.end(), added.begin(), added.end());
    return added.size();
}

std::size_t priceOneKanjiProperNouns(std::vector<DicdataElement>& words) {
    constexpr std::int64_t firstProperNoun = 1288, lastProperNoun = 1294;
    std::size_t priced = 0;
    for (auto& w : words) {
        if (w.lcid < firstProperNoun || w.lcid > lastProperNoun) continue;
        const auto text = platform::text::scalars(w.word);
        if (text.size() != 1 || !platform::text::isIdeographic(text[0])) continue;
        w.baseValue -= oneKanjiProperNounPenalty;
        ++priced;
    }
    return priced;
}

}  // namespace ipadic
