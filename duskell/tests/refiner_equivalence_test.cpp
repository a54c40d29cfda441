// The refiner and the re-ranking's sentence scores keep and share what they
// can; here they are held to the plain computation (every spelling, path cost
// and window worked out afresh, every text scored whole) on held-out readings,
// on the generated default dictionary and the Japanese character model.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <unordered_set>

#include "core/keyboard/width_conversion.h"
#include "duskell/clause_text.h"
#include "duskell/duskell_engine.h"
#include "duskell/homophone_refiner.h"
#include "duskell/sentence_scores.h"
#include "kanakanji/composing/character_utils.h"
#include "lm/blended_language_model.h"
#include "lm/character_language_model.h"
#include "lm/personal_ngrams.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"
#include "platform/text.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"

namespace ravo {
namespace {

namespace kk = kanakanji;
namespace text = platform::text;
using clause_text::characterCount;
using clause_text::joinedWords;

// The sum is capped at zero, so a large positive adjust cannot turn a word into a gain: base -5
// with adjust 2 gives -3, and with adjust 7 gives 0.
float clamped(const kk::DicdataElement& e) { return std::min(e.baseValue + e.adjust, 0.0f); }
// Both bounds belong to the range: 147 and 554 count, 146 and 555 do not. It is asked of left and
// right class ids alike.
bool functionClass(std::int64_t cid) { return cid >= 147 && cid <= 554; }

// The refiner as first written: nothing kept but the lookups themselves.
class PlainRefiner {
public:
    // The lookup converter is the refiner's own but reads the same dictionary store, so spelling
    // lookups do not disturb a composition held elsewhere while connection values come from one
    // source.
    PlainRefiner(std::shared_ptr<kk::DicdataStore> dictionary, kk::ConvertRequestOptions options)
        : dictionary_(dictionary), lookup_(dictionary), options_(std::move(options)) {}

    // Read by refine at the moment of use, so a test may change them between calls. The spelling
    // cache does not depend on them and stays valid.
    HomophoneRefiner::Guards guards;
    // Written forms, not readings. refine looks for them as substrings of the candidate's text and
    // leaves the words they touch alone.
    std::unordered_set<std::string> userWords;

    // Adds n word values and n + 1 connection values: left to first word, between neighbours, last
    // word to right. The list must not be empty, since front() and back() are read unchecked. Keep
    // the order of the additions: results are compared bit for bit, and float sums depend on it.
    float pathCost(const std::vector<kk::DicdataElement>& words, std::int64_t left, std::int64_t right) {
        float cost = dictionary_->getCCValue(left, words.front().lcid);
        for (std::size_t i = 0; i < words.size(); ++i) {
            cost += clamped(words[i]);
            if (i + 1 < words.size()) cost += dictionary_->getCCValue(words[i].rcid, words[i + 1].lcid);
        }
        return cost + dictionary_->getCCValue(words.back().rcid, right);
    }

    // Looks the reading up as a composition of its own and keeps the word lists that spell exactly
    // that reading. The reading must be written as the words' ruby is, because the joined ruby is
    // compared with it unchanged; the hiragana form serves as input alone.
    std::vector<std::vector<kk::DicdataElement>> spellings(const std::string& reading) {
        // A reading that gave no lists is kept too, as an empty result, and is not looked up
        // again.
        if (auto hit = looked_.find(reading); hit != looked_.end()) return hit->second;
        kk::ComposingText input;
        input.insertAtCursorPosition(WidthConversion::hiragana(reading), kk::InputStyle::direct());
        auto result = lookup_.requestCandidates(input, options_);
        // Ends this composition so that the next reading does not start from its lattice.
        lookup_.stopComposition();
        std::vector<std::vector<kk::DicdataElement>> found;
        std::set<std::string> keys;
        // Whole results come before first-clause ones. The order matters twice: the first of two
        // equal lists is the one kept, and refine lets the earlier list win a tie.
        auto all = result.mainResults;
        all.insert(all.end(), result.firstClauseResults.begin(), result.firstClauseResults.end());
        for (const auto& c : all) {
            std::string ruby, key;
            for (const auto& e : c.data) {
                ruby += e.ruby;
                // The key holds the words and class ids but no values. Lists with the same text
                // and different ids both stay, while a later list that differs in value alone is
                // dropped.
                key += e.word + "\t" + std::to_string(e.lcid) + "\t" + std::to_string(e.rcid) + "\n";
            }
            // Drops candidates that cover just part of the reading, as a first clause may, and
            // those whose text is not simply their words joined.
            if (c.data.empty() || ruby != reading || joinedWords(c.data) != c.text) continue;
            if (keys.insert(key).second) found.push_back(c.data);
        }
        return looked_[reading] = found;
    }

