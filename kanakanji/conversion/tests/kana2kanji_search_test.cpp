#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "kanakanji/conversion/kana2kanji.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/files.h"

using namespace kanakanji;
using kanakanji::testing::directText;
using kanakanji::testing::pathTexts;
using kanakanji::testing::romajiText;

namespace {

// A connection-cost row: the default cost, then (column, cost) exceptions.
void writeCostRow(const std::filesystem::path& folder, int row, float cost,
                  std::vector<std::pair<std::int32_t, float>> exceptions = {}) {
    std::string bytes;
    auto put = [&](std::int32_t column, float value) {
        char record[8];
        std::memcpy(record, &column, 4);
        std::memcpy(record + 4, &value, 4);
        bytes.append(record, 8);
    };
    put(0, cost);
    for (auto [column, value] : exceptions) put(column, value);
    platform::atomicWrite(folder / "cb" / (std::to_string(row) + ".binary"), bytes);
}

void writeMeaningMatrix(const std::filesystem::path& folder, std::vector<std::pair<int, float>> cells) {
    std::vector<float> matrix(502 * 502, 0.0f);
    for (auto [index, value] : cells) matrix[static_cast<std::size_t>(index)] = value;
    platform::atomicWrite(folder / "mm.binary",
                          std::string_view(reinterpret_cast<const char*>(matrix.data()), matrix.size() * sizeof(float)));
}

struct SearchTest : ::testing::Test {
    kanakanji::testing::TemporaryFolder folder;
    std::shared_ptr<DicdataStore> store;
    Kana2Kanji kana2kanji;

    void open() {
        store = std::make_shared<DicdataStore>(folder.path(), false);
        kana2kanji = Kana2Kanji{store, {}};
    }
    void SetUp() override { open(); }

    static LatticeNodeRef node(std::string word, LatticeRange range, float value, std::int64_t cid = 1285) {
        auto n = std::make_shared<LatticeNode>(DicdataElement(std::move(word), "ア", cid, cid, 501, value), range);
        if (range.from == 0) n->prevs.push_back(RegisteredNode::beginningOfSentence());
        return n;
    }
};

}  // namespace

TEST_F(SearchTest, EqualScoresKeepTheFirstAndEveryEndNodeReachesTheEnd) {
    const auto text = directText("あい");
    for (int nBest : {1, 2}) {
        Lattice lattice(2, 2);
        const auto a = node("亜", LatticeRange::surface(0, 1), -5), b = node("阿", LatticeRange::surface(0, 1), -5);
        const auto c = node("い", LatticeRange::surface(1, 2), -3), d = node("愛", LatticeRange::surface(0, 2), -4);
        lattice.surfaceIndexedNodes[0] = {a, b, d};
        lattice.surfaceIndexedNodes[1] = {c};
        const auto result = kana2kanji.search(text, lattice, nBest);
        ASSERT_EQ(c->prevs.size(), static_cast<std::size_t>(nBest));
        EXPECT_EQ(c->prevs[0]->data->word, "亜");
        if (nBest == 2) {
            EXPECT_EQ(c->prevs[1]->data->word, "阿");
        }
        // The end node holds one entry per kept path of every end node, whatever N_best is.
        EXPECT_EQ(pathTexts(*result.eos), nBest == 1 ? (std::vector<std::string>{"愛", "亜い"})
                                                     : (std::vector<std::string>{"愛", "亜い", "阿い"}));
        // No cost into the end of the sentence: the head cost (−25, no row) plus the word.
        EXPECT_EQ(result.eos->prevs[0]->totalValue, -29);
    }
}

TEST_F(SearchTest, WeakShortWordsNeverReachAPathAndPositiveValuesCountAsZero) {
    const auto text = directText("あい");
    Lattice lattice(2, 2);
    const auto weakOne = node("亜", LatticeRange::surface(0, 1), -15.5f);
    const auto weakTwo = node("相愛", LatticeRange::surface(0, 2), -15.5f);
    const auto positive = node("藍", LatticeRange::surface(0, 2), 3.0f);
    const auto follower = node("い", LatticeRange::surface(1, 2), -1);
    lattice.surfaceIndexedNodes[0] = {weakOne, weakTwo, positive};
    lattice.surfaceIndexedNodes[1] = {follower};
    const auto result = kana2kanji.search(text, lattice, 5);
    EXPECT_TRUE(follower->prevs.empty());
    EXPECT_EQ(pathTexts(*result.eos), (std::vector<std::string>{"相愛", "藍"}));
    EXPECT_EQ(result.eos->prevs[1]->totalValue, -25);
}

