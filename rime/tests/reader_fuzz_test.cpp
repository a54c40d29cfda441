// The Chinese engine's text readers under short seeded fuzz loops (run under
// the sanitizers): the word table, readings looked up in it, the algebra file
// reader and its rules.

#include <gtest/gtest.h>

#include <array>

#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "rime/tests/support/test_folder.h"
#include "rime/chinese_readings.h"
#include "rime/pinyin_words.h"
#include "rime/spelling_algebra.h"

namespace ravo {
namespace {

TEST(ReaderFuzz, WordTablesAndReadingsReadWhatTheyCan) {
    // The samples already hold the awkward cases, such as mixed line ends, a heading, a blank line
    // and a negative count, so small changes to them land near the edges of the parser.
    const std::vector<std::string> samples = {
        "中国\tzhong guo\t120\n中\tzhong\t80\r\n国\tguo\t70\n你好\tni hao\t-3.5\n# note\n\n人民\tren min\t9e99\n",
        "西安\txi an\t10\n先\txian\t20\n",
    };
    const std::array<std::string, 2> zhongGuo = {"zhong", "guo"};
    // Most results are thrown away: the point is that the calls return. What is checked is that no
    // listed spelling is empty. Nothing is caught here, so a bad line has to be skipped, not
    // answered with an exception.
    platform::testing::fuzz(samples, 500, 10, [&](const std::string& bytes, int) {
        const PinyinWords words(bytes);
        (void)words.logProbability("中国", zhongGuo);
        for (const auto& spelling : words.spellings(zhongGuo)) EXPECT_FALSE(spelling.text.empty());
        (void)words.spellings(std::span<const std::string>(zhongGuo).first(1));
        (void)ChineseReadings::syllables("中国人民", bytes);
        (void)ChineseReadings::syllables("", bytes);
    });
}

TEST(ReaderFuzz, AlgebraFilesAndRulesParseOrAreLeftOut) {
    const std::vector<std::string> samples = {
        "toneless:\n  __append:\n    - xlit/āáǎà/aaaa/\n    - xform/^([zcs])h/$1/\n    - derive/(\\w)ng$/$1n/\n"
        "lite:\n  xiaohe:\n    __append:\n      - xform/g/h/\n      - abbrev/^(.).+$/$1/\n",
        "__append:\n  - erase/^xx$/\n  - fuzz/a/b/\n",
    };
    platform::testing::fuzz(samples, 400, 11, [](const std::string& bytes, int) {
        // The key paths are one to three levels deep, to match the nesting in the samples.
        for (const auto& keys : {std::vector<std::string>{"toneless", "__append"},
                                 std::vector<std::string>{"lite", "xiaohe", "__append"},
                                 std::vector<std::string>{"__append"}}) {
            const auto rules = SpellingAlgebra::list(keys, bytes);
            // A path that the changed text no longer holds gives no list, and there is nothing to
            // apply.
            if (!rules) continue;
            const SpellingAlgebra algebra(*rules);
            // Rules that could be read are also run, since a damaged pattern may show only then.
            // The empty syllable is included.
            for (const char* syllable : {"zhang", "an", "", "shuang"}) (void)algebra.spellings(syllable);
        }
    });
}

TEST(ReaderFuzz, BinaryWordTablesReadWhatTheyCanOrAreRefused) {
    const std::vector<std::string> samples = {
        PinyinWords::fromLines({"中国\tzhong guo\t120", "中\tzhong\t80", "国\tguo\t70", "钟\tzhong\t5"}).binary(),
        PinyinWords::fromLines({"西安\txi an\t10", "先\txian\t20"}).binary(),
    };
    const std::array<std::string, 2> zhongGuo = {"zhong", "guo"};
    // Lives outside the loop; each round overwrites the same file in it.
    test::TemporaryFolder folder;
    const auto file = folder.path() / "words.bin";
    platform::testing::fuzz(samples, 400, 12, [&](const std::string& bytes, int) {
        platform::atomicWrite(file, bytes);
        // A FileError is the one accepted refusal. Bytes that do read as a table must stand up to
        // lookups as well.
        try {
            const auto words = PinyinWords::fromBinaryFile(file);
            (void)words.logProbability("中国", zhongGuo);
            // Looks up both syllables, then the first alone, and asks for the size of each text
            // found. Unlike in the text test, an empty one is no error here.
            for (const auto& one : {std::span<const std::string>(zhongGuo), std::span<const std::string>(zhongGuo).first(1)})
                for (const auto& spelling : words.spellings(one)) (void)spelling.text.size();
        } catch (const platform::FileError&) {
        }
    });
}

}  // namespace
}  // namespace ravo