    // Cuts a word that enters as a function class and leaves as another class into a leading kana
    // piece and a rest that has spellings of its own, so that refine can re-spell the rest. The
    // returned flag is true when the rest was matched as a single word whose right class differs
    // from the whole word's.
    std::optional<std::pair<std::vector<kk::DicdataElement>, bool>> splitLeadingKana(const kk::DicdataElement& e) {
        if (!functionClass(e.lcid) || functionClass(e.rcid) || !e.metadata.isEmpty()) return std::nullopt;
        const int rubyLength = characterCount(e.ruby);
        if (rubyLength < 3) return std::nullopt;
        // Tries the longest kana piece first and leaves at least two characters of reading for the
        // rest: a reading of 3 tries 1, a reading of 4 tries 2 then 1, and a reading of 5 or more
        // starts at 3.
        for (int p = std::min(rubyLength, 5) - 2; p >= 1; --p) {
            // The written word must have something left after the kana piece, or there would be no
            // rest to spell.
            if (p >= characterCount(e.word)) continue;
            const std::string rubyPrefix = text::prefix(e.ruby, p);
            const std::string kana = WidthConversion::hiragana(rubyPrefix);
            if (text::prefix(e.word, p) != kana) continue;
            const std::string restWord = text::slice(e.word, p);
            const auto alternatives = spellings(text::slice(e.ruby, p));
            const std::vector<kk::DicdataElement>* chosen = nullptr;
            bool single = false;
            // A spelling that ends in the word's own right class is preferred, whatever its number
            // of words. The second loop takes effect when there is none, and then accepts one
            // single word with another right class.
            for (const auto& a : alternatives)
                if (!chosen && joinedWords(a) == restWord && a.back().rcid == e.rcid) chosen = &a;
            for (const auto& a : alternatives)
                if (!chosen && joinedWords(a) == restWord && a.size() == 1) chosen = &a, single = true;
            if (!chosen) continue;
            float rest = 0;
            for (const auto& w : *chosen) rest += clamped(w);
            // The kana piece takes what the rest leaves of the word's value, so the split keeps
            // the sum: a word at -12 whose rest is worth -8 gives the piece -4. Both its class ids
            // are the word's left id.
            std::vector<kk::DicdataElement> out{
                kk::DicdataElement(kana, rubyPrefix, e.lcid, e.lcid, e.mid, clamped(e) - rest, 0.0f)};
            out.insert(out.end(), chosen->begin(), chosen->end());
            return std::make_pair(out, single);
        }
        return std::nullopt;
    }

