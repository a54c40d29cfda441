// Truncated and corrupted files must read as damaged or partial, never crash
// or index out of bounds (run under the sanitizers).

#include <gtest/gtest.h>

#include <random>

#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/long_term_learning_memory.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "platform/testing/mutation.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// Both class ids are 1285 and the meaning id is 501, inside the ranges that parsing accepts, so an
// id out of range after loading can only come from damaged bytes.
DicdataElement noun(const std::string& word, const std::string& ruby) {
    return DicdataElement(word, ruby, 1285, 1285, 501, -5);
}

// The readings combine 40 second letters with 10 third letters, since i / 40 reaches only 9: i =
// 83 gives カ, letters[3], letters[2]. All of them start with カ, so the words share the one trie
// that StoreFiles damages. The last word is read カ alone, which puts an entry on an inner node
// too.
std::vector<DicdataElement> sampleWords() {
    std::vector<DicdataElement> words;
    const auto letters = characters(fixtureCharacters);
    for (std::size_t i = 0; i < 400; ++i)
        words.push_back(noun("w" + std::to_string(i), "カ" + letters[i % 40].text() + letters[i / 40 % 40].text()));
    words.push_back(noun("蚊", "カ"));
    return words;
}

// Every trie walk the lookups use.
void exercise(const LOUDS& louds) {
    // The loop runs up to nodeCount() itself, so the index one past the last node is asked for as
    // well.
    for (std::int64_t node = 0; node <= louds.nodeCount(); ++node) {
        const auto range = louds.childNodeIndices(node);
        EXPECT_LE(range.upperBound, louds.nodeCount());
        // Steps of 17 hit both ends of the byte range, 0 and 255, in 16 searches. The results are
        // dropped: what counts is that the search stays in bounds.
        for (int c = 0; c < 256; c += 17) louds.searchCharNodeIndex(node, static_cast<std::uint8_t>(c));
    }
    // Node 1 is where the empty reading ends, so this walk can reach the whole trie; the last
    // argument limits how much of it is expanded.
    const auto below = louds.prefixNodeIndices(1, 0, 30, 5000);
    for (auto n : below) EXPECT_LT(n, louds.nodeCount());
}

}  // namespace

TEST(LoaderFuzz, TriesAndEntryFiles) {
    TemporaryFolder folder;
    writeFixtureList(folder.path(), "user", sampleWords());
    const auto chars = readBytes(folder / "user.loudschars2");
    const auto bits = readBytes(folder / "user.louds");
    const auto entries = readBytes(folder / "user0.loudstxt3");
    // The indices have their own generator with a fixed seed, so the same ones are drawn on every
    // run.
    std::mt19937 random(11);
    platform::testing::Mutator damaged(11);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        // Even rounds damage the node ids and odd rounds the bit vector, never both, so each is
        // checked against an intact partner.
        const bool damageChars = round % 2 == 0;
        const auto c = damageChars ? damaged(chars) : chars;
        const auto b = damageChars ? bits : damaged(bits);
        if (const auto louds = LOUDS::fromFileBytes(detail::byteSpan(c), detail::byteSpan(b))) {
            ++loaded;
            exercise(*louds);
        }
        const auto e = damaged(entries);
        std::vector<std::int64_t> indices;
        // The trie has at most 443 nodes (0, 1, カ, then 40 and 400 below it), so many indices up
        // to 2099 lie beyond the entry table and must give nothing.
        for (int i = 0; i < 40; ++i) indices.push_back(static_cast<std::int64_t>(random() % 2100));
        for (const auto& w : LOUDS::parseEntries(detail::byteSpan(e), indices)) {
            EXPECT_LT(w.lcid, classIDCount);
            EXPECT_LT(w.mid, meaningIDCount);
        }
    }
    // Without one loaded pair, exercise() would never run and the test would pass without walking
    // a trie.
    EXPECT_GT(loaded, 0);  // node id changes keep the shape: some damaged pairs still load
}