TEST_F(SearchTest, InputNodesWithoutASurfacePartnerConnectOnlyToInputNodes) {
    // k a n: the kana "か" then the unfinished "n"; the map is {0: 0, 2: 1, 3: 2}.
    const auto text = romajiText("kan");
    ASSERT_EQ(text.inputIndexToSurfaceIndexMap(), (std::map<int, int>{{0, 0}, {2, 1}, {3, 2}}));
    Lattice lattice(3, 2);
    const auto first = node("k", LatticeRange::input(0, 1), -2);
    const auto inputSide = node("あん", LatticeRange::input(1, 3), -2);
    const auto surfaceSide = node("ん", LatticeRange::surface(1, 2), -2);
    lattice.inputIndexedNodes[0] = {first};
    lattice.inputIndexedNodes[1] = {inputSide};
    lattice.surfaceIndexedNodes[1] = {surfaceSide};
    const auto result = kana2kanji.search(text, lattice, 5);
    EXPECT_EQ(inputSide->prevs.size(), 1u);
    EXPECT_TRUE(surfaceSide->prevs.empty());
    EXPECT_EQ(pathTexts(*result.eos), std::vector<std::string>{"kあん"});
}

TEST_F(SearchTest, ConnectionCostsComeFromTheRowOfTheLeftWord) {
    writeCostRow(folder.path(), 0, -2);           // from the beginning of the sentence
    writeCostRow(folder.path(), 1285, -3, {{261, -1}});
    open();
    const auto text = directText("あい");
    Lattice lattice(2, 2);
    const auto a = node("亜", LatticeRange::surface(0, 1), -5);
    const auto particle = node("い", LatticeRange::surface(1, 2), -1, 261);
    const auto noun = node("胃", LatticeRange::surface(1, 2), -1);
    lattice.surfaceIndexedNodes[0] = {a};
    lattice.surfaceIndexedNodes[1] = {noun, particle};
    kana2kanji.search(text, lattice, 5);
    EXPECT_EQ(particle->prevs[0]->totalValue, -2 - 5 - 1);
    EXPECT_EQ(noun->prevs[0]->totalValue, -2 - 5 - 3);
}