    // Walks the words from left to right and swaps each eligible one for the spelling that raises
    // path value plus model score the most. The choice is greedy: a swap stands, and the words
    // after it are judged with it as their left neighbour and context. A candidate whose words do
    // not join to its text is returned untouched, since word positions would not fit the text.
    kk::Candidate refine(const kk::Candidate& c, const std::string& x, const BlendedLanguageModel& m) {
        if (joinedWords(c.data) != c.text) return c;
        std::vector<kk::DicdataElement> o;
        std::vector<bool> flags;
        for (const auto& e : c.data) {
            if (auto split = splitLeadingKana(e)) {
                for (std::size_t i = 0; i < split->first.size(); ++i) {
                    o.push_back(split->first[i]);
                    // flags runs parallel to o, so the two must change together. It marks a rest
                    // that was matched with a different right class, never the kana piece before
                    // it.
                    flags.push_back(i > 0 && split->second);
                }
            } else {
                o.push_back(e);
                flags.push_back(false);
            }
        }
        // Half-open character ranges of the candidate's text that spell a user word. A
        // two-character user word starting at character 3 gives (3, 5). Every substring is tried,
        // so overlapping and repeated occurrences are all found.
        std::set<std::pair<int, int>> protectedSpans;
        const auto characters = text::characters(c.text);
        for (std::size_t d = 0; d < characters.size(); ++d)
            for (std::size_t e = d + 1; e <= characters.size(); ++e) {
                std::string piece;
                for (std::size_t k = d; k < e; ++k) piece += characters[k];
                if (userWords.contains(piece)) protectedSpans.emplace(d, e);
            }
        float r = c.value;
        if (!o.empty()) {
            // q is the model's score of the text plus the path value r. The two are updated
            // together, so q - r stays the text part of the sentence as it stands now.
            float q = m.logProbability(c.text, x) + r;
            // An empty context is replaced by eight marker characters, so the window before the
            // first word is filled in that case too.
            const std::string context = x.empty() ? std::string(8, '\x02') : x;
            const auto n = static_cast<std::size_t>(m.order() - 1);
            std::size_t l = 0;
            int s = 0;
            while (l < o.size()) {
                // Copied, not referenced: the swap below erases this element from o while e is
                // still needed.
                const kk::DicdataElement e = o[l];
                const int w = characterCount(e.word);
                std::size_t next = l + 1;
                bool intersects = false;
                // Touching ends do not count as overlap: a word over characters 2 to 4 is free of
                // a span that starts at 4, but not of one that starts at 3.
                for (const auto& [from, to] : protectedSpans) intersects = intersects || (from < s + w && s < to);
                const int rubyLength = characterCount(e.ruby);
                if (rubyLength >= 2 && rubyLength <= 6 && e.metadata.isEmpty() && !functionClass(e.lcid) && !intersects) {
                    // The neighbours' class ids come from o, so a swap made just before is seen
                    // here. At the ends of the sentence 0 and 1316 take their place.
                    const std::int64_t left = l == 0 ? 0 : o[l - 1].rcid;
                    const std::int64_t right = l + 1 == o.size() ? 1316 : o[l + 1].lcid;
                    const float base = pathCost({e}, left, right);
                    // The model looks back order - 1 characters, so a new spelling can alter the
                    // scores of its own characters and of that many after it. Scoring the word
                    // with these two windows is therefore enough to find the change for the whole
                    // sentence.
                    const std::string before = text::suffix(context + joinedWords(o, 0, l), n);
                    const std::string after = text::prefix(joinedWords(o, l + 1), n);
                    const float local = m.logProbability(e.word + after, before);
                    auto alternatives = spellings(e.ruby);
                    // A flagged rest may also go back to plain kana, with the word's own class ids
                    // and value, even if the lookup does not list that spelling.
                    if (flags[l])
                        alternatives.push_back({kk::DicdataElement(WidthConversion::hiragana(e.ruby), e.ruby, e.lcid,
                                                                   e.rcid, e.mid, clamped(e), 0.0f)});
                    const std::vector<kk::DicdataElement>* best = nullptr;
                    float bestTotal = q, bestValue = r;
                    for (const auto& a : alternatives) {
                        if (joinedWords(a) == e.word) continue;
                        // The split already accepted a change of right class for this word, so a
                        // replacement has to keep both outer ids as they are.
                        if (flags[l] && (a.front().lcid != e.lcid || a.back().rcid != e.rcid)) continue;
                        float own = 0;
                        for (const auto& k : a) own += clamped(k);
                        // Compares the words' own values without connections. With a gap of 3, a
                        // word at -8 rules out spellings below -11, however well they would fit
                        // the context.
                        if (own < clamped(e) - guards.rareGap) continue;
                        // Takes the old word's stretch out of the path value and puts the new one
                        // in. A negative adjust of the old word is charged to the replacement as
                        // well. With r = -40, base = -12, a new stretch of -10 and adjust -1 this
                        // gives -10 - 28 - 1 = -39.
                        const float value = pathCost(a, left, right) + (r - base) + std::min(e.adjust, 0.0f);
                        // The text part changes by the difference of the two window scores. With q
                        // = -70, r = -40, value = -39, local = -9 and a new window score of -7 the
                        // total is -30 - 39 + 9 - 7 = -67.
                        const float total = (q - r) + value - local + m.logProbability(joinedWords(a) + after, before);
                        // The margin is measured from the unswapped sentence, not from the best so
                        // far: -67 against q = -70 passes a margin of 2 and fails one of 3. The
                        // comparison is strict, so the first of equal totals stays.
                        if (total > bestTotal && total > q + guards.margin) best = &a, bestTotal = total, bestValue = value;
                    }
                    if (best) {
                        const auto chosen = *best;
                        o.erase(o.begin() + static_cast<std::ptrdiff_t>(l));
                        o.insert(o.begin() + static_cast<std::ptrdiff_t>(l), chosen.begin(), chosen.end());
                        flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(l));
                        // The new words get one flag each, all false, which keeps flags as long as
                        // o.
                        flags.insert(flags.begin() + static_cast<std::ptrdiff_t>(l), chosen.size(), false);
                        r = bestValue;
                        q = bestTotal;
                        // Steps past all the inserted words, so a replacement is not re-spelled in
                        // turn.
                        next = l + chosen.size();
                    }
                }
                // Advances by the old word's width even after a swap, because the protected spans
                // are positions in the original text and the replacement may be longer or shorter.
                s += w;
                l = next;
            }
        }
        const std::string refined = joinedWords(o);
        // Compared by text: if nothing but splits happened, the original candidate goes back with
        // its own words and value.
        if (refined == c.text) return c;
        return kk::Candidate(refined, r, c.composingCount, c.lastMid, o, {}, true, true, false);
    }

private:
    std::shared_ptr<kk::DicdataStore> dictionary_;
    kk::KanaKanjiConverter lookup_;
    kk::ConvertRequestOptions options_;
    // The reading alone is a sufficient key because options_ stays the same after construction.
    std::map<std::string, std::vector<std::vector<kk::DicdataElement>>> looked_;
};

// Bit for bit: values and every field of every word.
void expectSame(const kk::Candidate& a, const kk::Candidate& b, const std::string& where) {
    EXPECT_EQ(a.text, b.text) << where;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.value), std::bit_cast<std::uint32_t>(b.value)) << where;
    // An assertion, as the loop indexes both lists by the size of the first. It ends this helper,
    // not the calling test.
    ASSERT_EQ(a.data.size(), b.data.size()) << where;
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        EXPECT_EQ(a.data[i], b.data[i]) << where << " word " << i;
        // Compared as bits so that a difference in the last place, or between 0.0 and -0.0, shows
        // up.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.data[i].baseValue), std::bit_cast<std::uint32_t>(b.data[i].baseValue))
            << where;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.data[i].adjust), std::bit_cast<std::uint32_t>(b.data[i].adjust))
            << where;
    }
    EXPECT_EQ(a.composingCount, b.composingCount) << where;
    EXPECT_EQ(a.isPrediction, b.isPrediction) << where;
}

