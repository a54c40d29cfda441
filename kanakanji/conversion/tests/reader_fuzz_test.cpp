// The text readers of the conversion package under short seeded fuzz loops
// (run under the sanitizers): the emoji table, input table files and the
// user's templates; and the emoji line that once built 100 million strings.

#include <gtest/gtest.h>

#include <filesystem>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/input_style_manager.h"
#include "kanakanji/conversion/template_literal.h"
#include "kanakanji/conversion/text_replacer.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"

using namespace kanakanji;
using Target = ConverterBehaviorSemantics::ReplacementTarget;

namespace {
// The path is captured by value, so the replacer can still ask for it after the argument is gone.
TextReplacer replacerOf(const std::filesystem::path& file) {
    return TextReplacer([file] { return file; });
}
}  // namespace

// 10,000 keys and 10,000 variations on one 118 KB line once made every key a
// copy of every variation (3.2 GB); the keys now share the line's group.
TEST(EmojiTable, ALineWithManyKeysAndVariationsStaysTheSizeOfTheLine) {
    platform::testing::TemporaryFolder folder;
    // A line holds the emoji, its keys and its variations, split by tabs, with commas inside the
    // lists. Each list is 48,890 bytes of names and 9,999 commas, which gives about 118 KB for
    // both.
    std::string line = "😀\t";
    for (int i = 0; i < 10'000; ++i) line += (i ? "," : "") + std::string("k") + std::to_string(i);
    line += "\t";
    for (int i = 0; i < 10'000; ++i) line += (i ? "," : "") + std::string("v") + std::to_string(i);
    ASSERT_GT(line.size(), 110'000u);
    // The second line repeats k7, so one search has to gather results from two lines.
    platform::atomicWrite(folder / "emoji.txt", line + "\n🙂\tk7\t\n");
    const TextReplacer replacer = replacerOf(folder / "emoji.txt");
    const auto all = replacer.getSearchResult("k7", {Target::emoji}, false);
    // 😀, its 10,000 variations and 🙂 make 10,002.
    ASSERT_EQ(all.size(), 10'002u);
    EXPECT_EQ(all[0].text, "😀");
    EXPECT_EQ(all[1].text, "v0");
    EXPECT_EQ(all.back().text, "🙂");
    // With the last argument true only the base emoji is returned, without its variations.
    const auto bases = replacer.getSearchResult("k9999", {Target::emoji}, true);
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases[0].text, "😀");
    EXPECT_EQ(replacer.getReplacementCandidate("", "😀", "", {Target::emoji}).size(), 10'000u);
}

TEST(ReaderFuzz, EmojiTablesReadWhatTheyCan) {
    platform::testing::TemporaryFolder folder;
    // The samples already hold the odd cases: an empty key between commas, a blank line, a CRLF
    // ending, an emoji of two code points and a base that occurs twice.
    const std::vector<std::string> samples = {
        "👍\tいいね,,ぐっど\t👍🏻,👍🏼\n\n👌\tいいね\t\n✋\tて\t🤚\r\n🇯🇵\tにほん\t\n",
        "😀\ta,b,c\tx,y\n😀\tb\t\n",
    };
    platform::testing::fuzz(samples, 400, 4, [&](const std::string& bytes, int round) {
        platform::atomicWrite(folder / "emoji.txt", bytes);
        const TextReplacer replacer = replacerOf(folder / "emoji.txt");
        for (const char* query : {"いいね", "b", "て", ""})
            for (const auto& item : replacer.getSearchResult(query, {Target::emoji}, round % 2 == 0))
                EXPECT_EQ(item.query, query);
        // The results are not checked, only that the call survives. 🤚 occurs as a variation and x
        // in no sample.
        for (const char* center : {"👍", "😀", "🤚", "x"}) replacer.getReplacementCandidate("a👍", center, "", {Target::emoji});
    });
}

TEST(ReaderFuzz, InputTableFilesLoadOrAreRefused) {
    platform::testing::TemporaryFolder folder;
    // Besides plain rules there are empty outputs, a brace that is never closed, an unknown name
    // in braces and a CRLF line.
    const std::vector<std::string> samples = {
        "# comment\nka\tカ\na\t\tb\nz\t\n{\ty\n{lbracket}\tx\na{b\tc\n{foo}\tf\n"
        "n{any character}\tん{any character}\n{shift 0}\tを\r\n{composition-separator}\t\n",
        "kya\tきゃ\nnn\tん\nxtu\tっ\n-\tー\n",
    };
    platform::testing::fuzz(samples, 300, 5, [&](const std::string& bytes, int) {
        (void)InputStyleManager::checkFormat(bytes);
        platform::atomicWrite(folder / "table.tsv", bytes);
        // Only this error type counts as a refusal. The catch lets no other exception pass as one.
        try {
            const InputTable table = InputStyleManager::loadTable(FileURL::fromPath((folder / "table.tsv").string()));
            // A table that loads must also work. The buffer is kept across the keys, since rules
            // such as kya need the earlier ones.
            CharacterList buffer;
            for (auto& c : characters("kyaan{n-xtu")) table.apply(InputPiece(std::move(c)), buffer);
            table.apply(InputPiece::compositionSeparator(), buffer);
        } catch (const InputTableFileError&) {
        }
    });
}

TEST(ReaderFuzz, TemplateFilesLoadOrGiveTheBuiltInOnes) {
    platform::testing::TemporaryFolder folder;
    // The file has to be saved before the samples are listed, because the first sample is read
    // back from it. The rounds then overwrite it.
    TemplateData::save(TemplateData::builtIn(), folder.path());
    const std::vector<std::string> samples = {
        platform::readFile(folder / std::string(TemplateData::dataFileName)),
        R"([{"name":"d","template":"<date format=\"yyyy\" type=\"western\" language=\"en_US\" delta=\"0\" deltaunit=\"1\">"},)"
        R"({"name":"r","template":"<random type=\"int\" value=\"1,6\">"}])",
    };
    platform::testing::fuzz(samples, 300, 6, [&](const std::string& bytes, int) {
        platform::atomicWrite(folder / std::string(TemplateData::dataFileName), bytes);
        // There is no catch here: load is expected to return templates even for a broken file, and
        // each of them must give a preview.
        for (const auto& t : TemplateData::load(folder.path())) (void)t.previewString();
    });
}