// The sweep keeps, for every node, the paths that registering each offered
// path one by one keeps (connectNextNodes), in the same order: ties between
// paths and between words are many here, and many offers cross at each node.
TEST_F(SearchTest, TheSweepKeepsWhatOneByOneRegistrationKeeps) {
    writeCostRow(folder.path(), 0, -1, {{1286, -2}});
    writeCostRow(folder.path(), 1285, -1, {{1286, -0.5f}, {1287, -1}});
    writeCostRow(folder.path(), 1286, -2, {{1285, -1}});
    open();
    const std::string kana = "あいうえおかきくけこ";
    const auto text = directText(kana);
    const int length = 10;
    // The same words in two lattices, built alike.
    auto build = [&] {
        Lattice lattice(length, length);
        unsigned seed = 7;
        auto next = [&seed](unsigned bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % bound;
        };
        for (int from = 0; from < length; ++from)
            for (int word = 0; word < 9; ++word) {
                const int to = std::min(length, from + 1 + static_cast<int>(next(4)));
                const float value = -2.0f - 0.5f * static_cast<float>(next(6));
                const auto cid = static_cast<std::int64_t>(1285 + next(3));
                lattice.surfaceIndexedNodes[static_cast<std::size_t>(from)].push_back(
                    node("w" + std::to_string(from) + "_" + std::to_string(word), LatticeRange::surface(from, to), value, cid));
            }
        return lattice;
    };
    // A word model over the same words, with bigrams between some of them:
    // its links must be the same whichever way the paths are registered.
    std::string arpa = "\\data\\\n\\1-grams:\n-99\t<s>\t-0.5\n-1.5\t</s>\n";
    for (int from = 0; from < length; ++from)
        for (int word = 0; word < 9; word += 2)
            arpa += "-" + std::to_string(2 + (from + word) % 3) + "\tあ/w" + std::to_string(from) + "_" +
                    std::to_string(word) + "\t-0." + std::to_string(1 + word % 5) + "\n";
    arpa += "\\2-grams:\n-0.5\t<s> あ/w0_2\n";
    for (int from = 1; from < length; ++from)
        for (int word = 0; word < 9; word += 4)
            arpa += "-0." + std::to_string(1 + (from * word) % 9) + "\tあ/w" + std::to_string(from - 1) + "_" +
                    std::to_string((word + 2) % 9 / 2 * 2) + " あ/w" + std::to_string(from) + "_" + std::to_string(word) +
                    "\n";
    arpa += "-0.2\tあ/w9_4 </s>\n\\end\\\n";
    const auto model = WordModel::fromBytes(WordModel::build(arpa));
    std::vector<std::pair<std::string, float>> withoutModel;
    for (const bool withModel : {false, true}) for (int nBest : {1, 3, 10}) {
        kana2kanji.wordLinks = withModel ? Kana2Kanji::WordLinks{model, 3.0f, 0.5f, -4.0f} : Kana2Kanji::WordLinks{};
        const Lattice swept = build();
        const auto result = kana2kanji.search(text, swept, nBest);

        const Lattice byOne = build();
        kana2kanji.findWholeWords(byOne);
        std::vector<RegisteredNodeRef> ends;
        for (int position = 0; position < length; ++position)
            for (const auto& n : byOne.surfaceIndexedNodes[static_cast<std::size_t>(position)]) {
                if (n->prevs.empty() || store->shouldBeRemoved(n->data)) continue;
                n->values.clear();
                const float own = withModel ? kana2kanji.modelWords(*n).own +
                                                  (position == 0 ? kana2kanji.startLink(*n) : 0.0f)
                                            : 0.0f;
                for (const auto& prev : n->prevs)
                    n->values.push_back(prev->totalValue + n->data.value() + own +
                                        (position == 0 ? store->getCCValue(prev->data->rcid, n->data.lcid) : 0.0f));
                if (n->range.to == length) {
                    for (std::size_t i = 0; i < n->prevs.size(); ++i)
                        ends.push_back(std::make_shared<const RegisteredNode>(RegisteredNode{
                            n->sharedData, n->prevs[i], n->values[i] + kana2kanji.endLink(*n), n->range}));
                    continue;
                }
                kana2kanji.connectNextNodes(*n, {}, byOne.surfaceIndexedNodes[static_cast<std::size_t>(n->range.to)], nBest);
            }

        auto described = [](const auto& paths) {
            std::vector<std::pair<std::string, float>> out;
            for (const auto& path : paths) {
                std::string words;
                for (const RegisteredNode* e = path.get(); e; e = e->prev.get()) words = e->data->word + " " + words;
                out.emplace_back(words, path->totalValue);
            }
            return out;
        };
        for (int position = 0; position < length; ++position)
            for (std::size_t t = 0; t < swept.surfaceIndexedNodes[static_cast<std::size_t>(position)].size(); ++t)
                EXPECT_EQ(described(swept.surfaceIndexedNodes[static_cast<std::size_t>(position)][t]->prevs),
                          described(byOne.surfaceIndexedNodes[static_cast<std::size_t>(position)][t]->prevs))
                    << "N_best " << nBest << " position " << position << " word " << t << " model " << withModel;
        EXPECT_EQ(described(result.eos->prevs), described(ends)) << "N_best " << nBest << " model " << withModel;
        if (nBest == 10) {
            if (withModel) EXPECT_NE(described(result.eos->prevs), withoutModel);
            else withoutModel = described(result.eos->prevs);
        }
    }
}