// The dictionary, the base model and the sampled readings are loaded once and shared by the tests
// of the suite, while folder, engine and converter are new for each test. Everything reads the one
// dictionary, so differences cannot come from the data.
class RefinerEquivalence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dictionary_ = kk::DicdataStore::withDefaultDictionary(false);
        base_ = std::make_shared<const CharacterLanguageModel>(std::filesystem::path(RAVO_RESOURCE_DIR) / "LM" /
                                                               "ja.lm");
        // Every twelfth held-out everyday sentence and every sixth frequent clause.
        for (const auto& [set, step] : {std::pair{"everyday.tsv", 12}, std::pair{"first-candidates.tsv", 6}}) {
            const auto cases = kanakanji_convert::parseTestSet(platform::readFile(std::filesystem::path(RAVO_JA_SETS) / set));
            // A step of 12 takes cases 0, 12, 24 and so on, so the sample is the same on each run.
            for (std::size_t i = 0; i < cases.size(); i += static_cast<std::size_t>(step))
                readings_.push_back(cases[i].reading);
        }
    }
    static void TearDownTestSuite() {
        dictionary_.reset();
        base_.reset();
        // Cleared because SetUpTestSuite appends: running the suite again in one process would
        // otherwise double the sample.
        readings_.clear();
    }

    // The converter's whole conversions of a reading typed as kana, predictions left out.
    std::vector<kk::Candidate> conversions(const std::string& reading) {
        kk::ComposingText input;
        input.insertAtCursorPosition(reading, kk::InputStyle::direct());
        auto result = converter.requestCandidates(input, engine.requestOptions(false));
        converter.stopComposition();
        std::vector<kk::Candidate> out;
        // Takes the first five that are not predictions, in the converter's order. They are moved
        // out, so result must not be read afterwards.
        for (auto& c : result.mainResults)
            if (!c.isPrediction && out.size() < 5) out.push_back(std::move(c));
        return out;
    }

    static inline std::shared_ptr<kk::DicdataStore> dictionary_;
    static inline std::shared_ptr<const CharacterLanguageModel> base_;
    static inline std::vector<std::string> readings_;
    // Declared before engine because the engine's configuration takes its path. Members are
    // destroyed in reverse, so the engine is gone before the folder is.
    platform::testing::TemporaryFolder folder{"duskell-refiner-equivalence"};
    DuskellEngine engine{DuskellEngine::Configuration(folder.path()), dictionary_};
    kk::KanaKanjiConverter converter{dictionary_};
};

