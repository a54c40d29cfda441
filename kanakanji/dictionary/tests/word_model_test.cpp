// The word model read back from a small ARPA sample: back-off, the words of
// conversions (conjugated forms through their stems), quantizing, and damaged
// files refused (run under the sanitizers).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <random>

#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "kanakanji/dictionary/word_model.h"
#include "platform/fnv_hash.h"
#include "platform/testing/mutation.h"

using namespace kanakanji;

namespace {

constexpr std::string_view sampleArpa = R"(
\data\
ngram 1=8
ngram 2=4
ngram 3=1

\1-grams:
-1.0	</s>
-99	<s>	-0.5
-2.0	き/気	-0.3
-1.5	き/機	-0.2
-0.8	が/が	-0.4
-2.5	か/買	-0.1
-1.2	う/う	-0.6
-3.0	する/する	-0.7

\2-grams:
-0.3	き/気 が/が	-0.25
-1.9	き/機 が/が	-0.15
-0.4	<s> き/気	-0.35
-0.2	か/買 う/う

\3-grams:
-0.1	<s> き/気 が/が

\end\
)";

DicdataElement word(const std::string& spelling, const std::string& ruby) {
    return DicdataElement(spelling, ruby, 1285, 1285, 501, -5);
}

std::shared_ptr<const WordModel> sample() { return WordModel::fromBytes(WordModel::build(sampleArpa)); }

}  // namespace

TEST(WordModel, BacksOffFromTrigramsToUnigrams) {
    const auto model = sample();
    ASSERT_EQ(model->wordCount(), 8u);
    const auto s = model->id("<s>"), ki = model->id("き/気"), machine = model->id("き/機"), ga = model->id("が/が"),
               suru = model->id("する/する"), ka = model->id("か/買"), u = model->id("う/う");
    for (const auto id : {s, ki, machine, ga, suru, ka, u}) ASSERT_NE(id, WordModel::unknown);
    EXPECT_EQ(model->id("き/木"), WordModel::unknown);
    struct Case {
        std::int32_t u, v, w;
        float expected;
    };
    const Case cases[] = {
        {s, ki, ga, -0.1f},                   // the trigram
        {s, machine, ga, -1.9f},              // no trigram, no (u v) back-off: the bigram
        {ki, ga, suru, -0.25f - 0.4f - 3.0f},  // (u v)'s back-off, v's, the unigram
        {WordModel::unknown, ka, u, -0.2f},   // a cut history: the bigram
        {WordModel::unknown, WordModel::unknown, suru, -3.0f},
        {s, ki, WordModel::unknown, WordModel::unknownLog10},
    };
    for (const auto& c : cases) EXPECT_NEAR(model->logProbability(c.u, c.v, c.w), c.expected, 1e-5f) << c.w;
}