TEST_F(SearchTest, TheWordModelsPairsOutweighTheDictionarysSingleWords) {
    // 機 is the cheaper word, 気 the one the model has after the start and before が.
    const auto model = WordModel::fromBytes(WordModel::build(R"(
\data\
\1-grams:
-1.0	</s>
-99	<s>	-0.5
-2.0	き/気	-0.3
-1.5	き/機	-0.2
-0.8	が/が	-0.4
\2-grams:
-0.4	<s> き/気
-0.3	き/気 が/が
-1.9	き/機 が/が
\end\
)"));
    const auto text = directText("きが");
    struct Weights {
        float weight, unigram, unknown;
    };
    auto best = [&](std::optional<Weights> weights, const std::string& unknownWord) {
        kana2kanji.wordLinks = weights ? Kana2Kanji::WordLinks{model, weights->weight, weights->unigram, weights->unknown}
                                       : Kana2Kanji::WordLinks{};
        Lattice lattice(2, 2);
        auto word = [](std::string spelling, std::string ruby, LatticeRange range, float value) {
            auto n = std::make_shared<LatticeNode>(DicdataElement(std::move(spelling), std::move(ruby), 1285, 1285, 501, value), range);
            if (range.from == 0) n->prevs.push_back(RegisteredNode::beginningOfSentence());
            return n;
        };
        lattice.surfaceIndexedNodes[0] = {word("気", "キ", LatticeRange::surface(0, 1), -5),
                                          word("機", "キ", LatticeRange::surface(0, 1), -4),
                                          word(unknownWord, "キ", LatticeRange::surface(0, 1), -4.5f)};
        lattice.surfaceIndexedNodes[1] = {word("が", "ガ", LatticeRange::surface(1, 2), -2)};
        return pathTexts(*kana2kanji.search(text, lattice, 3).eos).front();
    };
    struct Case {
        std::optional<Weights> weights;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "機が"},        // the dictionary alone
        {Weights{0.2f, 0, 0}, "機が"},  // lifts of 3.7 at 0.2: less than the dictionary's 1
        {Weights{1, 0, 0}, "気が"},     // at 1 the model's pairs win
        {Weights{1, 0, 2}, "木が"},     // a word the model lacks, priced above the known ones
        {Weights{1, 0, -1}, "気が"},
        {Weights{1, 4, -9}, "気が"},    // with the unigrams: 気 alone is 0.5 behind 機
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(best(cases[i].weights, "木"), cases[i].expected) << i;
}

TEST_F(SearchTest, TheWordBeforeTheLastChoosesBetweenHomophonesThroughTheModelsTriples) {
    // After に the pair prefers 付 to the kana つ; after 本 に the triple prefers つ.
    const auto model = WordModel::fromBytes(WordModel::build(R"(
\data\
\1-grams:
-1.0	</s>
-99	<s>	-0.5
-2.0	ほ/本
-2.0	ほ/穂
-1.0	に/に
-2.5	つ/付
-3.0	つ/つ
\2-grams:
-2.0	<s> ほ/本
-2.0	<s> ほ/穂
-1.0	ほ/本 に/に	-0.5
-1.0	ほ/穂 に/に
-1.5	に/に つ/付
-2.5	に/に つ/つ
\3-grams:
-0.3	ほ/本 に/に つ/つ
\end\
)"));
    const auto text = directText("ほにつ");
    struct Case {
        std::vector<std::pair<std::string, float>> firsts;  // the words at the start and their values
        float context;
        int nBest;
        std::string expected;
    };
    const Case cases[] = {
        {{{"本", -5}}, 1, 3, "本につ"},
        {{{"本", -5}}, 0, 3, "本に付"},            // the pairs alone
        {{{"穂", -5}}, 1, 3, "穂に付"},            // no triple after 穂 に
        {{{"穂", -4.8f}, {"本", -5}}, 1, 3, "本につ"},  // に keeps the path through the worse 本 for its follower
        {{{"穂", -4.8f}, {"本", -5}}, 1, 1, "穂に付"},  // one path a node: 本 is gone before つ
        {{{"穂", -4.8f}, {"本", -5}}, 0, 3, "穂に付"},
    };
    // The best complete path's text and score.
    auto best = [](const LatticeNode& eos) {
        std::size_t at = 0;
        for (std::size_t i = 1; i < eos.prevs.size(); ++i)
            if (eos.prevs[i]->totalValue > eos.prevs[at]->totalValue) at = i;
        return std::make_pair(pathTexts(eos).at(at), eos.prevs.at(at)->totalValue);
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        kana2kanji.wordLinks = Kana2Kanji::WordLinks{model, 1, 0, -2, cases[c].context};
        auto word = [](std::string spelling, std::string ruby, LatticeRange range, float value) {
            auto n = std::make_shared<LatticeNode>(DicdataElement(std::move(spelling), std::move(ruby), 1285, 1285, 501, value), range);
            if (range.from == 0) n->prevs.push_back(RegisteredNode::beginningOfSentence());
            return n;
        };
        Lattice lattice(3, 3);
        for (const auto& [spelling, value] : cases[c].firsts)
            lattice.surfaceIndexedNodes[0].push_back(word(spelling, "ホ", LatticeRange::surface(0, 1), value));
        lattice.surfaceIndexedNodes[1] = {word("に", "ニ", LatticeRange::surface(1, 2), -2)};
        lattice.surfaceIndexedNodes[2] = {word("付", "ツ", LatticeRange::surface(2, 3), -2),
                                          word("つ", "ツ", LatticeRange::surface(2, 3), -2)};
        const auto swept = kana2kanji.search(text, lattice, cases[c].nBest);
        EXPECT_EQ(best(*swept.eos).first, cases[c].expected) << c;
        // The lattice reused, and a build constrained to nothing, price the paths as the sweep does.
        const auto again = kana2kanji.reuseLatticeForSameInput(text, swept.lattice);
        EXPECT_EQ(pathTexts(*again.eos), pathTexts(*swept.eos)) << c;
        Lattice fresh(3, 3);
        for (int position = 0; position < 3; ++position)
            for (const auto& n : lattice.surfaceIndexedNodes[static_cast<std::size_t>(position)])
                fresh.surfaceIndexedNodes[static_cast<std::size_t>(position)].push_back(
                    word(n->data.word, n->data.ruby, n->range, n->data.value()));
        DicdataStoreState state(folder.path());
        const auto constrained =
            kana2kanji.buildConstrainedLattice(text, cases[c].nBest, {{}, false, true}, std::move(fresh), state);
        EXPECT_EQ(best(*constrained.eos), best(*swept.eos)) << c;
    }
}

TEST_F(SearchTest, EachWordsPriceHoldsBackACutTheConnectionsReward) {
    // The class follows itself with a bonus of 1: 亜 い (-3, -2) beats 愛 (-5) unless each word pays 1 or more.
    writeCostRow(folder.path(), 1285, 1);
    open();
    const auto model = WordModel::fromBytes(WordModel::build("\\data\\\n\\1-grams:\n-1.0\t</s>\n-99\t<s>\n\\end\\\n"));
    const auto text = directText("あい");
    struct Case {
        bool withModel;
        float perWord;
        std::string expected;
    };
    const Case cases[] = {
        {true, 0, "亜い"},
        {true, -0.5f, "亜い"},
        {true, -1.5f, "愛"},
        {false, -1.5f, "亜い"},  // without the model the search keeps the dictionary's prices alone
    };
    for (const auto& c : cases) {
        kana2kanji.wordLinks = c.withModel ? Kana2Kanji::WordLinks{model, 0.6f, 0.4f, 0, 1, c.perWord} : Kana2Kanji::WordLinks{};
        Lattice lattice(2, 2);
        lattice.surfaceIndexedNodes[0] = {node("愛", LatticeRange::surface(0, 2), -5), node("亜", LatticeRange::surface(0, 1), -3)};
        lattice.surfaceIndexedNodes[1] = {node("い", LatticeRange::surface(1, 2), -2)};
        const auto result = kana2kanji.search(text, lattice, 3);
        std::size_t best = 0;
        for (std::size_t i = 1; i < result.eos->prevs.size(); ++i)
            if (result.eos->prevs[i]->totalValue > result.eos->prevs[best]->totalValue) best = i;
        EXPECT_EQ(pathTexts(*result.eos).at(best), c.expected) << c.perWord << " " << c.withModel;
    }
}

TEST_F(SearchTest, TwoPiecesThatCutAWordTheModelKnowsArePricedBehindIt) {
    // The noun's class follows itself with a bonus of 8.5, so 日 と (-7.5, -5.6)
    // beats 人 (-6.5) on the connections; the model rates ひと/人 2.0 above 日 then と.
    writeCostRow(folder.path(), 1285, 8.5f);
    open();
    const auto model = WordModel::fromBytes(WordModel::build(R"(
\data\
\1-grams:
-1.0	</s>
-99	<s>	-0.5
-3.9	ひと/人
-4.2	ひ/日	-0.4
-4.0	ひ/火
-1.7	と/と
\2-grams:
-1.7	ひ/日 と/と
-0.2	ひ/火 と/と
\end\
)"));
    const auto text = directText("ひと");
    auto word = [](std::string spelling, std::string ruby, LatticeRange range, float value) {
        auto n = std::make_shared<LatticeNode>(DicdataElement(std::move(spelling), std::move(ruby), 1285, 1285, 501, value), range);
        if (range.from == 0) n->prevs.push_back(RegisteredNode::beginningOfSentence());
        return n;
    };
    struct Case {
        const char* whole;  // the word over both pieces
        const char* first;  // the first piece
        float value;        // the whole word's
        float cut, margin;
        const char* expected;
    };
    const Case cases[] = {
        {"人", "日", -6.5f, 0, 0, "日と"},     // no price: the connections choose the cut
        {"人", "日", -6.5f, 1, 0.5f, "人"},    // the model rates 人 2.0 above 日 と
        {"人", "日", -6.5f, 1, 2.5f, "日と"},  // ... which is within this margin
        {"人", "火", -6.5f, 1, 0.5f, "火と"},  // the model has 火 と nearly as likely as 人
        {"仁", "日", -6.5f, 1, 0.5f, "日と"},  // the model lacks the whole word
        // As many model words as the pieces (火 と): another spelling, not a cut.
        {"火と", "日", -7.3f, 1, 0.5f, "日と"},
    };
    for (const auto& c : cases) {
        kana2kanji.wordLinks = Kana2Kanji::WordLinks{model, 0.6f, 0.4f, -2, 1, -0.5f, c.cut, c.margin};
        auto build = [&] {
            Lattice lattice(2, 2);
            lattice.surfaceIndexedNodes[0] = {word(c.whole, "ヒト", LatticeRange::surface(0, 2), c.value),
                                              word(c.first, "ヒ", LatticeRange::surface(0, 1), -7.5f)};
            lattice.surfaceIndexedNodes[1] = {word("と", "ト", LatticeRange::surface(1, 2), -5.6f)};
            return lattice;
        };
        auto best = [](const LatticeNode& eos) {
            std::size_t at = 0;
            for (std::size_t i = 1; i < eos.prevs.size(); ++i)
                if (eos.prevs[i]->totalValue > eos.prevs[at]->totalValue) at = i;
            return std::make_pair(pathTexts(eos).at(at), eos.prevs.at(at)->totalValue);
        };
        const auto swept = kana2kanji.search(text, build(), 3);
        EXPECT_EQ(best(*swept.eos).first, c.expected) << c.whole << c.first << " " << c.cut << " " << c.margin;
        // A constrained build and paths registered one by one price the cut as the sweep does.
        DicdataStoreState state(folder.path());
        const auto constrained = kana2kanji.buildConstrainedLattice(text, 3, {{}, false, true}, build(), state);
        EXPECT_EQ(best(*constrained.eos), best(*swept.eos)) << c.whole << c.first;
        const Lattice byOne = build();
        kana2kanji.findWholeWords(byOne);
        const auto& first = byOne.surfaceIndexedNodes[0][1];
        first->values = {first->prevs[0]->totalValue + first->data.value() + kana2kanji.modelWords(*first).own +
                         kana2kanji.startLink(*first) + store->getCCValue(0, first->data.lcid)};
        kana2kanji.connectNextNodes(*first, {}, byOne.surfaceIndexedNodes[1], 3);
        EXPECT_EQ(byOne.surfaceIndexedNodes[1][0]->prevs.at(0)->totalValue,
                  swept.lattice.surfaceIndexedNodes[1][0]->prevs.at(0)->totalValue)
            << c.whole << c.first;
    }
}

TEST_F(SearchTest, ReusingTheLatticeGivesTheSameEndEntriesSurfaceSideFirst) {
    const auto text = romajiText("kan");
    Lattice lattice(3, 2);
    lattice.inputIndexedNodes[0] = {node("かん", LatticeRange::input(0, 3), -3)};
    lattice.surfaceIndexedNodes[0] = {node("か", LatticeRange::surface(0, 1), -3)};
    lattice.surfaceIndexedNodes[1] = {node("n", LatticeRange::surface(1, 2), -3)};
    const auto first = kana2kanji.search(text, lattice, 5);
    const auto again = kana2kanji.reuseLatticeForSameInput(text, first.lattice);
    EXPECT_EQ(pathTexts(*first.eos), (std::vector<std::string>{"かん", "かn"}));
    EXPECT_EQ(pathTexts(*again.eos), (std::vector<std::string>{"かn", "かん"}));
    EXPECT_EQ(again.eos->prevs[1]->totalValue, first.eos->prevs[0]->totalValue);
}

TEST_F(SearchTest, AfterACommitTheRestIsScoredAfterTheCommittedWordsClass) {
    writeCostRow(folder.path(), 7, -1);
    open();
    const auto before = directText("あいう");
    Lattice lattice(3, 3);
    lattice.surfaceIndexedNodes[0] = {node("亜", LatticeRange::surface(0, 1), -5)};
    lattice.surfaceIndexedNodes[1] = {node("い", LatticeRange::surface(1, 2), -2, 261)};
    lattice.surfaceIndexedNodes[2] = {node("う", LatticeRange::surface(2, 3), -2)};
    auto built = kana2kanji.search(before, lattice, 5);

    Candidate committed("亜", -30, ComposingCount::surfaceCount(1), 77, {DicdataElement("亜", "ア", 7, 7, 77, -5)});
    auto after = before;
    after.prefixComplete(ComposingCount::surfaceCount(1));
    const auto updated = kana2kanji.updateLatticeAfterCommit(after, committed, 5, before, built.lattice);
    ASSERT_EQ(updated.lattice.surfaceIndexedNodes.size(), 2u);
    EXPECT_EQ(updated.lattice.surfaceIndexedNodes[0][0]->range, LatticeRange::surface(0, 1));
    ASSERT_EQ(pathTexts(*updated.eos), std::vector<std::string>{"いう"});
    // Row 7 (−1) into い, then −25 (no row 261) into う.
    EXPECT_EQ(updated.eos->prevs[0]->totalValue, -1 - 2 - 25 - 2);
    // The committed candidate's meaning id starts the first clause; a particle does not change it.
    EXPECT_EQ(candidateData(updated.eos->prevs[0]).clauses[0].clause.mid, 77);
}

TEST_F(SearchTest, PathsBecomeClausesAndCandidates) {
    writeMeaningMatrix(folder.path(), {{12 * 502 + 40, 2.5f}});
    open();
    // A noun, a particle joining it, then a noun that opens a clause.
    auto bos = RegisteredNode::beginningOfSentence();
    auto entry = [](RegisteredNodeRef prev, DicdataElement data, float total, LatticeRange range) {
        return std::make_shared<const RegisteredNode>(RegisteredNode{std::make_shared<const DicdataElement>(std::move(data)), std::move(prev), total, range});
    };
    const auto w1 = entry(bos, DicdataElement("今日", "キョウ", 1285, 1285, 12, -5), -10, LatticeRange::surface(0, 3));
    const auto w2 = entry(w1, DicdataElement("は", "ハ", 261, 261, 500, -1), -14, LatticeRange::surface(3, 4));
    const auto w3 = entry(w2, DicdataElement("晴れ", "ハレ", 1285, 1285, 40, -6), -20, LatticeRange::input(4, 6));
    const auto data = candidateData(w3);
    ASSERT_EQ(data.clauses.size(), 2u);
    EXPECT_EQ(data.clauses[0].clause.text, "今日は");
    EXPECT_EQ(data.clauses[0].clause.mid, 12);
    EXPECT_EQ(data.clauses[0].clause.nextLcid, 1285);
    EXPECT_EQ(data.clauses[0].clause.ranges,
              (std::vector<LatticeRange>{LatticeRange::input(0, 0), LatticeRange::surface(0, 3), LatticeRange::surface(3, 4)}));
    EXPECT_EQ(data.clauses[0].value, -14);
    EXPECT_EQ(data.clauses[1].clause.mid, 40);
    EXPECT_EQ(data.clauses[1].clause.nextLcid, 1316);
    EXPECT_EQ(data.clauses[1].clause.dataEndIndex, 2);
    const auto candidate = kana2kanji.makeCandidate(data);
    EXPECT_EQ(candidate.text, "今日は晴れ");
    EXPECT_EQ(candidate.value, -20 + 2.5f);
    EXPECT_EQ(candidate.lastMid, 40);
    EXPECT_EQ(candidate.composingCount,
              ComposingCount::composite(ComposingCount::surfaceCount(4), ComposingCount::inputCount(2)));
    EXPECT_EQ(candidate.rubyCount(), 6);
    std::vector<const RegisteredNode*> chain;
    const auto figures = kana2kanji.pathFigures(*w3, chain);
    EXPECT_EQ(figures.whole.text, "今日は晴れ");
    EXPECT_EQ(figures.whole.value, candidate.value);
    EXPECT_EQ(figures.whole.rubyCount, 6);
    EXPECT_EQ(figures.firstClause.text, "今日は");
    EXPECT_EQ(figures.firstClause.value, -14);
    EXPECT_EQ(figures.firstClause.rubyCount, 4);
    EXPECT_EQ(pathReading(*w3), "キョウハハレ");

    const auto onlyStart = candidateData(bos);
    ASSERT_EQ(onlyStart.clauses.size(), 1u);
    EXPECT_EQ(onlyStart.clauses[0].clause.dataEndIndex, -1);
    const auto empty = kana2kanji.makeCandidate(onlyStart);
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.composingCount, ComposingCount::inputCount(0));
    EXPECT_EQ(empty.lastMid, 500);
    const auto none = kana2kanji.pathFigures(*bos, chain);
    EXPECT_EQ(none.whole.text, "");
    EXPECT_EQ(none.whole.value, 0);
    EXPECT_EQ(none.firstClause.rubyCount, 0);

    const auto start = committedStartEntry(Candidate("", 0, ComposingCount::inputCount(0), 77, {}));
    EXPECT_EQ(start->data->rcid, 0);
    EXPECT_EQ(start->data->mid, 77);
}

TEST_F(SearchTest, JoiningUsesTheLeftWordsLeftClass) {
    writeCostRow(folder.path(), 10, -7);
    writeCostRow(folder.path(), 20, -100);
    open();
    const Candidate left("a", -3, ComposingCount::inputCount(2), 501, {DicdataElement("a", "ア", 10, 20, 501, -3)});
    const Candidate right("b", -4, ComposingCount::inputCount(3), 501, {DicdataElement("b", "イ", 30, 30, 501, -4)});
    const auto joined = kana2kanji.joinCandidates(left, right);
    EXPECT_EQ(joined.value, -7 - 3 - 4);
    EXPECT_EQ(joined.composingCount, ComposingCount::inputCount(5));
    EXPECT_EQ(joined.text, "ab");
    const Candidate wordless("", -1, ComposingCount::surfaceCount(3), 501, {});
    const auto plain = kana2kanji.joinCandidates(left, wordless);
    EXPECT_EQ(plain.value, -4);
    EXPECT_EQ(plain.composingCount.kind(), ComposingCount::Kind::composite);
}