TEST_F(RefinerEquivalence, RefinesHeldOutReadingsAsThePlainComputation) {
    ASSERT_GT(readings_.size(), 100u);
    HomophoneRefiner refiner(dictionary_, engine.requestOptions(false));
    // Takes the options from the refiner and not from the engine, so both sides look spellings up
    // in the same way.
    PlainRefiner plain(dictionary_, refiner.options());
    auto personal = std::make_shared<PersonalNGrams>(5);
    BlendedLanguageModel model(base_, personal);
    const DuskellEngine::Reranking measured = DuskellEngine::measuredReranking();
    const HomophoneRefiner::Guards guarded{measured.refinerMargin, measured.refinerRareGap}, open{};
    std::vector<kk::DicdataElement> userWords;
    std::size_t respelled = 0, compared = 0;
    for (std::size_t r = 0; r < readings_.size(); ++r) {
        const auto candidates = conversions(readings_[r]);
        // The lines below read candidates[0] without a check.
        if (candidates.empty()) continue;
        // Now and then a word of the sentence becomes a user word, and what
        // was converted is learned, so that personal n-grams mix in.
        if (r % 9 == 4 && !candidates[0].data.empty()) {
            // Both sides must learn the same word before the comparison: the refiner is handed the
            // whole grown list, the plain one adds the text to its set.
            userWords.push_back(candidates[0].data.front());
            refiner.setUserWords(userWords);
            plain.userWords.insert(candidates[0].data.front().word);
        }
        if (r % 5 == 2)
            for (const auto& gram : PersonalNGrams::grams(candidates[0].text, "", 5)) personal->add(gram, 1);
        // Two sets of guards, two contexts and up to five candidates make at most 20 comparisons a
        // reading.
        for (const auto& guards : {guarded, open}) {
            refiner.setGuards(guards);
            plain.guards = guards;
            for (const std::string context : {"", "昨日の会議で"}) {
                for (const auto& c : candidates) {
                    const auto expected = plain.refine(c, context, model);
                    // The engine hands over the score it ranked with, every other time.
                    const auto refined = compared % 2 == 0
                                             ? refiner.refine(c, context, model)
                                             : refiner.refine(c, context, model, model.logProbability(c.text, context));
                    expectSame(refined, expected, readings_[r] + " " + c.text + " after " + context);
                    // Adds 1 when the refiner changed the text, so that the check at the end can
                    // tell that swaps really took place.
                    respelled += refined.text != c.text;
                    ++compared;
                }
            }
        }
    }
    // The sample reaches the re-spelling and the user words.
    EXPECT_GT(respelled, 20u);
    EXPECT_GT(refiner.longestUserWord(), 0);
    EXPECT_GT(compared, 1000u);
}

