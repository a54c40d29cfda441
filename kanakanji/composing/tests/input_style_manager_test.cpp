/*
 * Checks how input tables are found by id, loaded from text files and examined for format errors.
 * One shared manager serves built-in, registered and file-based tables, so names registered and
 * files loaded in one test remain known for the rest of the process. An id that cannot be resolved
 * yields an empty table and a logged warning, whereas loading a file directly throws. The format
 * check is stricter than the loader: it reports lines the loader would accept.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "kanakanji/composing/input_style_manager.h"
#include "kanakanji/composing/tests/logged.h"

using namespace kanakanji;

namespace {

using Manager = InputStyleManager;
using Case = Manager::FormatErrorCase;
using Error = Manager::FormatError;
using Side = Manager::Side;

using Messages = std::vector<std::string>;
using kanakanji::testing::loggedBy;

std::vector<Error> problems(std::string_view content) { return Manager::checkFormat(content).errors; }

// Feeds the characters through the table one by one. The buffer carries pending letters from one
// step to the next.
std::string typed(const InputTable& table, std::string_view text) {
    CharacterList buffer;
    for (auto& c : characters(text)) table.apply(InputPiece(std::move(c)), buffer);
    return joined(buffer);
}

InputTable::Key keyOf(std::string_view text) {
    InputTable::Key key;
    for (auto& c : characters(text)) key.emplace_back(InputPiece(std::move(c)));
    return key;
}

// Gives every test its own folder, named after the process id and the test, so test processes
// running at once do not touch the same files.
class TableFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("kanakanji-tables-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    FileURL write(const std::string& name, std::string_view content) {
        const auto path = folder_ / name;
        // Binary mode keeps line endings and invalid bytes exactly as given. The temporary stream
        // closes at the end of this statement, so the file is complete before its URL is returned.
        std::ofstream(path, std::ios::binary) << content;
        return FileURL::fromPath(path.string());
    }
    std::filesystem::path folder_;
};

}  // namespace

TEST(InputStyleManager, BuiltInTablesAreRegistered) {
    auto& manager = Manager::shared();
    EXPECT_EQ(&manager, &Manager::shared());
    EXPECT_EQ(typed(manager.table(InputTableID::defaultRomanToKana()), "kya"), "きゃ");
    EXPECT_EQ(typed(manager.table(InputTableID::defaultAZIK()), "kz"), "かん");
    EXPECT_EQ(typed(manager.table(InputTableID::defaultKanaJIS()), "か＠"), "が");
    EXPECT_EQ(typed(manager.table(InputTableID::defaultKanaUS()), "）"), "を");
    // A longest key of 0 marks a table without rules. The tests below use this to recognise the
    // fallback table.
    EXPECT_EQ(manager.table(InputTableID::empty()).maxKeyCount(), 0);
}

TEST(InputStyleManager, NamedTablesWarnUntilRegistered) {
    auto& manager = Manager::shared();
    // The name must not be registered anywhere else in this process, since the first half of the
    // test relies on it being unknown.
    const auto id = InputTableID::tableName("greek-test");
    const Messages warning{
        "Warning: Input table greek-test not found. Register the table with "
        "`InputStyleManager.registerInputStyle` first."};
    auto out = loggedBy([&] { EXPECT_EQ(manager.table(id).maxKeyCount(), 0); });
    EXPECT_EQ(out, warning);
    // The failed lookup is not remembered as an answer, so a second request warns again.
    out = loggedBy([&] { manager.table(id); });
    EXPECT_EQ(out, warning);

    Manager::registerInputStyle(InputTable(InputTable::BaseMapping{{keyOf("a"), {Character("α")}}}), "greek-test");
    out = loggedBy([&] { EXPECT_EQ(typed(manager.table(id), "a"), "α"); });
    EXPECT_EQ(out, Messages{});
    // Registering under a name already in use replaces the earlier table, and later lookups see
    // the new one.
    Manager::registerInputStyle(InputTable(InputTable::BaseMapping{{keyOf("a"), {Character("ά")}}}), "greek-test");
    EXPECT_EQ(typed(manager.table(id), "a"), "ά");
}

TEST_F(TableFile, LoadsRulesSkippingWhatItCannotUse) {
    const auto url = write("t.tsv",
                           "# comment\n"
                           "ka\tカ\n"
                           "a\t\tb\n"           // repeated tabs are ignored
                           "z\t\n"              // no value: skipped
                           "nothing here\n"     // no tab: skipped
                           "  #x\ty\n"          // not a comment
                           "{\ty\n"
                           "{lbracket}\tx\n"    // the same key: the later rule wins
                           "a{b\tc\n"
                           "{foo}\tf\n"
                           "n{any character}\tん{any character}\n"
                           "{shift 0}\tを\r\n"
                           "{composition-separator}\t\n");
    const InputTable table = Manager::loadTable(url);
    const auto& rules = table.baseMapping();
    // Eight rules are left: ka, a, the indented #x, the single brace, a{b, {foo}, the n wildcard
    // and shift 0. The two brace lines share a key and count once.
    EXPECT_EQ(rules.size(), 8u);
    EXPECT_EQ(typed(table, "ka"), "カ");
    EXPECT_EQ(typed(table, "a"), "b");
    EXPECT_TRUE(rules.contains(keyOf("  #x")));
    EXPECT_EQ(rules.at(keyOf("{")), InputTable::Value{Character("x")});
    EXPECT_TRUE(rules.contains(keyOf("a{b")));
    // A token with an unknown name is kept as ordinary characters, braces included.
    EXPECT_TRUE(rules.contains(keyOf("{foo}")));
    // The wildcard in the value repeats what the one in the key matched, here k.
    EXPECT_EQ(typed(table, "nk"), "んk");
    CharacterList buffer;
    // The shifted zero needs a key piece, because a plain character carries no modifiers. Its line
    // ended in \r\n, and the carriage return must not become part of the value.
    table.apply(InputPiece::key(Character("0"), {InputPiece::Modifier::shift}), buffer);
    EXPECT_EQ(joined(buffer), "を");
    // The line has a tab but nothing after it, so it is skipped like the z line.
    EXPECT_FALSE(rules.contains({InputTable::KeyElement(InputPiece::compositionSeparator())}));
}

TEST_F(TableFile, CustomIdsLoadOnceAndWarnOnFailure) {
    auto& manager = Manager::shared();
    const auto url = write("custom.tsv", "a\tあ\n");
    const auto id = InputTableID::custom(url);
    EXPECT_EQ(typed(manager.table(id), "a"), "あ");
    std::filesystem::remove(url.path());
    EXPECT_EQ(typed(manager.table(id), "a"), "あ");  // cached under its id

    const auto missing = InputTableID::custom(FileURL::fromPath((folder_ / "missing.tsv").string()));
    // Going through the manager, a missing file gives an empty table and a warning, not an
    // exception.
    const auto out = loggedBy([&] { EXPECT_EQ(manager.table(missing).maxKeyCount(), 0); });
    EXPECT_EQ(out, Messages{"Warning: Input table at the path " + missing.payload() + " was not found."});
    write("missing.tsv", "b\tぶ\n");  // nothing was stored: the next request reads the file
    EXPECT_EQ(typed(manager.table(missing), "b"), "ぶ");

    // The byte 0xff cannot occur in UTF-8, so the text cannot be decoded. It raises the same error
    // type as a file that does not exist.
    const auto bad = write("bad.tsv", "a\t\xff\n");
    EXPECT_THROW(Manager::loadTable(bad), InputTableFileError);
    EXPECT_THROW(Manager::loadTable(FileURL::fromPath((folder_ / "none.tsv").string())), InputTableFileError);
}

TEST(InputStyleManagerFormat, ReportsEveryProblemWithItsLine) {
    const struct {
        const char* content;
        std::vector<Error> expected;
    } cases[] = {
        {"a\t\tb", {{0, Case::invalidTabCount(2)}}},
        {"a\t", {}},
        {"abc", {{0, Case::invalidTabCount(0)}}},
        {"{\ty\n{lbracket}\tx", {{0, Case::unclosedBrace()}, {1, Case::duplicateRule(0)}}},
        {"a{shift 0}b\tx", {{0, Case::shiftTokenNotAtTail("shift 0")}}},
        {"a{shift _}{shift 0}\tx", {{0, Case::shiftTokenNotAtTail("shift 0")}}},
        {"{shift _}b\tx", {{0, Case::shiftTokenNotAtTail("shift _")}}},
        {"{shift 0}\tx", {}},
        {"x\t{shift 0}", {{0, Case::unknownBraceToken("shift 0", Side::value)}}},
        {"x\t{any character}{lbracket}{rbracket}", {}},
        {"a{b\tx", {{0, Case::unclosedBrace()}}},
        {"{x{y}\tx", {{0, Case::unclosedBrace()}}},
        {"{foo}\tx", {{0, Case::unknownBraceToken("foo", Side::key)}}},
        {"  #x\ty", {}},
        {"# a\tb\tc\n\n \t \nq\tr\nq", {{4, Case::invalidTabCount(0)}}},
        {"a\tb\r\nc\td\r\ne", {{4, Case::invalidTabCount(0)}}},
        {"a\tb\u2028c\td\u0085e", {{2, Case::invalidTabCount(0)}}},
        {"{x\t{y}", {{0, Case::unclosedBrace()}, {0, Case::unknownBraceToken("y", Side::value)}}},
    };
    // The errors are compared in order, key before value and earlier lines first.
    for (const auto& c : cases) EXPECT_EQ(problems(c.content), c.expected) << c.content;
    // The newline at the end adds no faulty empty line.
    EXPECT_TRUE(Manager::checkFormat("ka\tか\n").isFullyValid());
    EXPECT_EQ(Manager::checkFormat("abc").kind, Manager::FormatReport::Kind::invalidLines);
}
