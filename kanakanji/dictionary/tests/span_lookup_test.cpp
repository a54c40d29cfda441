/*
 * Looks words up in a small dictionary written to a temporary folder and checks which nodes come
 * back, over which ranges and at what values. The fixture writes the dictionary, opens a store on
 * it and prepares a state, and each lookup then takes a text, an input window, a surface window
 * and that state. Text comes either as bare kana or as romaji keystrokes, so spans can be counted
 * in kana or in keys. Several tests change the state between lookups (typo rules, keyboard
 * language, learning), so the order of steps inside them matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// The fixed ids 1285 and 501 tell a dictionary word from a fallback one, whose left id in these
// tests is 1288, 1295 or 5.
DicdataElement noun(const std::string& word, const std::string& ruby, float value = -5) {
    return DicdataElement(word, ruby, 1285, 1285, 501, value);
}

ComposingText surfaceOnly(const std::string& kana) { return ComposingText(0, {}, kana); }

ComposingText typed(std::string_view romaji) {
    ComposingText c;
    // Keys go in one at a time, so "kaka" makes four input elements but only two kana, and input
    // and surface indices differ.
    for (const auto& ch : characters(romaji)) c.insertAtCursorPosition(ch.text(), InputStyle::roman2kana());
    return c;
}

struct Found {
    std::string word;
    std::string ruby;
    std::int64_t cid;
    std::int64_t mid;
    float value;
    // Floats are compared exactly, so an expected value that is not a round number must be written
    // as a calculation, as 1.0f / 3 - 17 is below.
    bool operator==(const Found&) const = default;
};

// Lets GoogleTest print a readable word when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << f.word << "/" << f.ruby << " " << f.cid << " " << f.mid << " " << f.value;
}

std::vector<Found> found(const std::vector<LatticeNodeRef>& nodes) {
    std::vector<Found> out;
    for (const auto& n : nodes) out.push_back({n->data.word, n->data.ruby, n->data.lcid, n->data.mid, n->data.value()});
    return out;
}

// Returns the first match as a pointer into the given vector, valid only while that vector lives
// and is not reassigned. With a temporary vector it may be used only within the same statement.
const LatticeNodeRef* nodeOf(const std::vector<LatticeNodeRef>& nodes, const std::string& word) {
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n->data.word == word; });
    return it == nodes.end() ? nullptr : &*it;
}

class SpanLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // 画家 and 雅歌 share a reading but differ in value, -8 against -15.5, so that a typo penalty
        // can keep one and drop the other.
        writeFixtureDictionary(dictionary.path(), {noun("日本", "ニホン"), noun("二", "ニ"), noun("日本語", "ニホンゴ"),
                                                   noun("本", "ホン"), noun("画家", "ガカ", -8), noun("雅歌", "ガカ", -15.5f),
                                                   noun("蚊", "カ")});
        store = std::make_shared<DicdataStore>(dictionary.path(), false);
        state = store->prepareState();
    }
    // The ends are a half-open range of last-kana indices: start 0 with ends (2, 3) yields only
    // the span of three characters. Without ends, spans of every allowed length are tried.
    std::vector<LatticeNodeRef> surface(const std::string& kana, std::int64_t start,
                                        std::optional<std::pair<std::int64_t, std::int64_t>> ends = std::nullopt) {
        return store->lookupDicdata(surfaceOnly(kana), std::nullopt, SpanWindow{start, ends}, false, *state);
    }

    // Declared first, so it is destroyed after the store and the state that were built on it.
    TemporaryFolder dictionary;
    std::shared_ptr<DicdataStore> store;
    std::shared_ptr<DicdataStoreState> state;
};

}  // namespace

TEST_F(SpanLookup, DictionaryWordsOfEverySpan) {
    const auto nodes = surface("にほんご", 0);
    for (const char* word : {"二", "日本", "日本語"}) {
        const auto* node = nodeOf(nodes, word);
        ASSERT_NE(node, nullptr) << word;
        // A word that starts the text gets the sentence start as its one predecessor, and one
        // value to go with it.
        ASSERT_EQ((*node)->prevs.size(), 1u);
        EXPECT_EQ(*(*node)->prevs[0]->data, DicdataElement::bosElement());
        EXPECT_EQ((*node)->values, NodeVector<float>{-5.0f});
    }
    EXPECT_EQ((*nodeOf(nodes, "日本語"))->range, LatticeRange::surface(0, 4));
    // 本 begins at the second kana, so a lookup that starts at 0 must not return it.
    EXPECT_EQ(nodeOf(nodes, "本"), nullptr);

    const auto later = surface("にほんご", 1);
    const auto* hon = nodeOf(later, "本");
    ASSERT_NE(hon, nullptr);
    // Away from the start of the text the lookup leaves the predecessors empty.
    EXPECT_TRUE((*hon)->prevs.empty());
    EXPECT_EQ((*hon)->range, LatticeRange::surface(1, 3));
}

TEST_F(SpanLookup, EmptyWindowsAndTheLengthLimit) {
    EXPECT_TRUE(surface("にほんごにほんご", 0, std::make_pair(5, 5)).empty());
    // An end at 2 would fit a start of 2, but the range begins before the start, so the whole
    // window counts as empty.
    EXPECT_TRUE(surface("にほんご", 2, std::make_pair(1, 3)).empty());
    EXPECT_TRUE(store->lookupDicdata(surfaceOnly("にほん"), std::nullopt, std::nullopt, false, *state).empty());
    // A bad input window empties the result even with a good surface window.
    EXPECT_TRUE(store->lookupDicdata(typed("niho"), SpanWindow{0, std::make_pair(3, 2)}, SpanWindow{0, std::nullopt},
                                     false, *state)
                    .empty());
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "に";
    std::int64_t farthest = 0;
    for (const auto& n : surface(thirty, 5)) farthest = std::max(farthest, n->range.to);
    // The text goes on to 30, but a span takes in at most 20 kana: 5 + 20 = 25.
    EXPECT_EQ(farthest, 25);
}

TEST_F(SpanLookup, FallbackWordsForOneKana) {
    const auto nodes = surface("に", 0);
    const auto words = found(nodes);
    // Fallback words follow the dictionary words, so the last four are checked apart. 二 appears
    // twice, here as a number with id 1295 and at the front as the dictionary's noun.
    const std::vector<Found> tail(words.end() - 4, words.end());
    EXPECT_EQ(tail, (std::vector<Found>{{"二", "ニ", 1295, 452, 1.0f / 3 - 17},
                                        {"2", "ニ", 1295, 452, -12},
                                        {"に", "ニ", 1288, 501, -13},
                                        {"ニ", "ニ", 1288, 501, -14}}));
    EXPECT_EQ(words.front(), (Found{"二", "ニ", 1285, 501, -5}));  // the dictionary word comes first
}

TEST_F(SpanLookup, FallbackDigitsAndSymbols) {
    auto words = found(surface("123", 0, std::make_pair(2, 3)));
    EXPECT_NE(std::find(words.begin(), words.end(), Found{"123", "123", 1295, 361, -14}), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), Found{"百二十三", "123", 1295, 361, -16}), words.end());
    // 23 inside 123 touches a digit.
    words = found(surface("123", 1, std::make_pair(2, 3)));
    // 1295 is the id both number words carried above, so none may come from the partial span.
    EXPECT_EQ(std::count_if(words.begin(), words.end(), [](const Found& f) { return f.cid == 1295; }), 0);

    // The whole list is compared, so order counts and no other word may appear. The symbol comes
    // under two ids at -14, and its half-width form costs 5 more.
    EXPECT_EQ(found(surface("＋", 0)), (std::vector<Found>{{"＋", "＋", 1288, 501, -14},
                                                           {"＋", "＋", 5, 501, -14},
                                                           {"+", "＋", 5, 501, -19}}));
    EXPECT_EQ(found(surface("+", 0)), (std::vector<Found>{{"+", "+", 1288, 501, -14},
                                                          {"+", "+", 5, 501, -14},
                                                          {"＋", "+", 5, 501, -19},
                                                          {"±", "+", 5, 501, -34},
                                                          {"⊕", "+", 5, 501, -39}}));
    // A variant that has a full-width form gets it right after it.
    words = found(surface("[", 0));
    const auto less = std::find(words.begin(), words.end(), Found{"<", "[", 5, 501, -44});
    ASSERT_NE(less, words.end());
    // The full-width form costs 5 more than the variant it follows: -44 - 5 = -49.
    EXPECT_EQ(*(less + 1), (Found{"＜", "[", 5, 501, -49}));

    // The language is read from the state at lookup, so it is changed only after the lookups
    // above. Latin letters then give a word with id 40 where the kana and symbols had 501.
    state->keyboardLanguage = KeyboardLanguage::en_US;
    words = found(surface("abc", 0, std::make_pair(2, 3)));
    EXPECT_NE(std::find(words.begin(), words.end(), Found{"abc", "abc", 1288, 40, -14}), words.end());
}

TEST_F(SpanLookup, VariantTable) {
    const auto& variants = DicdataStore::characterVariants();
    EXPECT_EQ(variants.at("<"), (std::vector<std::string>{"<", "≦", "≪", "〈", "《", "‹", "«", "(", "{", "["}));
    // The lists belong to their keys and are not shared: both begin alike, but < goes on to ASCII
    // brackets and 《 to Japanese ones.
    EXPECT_EQ(variants.at("《"), (std::vector<std::string>{"<", "≦", "≪", "〈", "《", "‹", "«", "「", "『", "（", "［", "【"}));
    EXPECT_EQ(DicdataStore::fullwidthToHalfwidthSymbols().size(), 29u);
    EXPECT_EQ(DicdataStore::fullwidthToHalfwidthSymbols().at("ー"), "ｰ");
    // An entry may map to itself, so finding a symbol in this table does not mean that its
    // half-width form differs.
    EXPECT_EQ(DicdataStore::fullwidthToHalfwidthSymbols().at("〜"), "〜");
}

TEST_F(SpanLookup, TypoCorrectedReadingsPayTheirPenalty) {
    ASSERT_TRUE(state->setAdditionalTypoRules({{"k", "g", 2.0f}}));
    // Input k a k a: as typed カカ, corrected ガカ with penalty 2.
    const auto nodes = store->lookupDicdata(typed("kaka"), SpanWindow{0, std::nullopt}, std::nullopt, false, *state);
    // By the measure used for 雅歌 below, 画家 gets -8 - 1 + 17 = 8, well above 1, and stays.
    const auto* painter = nodeOf(nodes, "画家");
    ASSERT_NE(painter, nullptr);
    EXPECT_FLOAT_EQ((*painter)->data.adjust, -1.0f);
    // The node's value already includes the adjustment: -8 - 1 = -9.
    EXPECT_FLOAT_EQ((*painter)->values[0], -9.0f);
    EXPECT_EQ((*painter)->range, LatticeRange::input(0, 4));
    EXPECT_NE(nodeOf(nodes, "蚊"), nullptr);
    EXPECT_EQ(nodeOf(nodes, "雅歌"), nullptr);  // d = -15.5 - 1 + 17 = 0.5 < 1
    // Without extra rules and without typo correction only the typed readings count.
    ASSERT_TRUE(state->setAdditionalTypoRules({}));
    // An empty rule list replaces the earlier one, and the same state must not bring back the
    // corrected reading it found before.
    EXPECT_EQ(nodeOf(store->lookupDicdata(typed("kaka"), SpanWindow{0, std::nullopt}, std::nullopt, false, *state), "画家"),
              nullptr);
}

TEST_F(SpanLookup, SurfaceIndexWinsOverAnEqualInputIndex) {
    const auto text = typed("ka");
    const auto nodes = store->lookupDicdata(text, SpanWindow{0, std::nullopt}, SpanWindow{0, std::nullopt}, false, *state);
    const auto count = std::count_if(nodes.begin(), nodes.end(), [](const auto& n) { return n->data.word == "蚊"; });
    // The one key pair "ka" is both input 0 to 2 and surface 0 to 1, so without merging 蚊 would
    // come twice.
    ASSERT_EQ(count, 1);
    EXPECT_EQ((*nodeOf(nodes, "蚊"))->range, LatticeRange::surface(0, 1));
}

TEST_F(SpanLookup, LearnedAndRunTimeWords) {
    TemporaryFolder user, memoryFolder;
    writeFixtureList(user.path(), "user", {noun("仁本", "ニホン")});
    state->updateUserDictionaryURL(user.path());
    state->updateLearningConfig({LearningType::inputAndOutput, 100, memoryFolder.path()});
    state->learningMemoryManager.learn({}, {noun("二本", "ニホン")});
    state->learningMemoryManager.save();
    // Learned after the save, so 似本 is not in the saved files while 二本 is; the lookup has to read
    // both places.
    state->learningMemoryManager.learn({}, {noun("似本", "ニホン")});
    state->setDynamicUserDictionary({noun("ニホンゴワカル", "ニホンゴワカル"), noun("煮本", "ニホン")});

    auto nodes = surface("にほん", 0);
    for (const char* word : {"日本", "仁本", "二本", "似本", "煮本"}) EXPECT_NE(nodeOf(nodes, word), nullptr) << word;
    EXPECT_EQ((*nodeOf(nodes, "仁本"))->data.metadata, DicdataElementMetadata::isFromUserDictionary);
    EXPECT_EQ((*nodeOf(nodes, "二本"))->data.metadata, DicdataElementMetadata::isLearned);
    EXPECT_FLOAT_EQ((*nodeOf(nodes, "似本"))->data.value(), learnedValue(3, 1));

    // A run-time word that goes on keeps the readings that lead to it.
    nodes = surface("にほんごわかる", 0);
    // The fixture's own dictionary ends at ニホンゴ, so only the run-time word can carry the reading
    // on to seven kana.
    EXPECT_NE(nodeOf(nodes, "ニホンゴワカル"), nullptr);

    // A collapsed memory (a marker whose temporaries are gone) is not read;
    // learning off reads no learned word.
    fs::remove(memoryFolder / "memory.loudschars2.2");
    platform::atomicWrite(memoryFolder / ".pause", "");
    // This save meets the marker without the file it needs, which puts the memory into the
    // collapsed state asserted next.
    state->learningMemoryManager.save();
    ASSERT_TRUE(state->learningMemoryManager.memoryCollapsed());
    nodes = surface("にほん", 0);
    EXPECT_EQ(nodeOf(nodes, "二本"), nullptr);
    state->updateLearningConfig({LearningType::nothing, 100, memoryFolder.path()});
    EXPECT_EQ(nodeOf(surface("にほん", 0), "似本"), nullptr);
}