// Each word's reading of the held-out conversions: the refiner's spellings are
// the plain lookup's lists, in order, with every value bit for bit. Lists that
// share their words but not their class ids both stay.
TEST_F(RefinerEquivalence, SpellingsAreThePlainLookupsLists) {
    HomophoneRefiner refiner(dictionary_, engine.requestOptions(false));
    PlainRefiner plain(dictionary_, refiner.options());
    std::set<std::string> readings;
    for (const auto& reading : readings_)
        for (const auto& c : conversions(reading))
            for (const auto& e : c.data) readings.insert(e.ruby);
    // Without enough readings the loop below would pass while comparing little.
    ASSERT_GT(readings.size(), 300u);
    std::size_t lists = 0, sameTextApart = 0;
    for (const auto& reading : readings) {
        const auto expected = plain.spellings(reading);
        const auto found = refiner.spellings(reading);
        ASSERT_EQ(found->size(), expected.size()) << reading;
        std::set<std::string> texts;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& words = (*found)[i].words;
            ASSERT_EQ(words.size(), expected[i].size()) << reading << " list " << i;
            for (std::size_t j = 0; j < words.size(); ++j) {
                EXPECT_EQ(words[j], expected[i][j]) << reading << " list " << i << " word " << j;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(words[j].baseValue),
                          std::bit_cast<std::uint32_t>(expected[i][j].baseValue))
                    << reading;
            }
            EXPECT_EQ((*found)[i].text, joinedWords(expected[i])) << reading;
            // insert reports false for a text already seen under this reading, so this counts
            // lists that repeat a text with other words or class ids.
            sameTextApart += !texts.insert(joinedWords(expected[i])).second;
        }
        lists += expected.size();
    }
    EXPECT_GT(lists, 3 * readings.size());
    EXPECT_GT(sameTextApart, 10u);
}

// Typed key by key: every prefix of each conversion, then the conversions
// themselves, scored after one context and then another, with personal counts
// that change (and are replaced) along the way.
TEST_F(RefinerEquivalence, SentenceScoresEqualWholeScores) {
    auto personal = std::make_shared<PersonalNGrams>(5);
    BlendedLanguageModel model(base_, personal);
    SentenceScores scores;
    std::size_t reused = 0, scored = 0;
    for (std::size_t r = 0; r < readings_.size(); r += 2) {
        const auto candidates = conversions(readings_[r]);
        // Here r is even, so this holds at 2, 8, 14 and so on. The counts are added to the object
        // the model already holds, so the kept scores must notice a change in place.
        if (r % 6 == 2 && !candidates.empty())
            for (const auto& gram : PersonalNGrams::grams(candidates[0].text, "", 5)) personal->add(gram, 1);
        // The assignment inside the call also moves the local pointer on, so later counts go to
        // the new object. It happens at 26, 76 and so on.
        if (r % 50 == 26) model.setPersonal(personal = std::make_shared<PersonalNGrams>(5));
        for (const std::string context : {"", "x", "今日は"}) {
            for (const auto& c : candidates) {
                const auto characters = text::characters(c.text);
                std::string typed;
                for (const auto& character : characters) {
                    typed += character;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(scores.score(model, typed, context)),
                              std::bit_cast<std::uint32_t>(model.logProbability(typed, context)))
                        << typed << " after " << context;
                    // Refers to the latest score call, so it has to be read before the next one.
                    reused += scores.lastReused();
                    ++scored;
                }
            }
        }
    }
    // Most scalars came from earlier scores.
    EXPECT_GT(reused, scored * 5);
    EXPECT_EQ(scores.score(model, "", "今日は"), 0.0f);
}