TEST(LoaderFuzz, StoreFiles) {
    TemporaryFolder folder;
    writeFixtureDictionary(folder.path(), sampleWords());
    std::string costs;
    // Each record is eight bytes, a 32-bit column followed by its float cost, so column 7 carries
    // -7 and the intact file has 320 bytes.
    for (std::int32_t column = 0; column < 40; ++column) {
        const float cost = -static_cast<float>(column);
        costs.append(reinterpret_cast<const char*>(&column), 4);
        costs.append(reinterpret_cast<const char*>(&cost), 4);
    }
    // Meaning ids run from 0 to 501, which makes 502 rows of 502 four-byte cells.
    const std::string matrix(502 * 502 * 4, '\0');
    const std::string csv = "ハ,は,261,261,501,-3.5\nガ,が,262,262,501,-3\n";
    const auto chid = readBytes(folder / "louds/charID.chid");
    // 30AB is the code point of カ, the first letter of every sample reading, so the lookup below
    // goes to these three files.
    const auto trieFiles = std::vector<std::string>{"louds/[30AB].louds", "louds/[30AB].loudschars2", "louds/[30AB]0.loudstxt3"};
    std::vector<std::string> originals;
    for (const auto& f : trieFiles) originals.push_back(readBytes(folder / f));

    platform::testing::Mutator damaged(5);
    for (int round = 0; round < 60; ++round) {
        platform::atomicWrite(folder / "cb/3.binary", damaged(costs));
        platform::atomicWrite(folder / "mm.binary", damaged(matrix));
        platform::atomicWrite(folder / "p/pc_3.csv", damaged(csv));
        // The character table stays intact in three rounds of four, so damaged tries are also
        // reached with working character ids, as in round 3.
        platform::atomicWrite(folder / "louds/charID.chid", round % 4 == 0 ? damaged(chid) : chid);
        for (std::size_t i = 0; i < trieFiles.size(); ++i)
            platform::atomicWrite(folder / trieFiles[i], round % 3 == 0 ? damaged(originals[i]) : originals[i]);
        // A new store each round has to read the files just written. The second argument
        // alternates, and together with the steps of 3 and 4 above the combinations repeat every
        // 12 rounds.
        DicdataStore store(folder.path(), round % 2 == 0);
        auto state = store.prepareState();
        // Only columns 0 to 35 of these were in the intact file; the rest, up to 1316, ask for
        // costs that were not stored there.
        for (std::int64_t column = 0; column < 1319; column += 7) store.getCCValue(3, column);
        store.getMMValue(3, 4);
        for (const auto& e : store.postCompositionPredictionEntries(3)) {
            EXPECT_LT(e.lcid, 1319);
            EXPECT_GE(e.lcid, 0);
            // The class id read from the damaged list goes straight back in as a column, which is
            // why its range is checked first.
            store.getCCValue(3, e.lcid);
        }
        store.lookupDicdata(ComposingText(0, {}, "かかか"), std::nullopt, SpanWindow{0, std::nullopt}, false, *state);
    }
}

TEST(LoaderFuzz, MemoryFilesAndUserDictionary) {
    TemporaryFolder dictionary, memoryFolder;
    // The main dictionary is empty and stays intact, so the damage in this test comes from the
    // memory folder alone.
    writeFixtureDictionary(dictionary.path(), {});
    const auto charIDs = fixtureCharIDs();
    TemporalLearningMemoryTrie trie;
    for (const auto& w : sampleWords()) trie.merge({{w, MetadataElement{100, 100, 3}}}, *DictionaryBuilder::charIDs(w.ruby, charIDs));
    LongTermLearningMemory::write(trie, memoryFolder.path());
    writeFixtureList(memoryFolder.path(), "user", sampleWords());
    const std::vector<std::string> names{"memory.louds", "memory.loudschars2", "memory.memorymetadata", "memory0.loudstxt3",
                                         "user.louds", "user.loudschars2", "user0.loudstxt3"};
    std::vector<std::string> originals;
    for (const auto& n : names) originals.push_back(readBytes(memoryFolder / n));

    std::mt19937 random(3);
    platform::testing::Mutator damaged(3);
    DicdataStore store(dictionary.path(), false);
    for (int round = 0; round < 80; ++round) {
        // One file is damaged per round while the other six are written back whole, so it must be
        // caught by its disagreement with intact neighbours. Writing all seven also undoes the
        // rewrite of the round before.
        const std::size_t target = random() % names.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            platform::atomicWrite(memoryFolder / names[i], i == target ? damaged(originals[i]) : originals[i]);
        // The store is kept for all rounds, but the state is new and is pointed at the folder
        // after the files have changed.
        auto state = store.prepareState();
        state->updateUserDictionaryURL(memoryFolder.path());
        state->updateLearningConfig({LearningType::onlyOutput, 1000, memoryFolder.path()});
        for (const auto& n : store.lookupDicdata(ComposingText(0, {}, "かかかか"), std::nullopt,
                                                 SpanWindow{0, std::nullopt}, false, *state))
            EXPECT_LT(n->data.rcid, classIDCount);
        // A rewrite over damaged files keeps what agrees and writes consistent files.
        LongTermLearningMemory::update({}, {}, memoryFolder.path(), 1000, charIDs, 100);
        EXPECT_TRUE(LOUDS::loadMemory(memoryFolder.path()).has_value());
        // The next round starts from the sample files again.
        for (const char* n : {"memory.louds.2", "memory.loudschars2.2", "memory.memorymetadata.2", "memory0.loudstxt3.2"})
            fs::remove(memoryFolder / n);
    }
}