TEST(WordModel, LiftsAreTheBigramsOverTheUnigrams) {
    const auto model = sample();
    const auto s = model->startWord(), ki = model->id("き/気"), machine = model->id("き/機"), ga = model->id("が/が"),
               suru = model->id("する/する"), ka = model->id("か/買"), u = model->id("う/う"), end = model->endWord();
    ASSERT_NE(end, WordModel::unknown);
    struct Case {
        std::int32_t v, w;
        float expected;
    };
    const Case cases[] = {
        {s, ki, -0.4f + 2.0f},    // counted pairs: the bigram over the unigram
        {ki, ga, -0.3f + 0.8f},
        {machine, ga, -1.9f + 0.8f},
        {ka, u, -0.2f + 1.2f},
        {ga, suru, -0.4f},         // not counted: the back-off of the word before
        {s, machine, -0.5f},
        {u, end, -0.6f},
        {WordModel::unknown, ga, 0},  // nothing known of the pair
        {ki, WordModel::unknown, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(model->lift(c.v, model->followers(c.v), c.w), c.expected, 1e-5f) << c.v << " " << c.w;
    // Every pair: the lift and the unigram make the bigram probability.
    for (std::int32_t v = 0; v < static_cast<std::int32_t>(model->wordCount()); ++v)
        for (std::int32_t w = 0; w < static_cast<std::int32_t>(model->wordCount()); ++w)
            EXPECT_NEAR(model->lift(v, model->followers(v), w) + model->unigram(w),
                        model->logProbability(WordModel::unknown, v, w), 1e-5f)
                << v << " " << w;
    EXPECT_EQ(model->unigram(WordModel::unknown), WordModel::unknownLog10);
}

TEST(WordModel, ContextGainsAreWhatTheWordBeforeTellsOverTheBigram) {
    const auto model = sample();
    const auto s = model->startWord(), ki = model->id("き/気"), machine = model->id("き/機"), ga = model->id("が/が"),
               suru = model->id("する/する"), ka = model->id("か/買"), u = model->id("う/う");
    auto gain = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        return model->contextGain(model->context(a, b), c, model->lift(b, model->followers(b), c));
    };
    struct Case {
        std::int32_t u, v, w;
        float expected;
    };
    const Case cases[] = {
        {s, ki, ga, -0.1f - -0.3f},  // the counted triple over the pair
        {ki, ga, suru, -0.25f},      // a counted pair heads no such triple: its back-off
        {s, machine, ga, 0},         // the pair (u v) was never counted
        {machine, ga, ga, -0.15f},
        {WordModel::unknown, ka, u, 0},
        {s, ki, WordModel::unknown, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(gain(c.u, c.v, c.w), c.expected, 1e-5f) << c.u << " " << c.v << " " << c.w;
    // Every triple: the gain, the lift and the unigram make the trigram probability.
    const auto words = static_cast<std::int32_t>(model->wordCount());
    for (std::int32_t a = 0; a < words; ++a)
        for (std::int32_t b = 0; b < words; ++b)
            for (std::int32_t c = 0; c < words; ++c)
                EXPECT_NEAR(gain(a, b, c) + model->lift(b, model->followers(b), c) + model->unigram(c),
                            model->logProbability(a, b, c), 1e-5f)
                    << a << " " << b << " " << c;
}

TEST(WordModel, PruningLeavesOutWhatBackingOffPredicts) {
    // How far each gram lies from its back-off: <s> 気 が 0.55, 気 が 0.8, 機 が 0.9,
    // 買 う 1.1, <s> 気 2.1 (the trigram's history, kept while the trigram is).
    struct Case {
        float prune;
        std::size_t bigrams, trigrams;
    };
    const Case cases[] = {{0, 4, 1}, {0.5f, 4, 1}, {0.6f, 4, 0}, {0.85f, 3, 0}, {1.0f, 2, 0}, {3.0f, 0, 0}};
    for (const auto& c : cases) {
        const auto model = WordModel::fromBytes(WordModel::build(sampleArpa, c.prune));
        EXPECT_EQ(model->wordCount(), 8u) << c.prune;
        EXPECT_EQ(model->bigramCount(), c.bigrams) << c.prune;
        EXPECT_EQ(model->trigramCount(), c.trigrams) << c.prune;
    }
    const auto pruned = WordModel::fromBytes(WordModel::build(sampleArpa, 0.6f));
    const auto s = pruned->startWord(), ki = pruned->id("き/気"), ga = pruned->id("が/が");
    EXPECT_NEAR(pruned->logProbability(s, ki, ga), -0.35f - 0.3f, 1e-5f);  // backed off to the bigram
    EXPECT_NEAR(pruned->logProbability(WordModel::unknown, ki, ga), -0.3f, 1e-5f);
}

TEST(WordModel, ScoresSentencesByTheirWordsInContext) {
    const auto model = sample();
    // 機 is the likelier word alone, 気 the likelier before が.
    const auto ki = model->words({word("気", "キ"), word("が", "ガ")});
    const auto machine = model->words({word("機", "キ"), word("が", "ガ")});
    EXPECT_NEAR(model->score(ki, true), -0.4f - 0.1f - (0.25f + 0.4f + 1.0f), 1e-5f);
    EXPECT_NEAR(model->score(machine, true), -(0.5f + 1.5f) - 1.9f - (0.15f + 0.4f + 1.0f), 1e-5f);
    EXPECT_GT(model->score(ki, true), model->score(machine, true));
    // Without the end mark the sentence may go on.
    EXPECT_NEAR(model->score(ki, false), -0.5f, 1e-5f);
}

TEST(WordModel, MapsConjugatedFormsThroughTheirStems) {
    const auto model = sample();
    struct Case {
        DicdataElement element;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {word("買う", "カウ"), {model->id("か/買"), model->id("う/う")}},  // stem and ending
        {word("買わ", "カワ"), {model->id("か/買")}},                      // an ending the model lacks
        {word("する", "スル"), {model->id("する/する")}},                  // the whole form first
        {word("気", "キ"), {model->id("き/気")}},
        {word("木", "キ"), {WordModel::unknown}},
        {word("書く", "カク"), {WordModel::unknown}},  // no stem either
    };
    for (const auto& c : cases) EXPECT_EQ(model->words({c.element}), c.expected) << c.element.word;
    // An unknown word costs its fixed price and cuts the history: う after it is a unigram.
    const std::vector<std::int32_t> cut{WordModel::unknown, model->id("う/う")};
    EXPECT_NEAR(model->score(cut, false), WordModel::unknownLog10 - 1.2f, 1e-5f);
}

TEST(WordModel, CutsEndingsIntoThePiecesTheModelCountsWhereLikelier) {
    const auto model = WordModel::fromBytes(WordModel::build(R"(
\data\
\1-grams:
-1.0	</s>
-99	<s>
-3.9	い/行
-4.1	いき/行き
-3.3	き/き
-3.1	ま/ま
-3.1	す/す
-5.3	ます/ます
\2-grams:
-0.7	い/行 き/き
-1.3	き/き ま/ま
-0.7	ま/ま す/す
\end\
)"));
    const auto go = model->id("い/行"), goes = model->id("いき/行き"), ki = model->id("き/き"), ma = model->id("ま/ま"),
               su = model->id("す/す");
    struct Case {
        DicdataElement element;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {word("行きます", "イキマス"), {go, ki, ma, su}},  // only the pieces know it
        {word("ます", "マス"), {ma, su}},                 // -3.1 - 0.7 above the whole's -5.3
        {word("行き", "イキ"), {goes}},                    // the whole's -4.1 above -3.9 - 0.7
        {word("す", "ス"), {su}},
        {word("行きませ", "イキマセ"), {go}},              // no cut covers the ending: the stem
    };
    for (const auto& c : cases) EXPECT_EQ(model->words({c.element}), c.expected) << c.element.word;
}

TEST(WordModel, FindsTheStemAsTheModelWritesItAroundItsKana) {
    // The model writes 分かる as 分か る, 終わっ as 終わ っ (終 alone is
    // rarer), お願い as お 願い: the stem may take some trailing kana and the
    // leading kana may stand apart; the likeliest reading wins.
    const auto model = WordModel::fromBytes(WordModel::build(R"(
\data\
\1-grams:
-1.0	</s>
-99	<s>
-4.2	わか/分か
-2.8	ら/ら
-2.9	る/る
-5.1	お/終
-4.3	おわ/終わ
-3.0	わ/わ
-3.2	っ/っ
-2.5	お/お
-4.7	ねがい/願い
-4.5	ねが/願
-2.8	い/い
-4.0	かんがえ/考え
-3.5	か/書
\2-grams:
-1.0	ねが/願 い/い
\end\
)"));
    const auto id = [&](const char* w) { return model->id(w); };
    struct Case {
        DicdataElement element;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {word("分から", "ワカラ"), {id("わか/分か"), id("ら/ら")}},
        {word("分かる", "ワカル"), {id("わか/分か"), id("る/る")}},
        {word("考える", "カンガエル"), {id("かんがえ/考え"), id("る/る")}},
        // -4.3 - 3.2 against -5.1 - 3.0 - 3.2 for 終 わ っ.
        {word("終わっ", "オワッ"), {id("おわ/終わ"), id("っ/っ")}},
        // -2.5 - 4.7 against -2.5 - 4.5 - 1.0 for お 願 い.
        {word("お願い", "オネガイ"), {id("お/お"), id("ねがい/願い")}},
        {word("書く", "カク"), {id("か/書")}},  // no cut covers the ending: the stem
        {word("分け", "ワケ"), {WordModel::unknown}},
    };
    for (const auto& c : cases) EXPECT_EQ(model->words({c.element}), c.expected) << c.element.word;
}

TEST(WordModel, QuantizesManyProbabilitiesClosely) {
    std::string arpa = "\\data\\\n\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\t-0.5\n";
    std::mt19937 random(7);
    std::uniform_real_distribution<float> p(-6.0f, -0.5f);
    std::vector<float> truth;
    for (int i = 0; i < 3000; ++i) {
        truth.push_back(p(random));
        char line[64];
        std::snprintf(line, sizeof line, "%.6f\tw%d/w%d\t-0.1\n", static_cast<double>(truth.back()), i, i);
        arpa += line;
    }
    arpa += "\n\\end\\\n";
    const auto model = WordModel::fromBytes(WordModel::build(arpa));
    float worst = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "w" + std::to_string(i) + "/w" + std::to_string(i);
        const auto id = model->id(name);
        ASSERT_NE(id, WordModel::unknown);
        worst = std::max(worst, std::abs(model->logProbability(WordModel::unknown, WordModel::unknown, id) - truth[i]));
    }
    EXPECT_LT(worst, 0.05f);
}

TEST(WordModel, OpensTheFileItWrote) {
    platform::testing::TemporaryFolder folder;
    const auto path = folder.path() / "word_model.bin";
    platform::atomicWrite(path, WordModel::build(sampleArpa));
    const auto model = WordModel::open(path);
    EXPECT_NEAR(model->logProbability(model->id("<s>"), model->id("き/気"), model->id("が/が")), -0.1f, 1e-5f);
    EXPECT_THROW(WordModel::open(folder.path() / "missing.bin"), WordModelError);
    EXPECT_THROW(WordModel::build("no model here"), WordModelError);
}

// Damaged files are refused (most by their checksum) or, where they still
// read, answer every lookup within bounds; damaged ARPA text builds or throws.
TEST(WordModelFuzz, DamagedFilesAndText) {
    const std::string file = WordModel::build(sampleArpa);
    // The checksum covers the rest of the header and the trie: damage there
    // gets a fresh one (the trie left as it was), so the readers behind it are
    // reached; the checksum is what keeps a damaged trie from libmarisa.
    constexpr std::size_t headerSize = 40 + 2 * 256 * sizeof(float);
    std::uint32_t trieBytes = 0;
    std::memcpy(&trieBytes, file.data() + 28, sizeof trieBytes);
    const std::size_t trieStart = file.size() - trieBytes;
    const auto resummed = [&](std::string bytes) {
        if (bytes.size() != file.size() || bytes.compare(trieStart, std::string::npos, file, trieStart) != 0) return bytes;
        platform::FNVHash hash;
        hash.add(std::string_view(bytes).substr(16, headerSize - 16));
        hash.add(std::string_view(bytes).substr(trieStart));
        std::memcpy(bytes.data() + 8, &hash.value, sizeof hash.value);
        return bytes;
    };
    std::size_t read = 0;
    platform::testing::fuzz({file}, 600, 41, [&](const std::string& bytes, int round) {
        const std::string damaged = round % 2 ? resummed(bytes) : bytes;
        std::shared_ptr<const WordModel> model;
        try {
            model = WordModel::fromBytes(damaged);
        } catch (const WordModelError&) {
            return;
        }
        ++read;
        const auto n = static_cast<std::int32_t>(model->wordCount());
        for (std::int32_t w = -1; w < n; ++w)
            for (std::int32_t v = -1; v < n; ++v) {
                EXPECT_TRUE(std::isfinite(model->logProbability(0, v, w)));
                const float lift = model->lift(v, model->followers(v), w);
                EXPECT_TRUE(std::isfinite(lift));
                EXPECT_TRUE(std::isfinite(model->contextGain(model->context(0, v), w, lift)));
            }
        model->score(model->words({word("買う", "カウ"), word("気", "キ")}), true);
    });
    EXPECT_GT(read, 0u);
    platform::testing::fuzz({std::string(sampleArpa)}, 400, 42, [&](const std::string& text, int) {
        try {
            const auto model = WordModel::fromBytes(WordModel::build(text));
            model->score(model->words({word("気", "キ"), word("が", "ガ")}), true);
        } catch (const WordModelError&) {
        }
    });
}

// A file of another layout (the version is the magic's last byte) is refused
// with a message that says so, never read as this one.
TEST(WordModel, RefusesAFileOfAnotherLayout) {
    const std::string file = WordModel::build(sampleArpa);
    for (const char version : {'1', '3'}) {
        std::string other = file;
        other[7] = version;
        try {
            WordModel::fromBytes(other);
            ADD_FAILURE() << "version " << version << " was read";
        } catch (const WordModelError& error) {
            EXPECT_NE(std::string(error.what()).find("rebuild"), std::string::npos) << error.what();
        }
    }
    std::string foreign = file;
    foreign[0] = 'X';
    EXPECT_THROW(WordModel::fromBytes(foreign), WordModelError);
}

// Every lookup of a model of 40 words with dense bigrams and trigrams against
// the back-off the ARPA text defines, exactly: the text uses 24 distinct
// values, each often enough that the codebooks hold it as it is. Pairs that head no trigram,
// words with no bigram, and trigrams whose pair the text left out are among them.
TEST(WordModel, EveryLookupIsTheBackOffOfTheText) {
    constexpr int words = 40;
    std::mt19937 random(11);
    const auto value = [&] { return -0.25f * static_cast<float>(random() % 24); };
    const auto name = [](int i) { return "w" + std::to_string(i) + "/w" + std::to_string(i); };
    std::vector<float> uniP(words), uniB(words);
    std::map<std::pair<int, int>, std::pair<float, float>> bigrams;
    std::map<std::tuple<int, int, int>, float> trigrams;
    std::string arpa = "\\data\\\n\n\\1-grams:\n";
    for (int i = 0; i < words; ++i) {
        uniP[i] = value();
        uniB[i] = value();
        if (i == 5) uniB[i] = -0.25f;  // 5's back-off and 3's unigram: a value the text uses
        if (i == 3) uniP[i] = -0.25f;
        arpa += std::to_string(uniP[i]) + "\t" + name(i) + "\t" + std::to_string(uniB[i]) + "\n";
    }
    arpa += "\n\\2-grams:\n";
    for (int v = 0; v < words; ++v)
        for (int w = 0; w < words; ++w)
            if (v % 7 != 3 && random() % 3 == 0) {
                bigrams[{v, w}] = {value(), value()};
                arpa += std::to_string(bigrams[{v, w}].first) + "\t" + name(v) + " " + name(w) + "\t" +
                        std::to_string(bigrams[{v, w}].second) + "\n";
            }
    arpa += "\n\\3-grams:\n";
    for (int u = 0; u < words; ++u)
        for (int v = 0; v < words; ++v)
            for (int w = 0; w < words; ++w)
                if ((bigrams.contains({u, v}) ? random() % 9 == 0 : (u == 5 && v == 3 && w % 4 == 0))) {
                    trigrams[{u, v, w}] = value();
                    arpa += std::to_string(trigrams[{u, v, w}]) + "\t" + name(u) + " " + name(v) + " " + name(w) + "\n";
                }
    arpa += "\n\\end\\\n";
    const auto model = WordModel::fromBytes(WordModel::build(arpa));
    std::vector<std::int32_t> id(words);
    for (int i = 0; i < words; ++i) ASSERT_NE(id[i] = model->id(name(i)), WordModel::unknown);
    // A pair the text left out but a trigram needs is priced as backing off prices it.
    const auto bigram = [&](int v, int w) -> std::optional<std::pair<float, float>> {
        if (const auto it = bigrams.find({v, w}); it != bigrams.end()) return it->second;
        if (v == 5 && w == 3) return std::pair{uniB[v] + uniP[w], 0.0f};
        return std::nullopt;
    };
    ASSERT_GT(trigrams.size(), 1000u);
    std::size_t mismatches = 0;
    for (int u = 0; u < words; ++u)
        for (int v = 0; v < words; ++v) {
            const auto uv = bigram(u, v);
            const auto context = model->context(id[u], id[v]);
            const auto followers = model->followers(id[v]);
            for (int w = 0; w < words; ++w) {
                const auto vw = bigram(v, w);
                const float two = vw ? vw->first : uniB[v] + uniP[w];
                float expected = two;
                if (const auto t = trigrams.find({u, v, w}); t != trigrams.end()) expected = t->second;
                else if (uv) expected = uv->second + two;
                const float lift = model->lift(id[v], followers, id[w]);
                const float got[] = {model->logProbability(id[u], id[v], id[w]), lift + model->unigram(id[w]),
                                     model->contextGain(context, id[w], lift) + lift + model->unigram(id[w])};
                const float want[] = {expected, two, expected};
                for (int k = 0; k < 3; ++k)
                    if (std::abs(got[k] - want[k]) > 1e-6f && ++mismatches < 10)
                        ADD_FAILURE() << "lookup " << k << " of " << u << " " << v << " " << w << ": " << got[k]
                                      << ", the text gives " << want[k];
            }
        }
    EXPECT_EQ(mismatches, 0u);
}

// N-grams over a word the 1-grams lack are left out, whatever their place.
TEST(WordModel, LeavesOutNGramsOverWordsItDoesNotKnow) {
    const std::string arpa = std::string(sampleArpa).replace(std::string(sampleArpa).find("\\3-grams:"), 9,
                                                              "\\3-grams:\n-0.2\t<s> き/気 ぎ/義\n-0.2\tぎ/義 き/気 が/が");
    std::string withBigrams = arpa;
    withBigrams.insert(withBigrams.find("\n\n\\3-grams:"), "\n-0.5\tぎ/義 が/が\n-0.5\tが/が ぎ/義");
    const auto model = WordModel::fromBytes(WordModel::build(withBigrams));
    EXPECT_EQ(model->bigramCount(), 4u);
    EXPECT_EQ(model->trigramCount(), 1u);
    EXPECT_NEAR(model->logProbability(model->id("<s>"), model->id("き/気"), model->id("が/が")), -0.1f, 1e-5f);
}