// The refiner's lookup makes only the candidates that can spell the reading;
// it must list exactly the words the full conversion lists, in its order,
// repeats and all: for every word of the held-out conversions looked up as the
// refiner looks it up, for the readings whole, and for loanwords the
// conversion pieces together, under the refiner's options and others that
// take the other ways through (predictions, the exact-match query, the
// special providers). The converter is left as the full conversion leaves it:
// the next key updates the same lattice to the same candidates.
TEST_F(RefinerEquivalence, SpellingLookupsListWhatTheFullConversionLists) {
    ASSERT_GT(readings_.size(), 100u);
    const HomophoneRefiner refiner(dictionary_, engine.requestOptions(false));
    std::vector<std::pair<std::string, kk::ConvertRequestOptions>> optionSets{
        {"refiner", refiner.options()}, {"predicting", engine.requestOptions(true)}};
    // A copy of the refiner's options is added first and then altered through back(), so each
    // further set differs from the refiner's in one setting.
    optionSets.push_back(optionSets.front());
    optionSets.back().first = "exact match";
    optionSets.back().second.requestQuery = kk::ConvertRequestOptions::RequestQuery::完全一致;
    optionSets.push_back(optionSets.front());
    optionSets.back().first = "special providers";
    optionSets.back().second.specialCandidateProviders = kk::KanaKanjiConverter::defaultSpecialCandidateProviders();

    // Kana readings: each word's, each whole reading of every fourth case, and loanwords.
    std::set<std::string> readings{"ポケモン", "グーグル", "ティッシュ", "バイオリン", "ヌガー", "キ"};
    for (std::size_t r = 0; r < readings_.size(); ++r) {
        if (r % 4 == 0) readings.insert(kk::toKatakana(readings_[r]));
        for (const auto& c : conversions(readings_[r]))
            for (const auto& e : c.data) readings.insert(e.ruby);
    }
    ASSERT_GT(readings.size(), 500u);

    // Both converters receive the same inputs in the same order, which is what makes their lattice
    // builds comparable.
    kk::KanaKanjiConverter full(dictionary_), lean(dictionary_);
    std::size_t lists = 0, listed = 0, followed = 0;
    for (const auto& [name, options] : optionSets) {
        std::size_t k = 0;
        for (const auto& reading : readings) {
            const bool everyReading = name == "refiner";
            // The refiner's options take every reading, the others every seventh, from 0. k
            // advances for those others alone, because the left operand ends the test first.
            if (!everyReading && k++ % 7 != 0) continue;
            const std::string where = name + " " + reading;
            kk::ComposingText input;
            input.insertAtCursorPosition(WidthConversion::hiragana(reading), kk::InputStyle::direct());
            const auto result = full.requestCandidates(input, options);
            std::vector<std::vector<kk::DicdataElement>> expected;
            for (const auto* list : {&result.mainResults, &result.firstClauseResults})
                for (const auto& c : *list) {
                    std::string ruby;
                    for (const auto& e : c.data) ruby += e.ruby;
                    // The same filter as the plain lookup's but without its removal of duplicates,
                    // since repeats must be listed as well.
                    if (!c.data.empty() && ruby == reading && joinedWords(c.data) == c.text) expected.push_back(c.data);
                }
            const auto spelled = lean.requestSpellings(input, reading, options);
            ASSERT_EQ(spelled.size(), expected.size()) << where;
            for (std::size_t i = 0; i < spelled.size(); ++i) {
                ASSERT_EQ(spelled[i].size(), expected[i].size()) << where << " list " << i;
                for (std::size_t j = 0; j < spelled[i].size(); ++j) {
                    EXPECT_EQ(spelled[i][j], expected[i][j]) << where << " list " << i << " word " << j;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(spelled[i][j].baseValue),
                              std::bit_cast<std::uint32_t>(expected[i][j].baseValue))
                        << where;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(spelled[i][j].adjust),
                              std::bit_cast<std::uint32_t>(expected[i][j].adjust))
                        << where;
                }
            }
            ++lists;
            listed += spelled.size();
            EXPECT_EQ(lean.lastBuild(), full.lastBuild()) << where;
            // Extends the composition before it is stopped, so the lean converter has to go on
            // from the lattice its spelling lookup left behind.
            if (lists % 5 == 0) {
                input.insertAtCursorPosition("を", kk::InputStyle::direct());
                const auto next = full.requestCandidates(input, options);
                const auto leanNext = lean.requestCandidates(input, options);
                EXPECT_EQ(lean.lastBuild(), kk::LatticeBuild::updatedAfterEdit) << where;
                ASSERT_EQ(leanNext.mainResults.size(), next.mainResults.size()) << where;
                for (std::size_t i = 0; i < next.mainResults.size(); ++i)
                    expectSame(leanNext.mainResults[i], next.mainResults[i], where + " then を");
                ++followed;
            }
            // Stopped on both sides, so that the next reading starts without a kept lattice.
            full.stopComposition();
            lean.stopComposition();
        }
    }
    // More than 500 readings give at least 501 lookups under the refiner's options and 72 under
    // each of the other three, 717 in all. A fifth of these go on to the next key, about 143.
    EXPECT_GT(lists, 600u);
    EXPECT_GT(listed, 2 * lists);
    EXPECT_GT(followed, 100u);
}

}  // namespace
}  // namespace ravo
