/*
 * Checks template tags by writing them out, reading them back and previewing them, then saves and
 * loads lists of templates in a real folder. Date previews take a manual clock and random ones a
 * seeded generator, so neither hangs on the moment of the run. The storage tests share the Folder
 * helper, and their steps build on each other: each one leaves the folder in the state the next
 * needs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "kanakanji/conversion/template_literal.h"
#include "platform/clock.h"
#include "platform/files.h"

using namespace kanakanji;
namespace fs = std::filesystem;

namespace {
// The process id in the name keeps test processes running side by side apart. Two Folders in one
// process would share a path, so their lifetimes must not overlap.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("kanakanji-templates-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        // A test may have taken the write permission away, and without it the entries inside could
        // not be removed. The error code overloads keep a failed clean-up from throwing out of the
        // destructor.
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};
// 2024-03-05 12:00:00 UTC.
platform::ManualClock noonClock() { return platform::ManualClock(platform::TimePoint{} + std::chrono::seconds(1709640000)); }
}  // namespace

TEST(TemplateLiteral, DateTagsSurviveWritingAndReading) {
    const DateTemplateLiteral literal("yyyy MM, \"dd\"", DateTemplateLiteral::CalendarType::japanese,
                                      DateTemplateLiteral::Language::english, "-3", 86400);
    const auto tag = literal.exportText();
    // Space, comma and quote are written as \s, \c and \d. The tail \ddd\d therefore reads as a
    // quote, the letters dd and another quote.
    EXPECT_EQ(tag, R"(<date format="yyyy\sMM\c\s\ddd\d" type="japanese" language="en_US" delta="-3" deltaunit="86400">)");
    EXPECT_EQ(DateTemplateLiteral::importFrom(tag), literal);
    // The same tag given to TemplateData must lead to a date literal equal to the one built by
    // hand.
    const TemplateData data(tag, "x");
    EXPECT_EQ(data.type, TemplateLiteralType::date);
    EXPECT_EQ(*dynamic_cast<const DateTemplateLiteral*>(data.literal.get()), literal);
}

TEST(TemplateLiteral, RandomTagsSurviveWritingAndReading) {
    // The items hold a comma, spaces, quotes and nothing at all. Equality after reading back needs
    // the borders between items to hold and the empty last item to be kept.
    const RandomTemplateLiteral strings(std::vector<std::string>{"a,b", "c d", "\"e\"", ""});
    EXPECT_EQ(RandomTemplateLiteral::importFrom(strings.exportText()), strings);
    const RandomTemplateLiteral doubles(RandomTemplateLiteral::DoubleRange{0.0, 1.5});
    EXPECT_EQ(doubles.string(), "0.0,1.5");
    EXPECT_EQ(RandomTemplateLiteral::importFrom(doubles.exportText()), doubles);
    // A plain or an escaped comma reads the same.
    const RandomTemplateLiteral dice(RandomTemplateLiteral::IntRange{1, 6});
    EXPECT_EQ(RandomTemplateLiteral::importFrom(R"(<random type="int" value="1,6">)"), dice);
    EXPECT_EQ(RandomTemplateLiteral::importFrom(R"(<random type="int" value="1\c6">)"), dice);
    // An empty list has nothing to draw from, so the preview is a fixed text and needs no
    // generator.
    EXPECT_EQ(RandomTemplateLiteral(std::vector<std::string>{}).previewString(), "データ無し");
}

TEST(TemplateLiteral, TheKindIsTakenFromTheTag) {
    EXPECT_EQ(TemplateData(R"(<random type="int" value="1,6">)", "").type, TemplateLiteralType::random);
    // A tag of neither kind is no error: it falls back to the example date literal.
    const TemplateData other("<other>", "");
    EXPECT_EQ(other.type, TemplateLiteralType::date);
    EXPECT_EQ(*dynamic_cast<const DateTemplateLiteral*>(other.literal.get()), DateTemplateLiteral::example());
}

TEST(TemplateLiteral, DatePreviewsFormatInTheirCalendarAndLanguage) {
    auto clock = noonClock();
    // Noon on 5 March 2024 plus 1 × 86400 seconds is 6 March. 2024 is the sixth year of Reiwa,
    // which began in 2019. The last tag has no readable number in delta or deltaunit and must
    // still give a month name.
    struct Case {
        const char* tag;
        const char* expected;
    } cases[] = {
        {R"(<date format="yyyy年MM月dd日" type="western" language="ja_JP" delta="1" deltaunit="86400">)", "2024年03月06日"},
        {R"(<date format="Gy年" type="japanese" language="ja_JP" delta="0" deltaunit="1">)", "令和6年"},
        {R"(<date format="MMMM" type="western" language="en_US" delta="x" deltaunit="">)", "March"},
    };
    // The tag is added to the failure message, since the line number alone would not tell which
    // case failed.
    for (const auto& c : cases)
        EXPECT_EQ(DateTemplateLiteral::importFrom(c.tag).previewString(clock), c.expected) << c.tag;
}

TEST(TemplateLiteral, BadRangesAndOverflowingStepsNeverCrash) {
    std::mt19937_64 random(7);
    // Bounds in the wrong order are read as the same range.
    for (int i = 0; i < 20; ++i) {
        // stoll throws when the preview is not a number, so this line also checks the form of the
        // text.
        const auto drawn = std::stoll(RandomTemplateLiteral(RandomTemplateLiteral::IntRange{6, 1}).previewString(random));
        EXPECT_GE(drawn, 1);
        EXPECT_LE(drawn, 6);
        const auto real = std::stod(RandomTemplateLiteral(RandomTemplateLiteral::DoubleRange{1.0, -1.0}).previewString(random));
        EXPECT_GE(real, -1.0);
        EXPECT_LE(real, 1.0);
    }
    // The width of this range is twice the largest double, which overflows to infinity. Computing
    // low + fraction × width directly would not give a finite result.
    const double huge = std::numeric_limits<double>::max();
    const auto wide = std::stod(RandomTemplateLiteral(RandomTemplateLiteral::DoubleRange{-huge, huge}).previewString(random));
    EXPECT_TRUE(std::isfinite(wide));
    // A NaN or infinite bound leaves no range to draw from, and the preview is empty text instead
    // of a number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(RandomTemplateLiteral(RandomTemplateLiteral::DoubleRange{nan, 1}).previewString(random), "");
    EXPECT_EQ(RandomTemplateLiteral(RandomTemplateLiteral::DoubleRange{0, INFINITY}).previewString(random), "");
    // This range holds 2^64 values, a count that wraps to 0 even in an unsigned 64-bit integer.
    // Every 64-bit integer would be a valid draw, so only the presence of text is checked.
    const auto full = RandomTemplateLiteral(RandomTemplateLiteral::IntRange{INT64_MIN, INT64_MAX}).previewString(random);
    EXPECT_FALSE(full.empty());
    // delta × deltaunit beyond 64 bits saturates; the preview is whatever the formatter makes of it.
    auto clock = noonClock();
    DateTemplateLiteral far("yyyy", DateTemplateLiteral::CalendarType::western, DateTemplateLiteral::Language::japanese,
                            "9223372036854775807", 86400);
    EXPECT_NO_FATAL_FAILURE(far.previewString(clock));
}

TEST(TemplateData, SavesAtomicallyAndLoadsTheList) {
    Folder folder;
    // One template of each kind, so that loading has to pick the literal's type from each tag and
    // keep the order of the list.
    const std::vector<TemplateData> list = {TemplateData(R"(<random type="int" value="1,6">)", "サイコロ"),
                                            TemplateData(DateTemplateLiteral::example().exportText(), "今")};
    TemplateData::save(list, folder.path);
    const auto loaded = TemplateData::load(folder.path);
    // The indexing below needs both entries, so a wrong size ends the test here.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].name, "サイコロ");
    EXPECT_EQ(loaded[0].type, TemplateLiteralType::random);
    EXPECT_EQ(loaded[1].literal->exportText(), DateTemplateLiteral::example().exportText());
}

TEST(TemplateData, UnreadableFilesGiveTheBuiltInTemplatesAndFailedSavesAreReported) {
    Folder folder;
    // The folder is still empty: a missing file gives the six built-in templates.
    EXPECT_EQ(TemplateData::load(folder.path).size(), 6u);
    // The entry has a template but no name. The list is refused as a whole, so six templates come
    // back and not one.
    platform::atomicWrite(folder.path / "user_templates.json", R"([{"template":"<random type=\"int\" value=\"1,6\">"}])");
    const auto builtIn = TemplateData::load(folder.path);
    ASSERT_EQ(builtIn.size(), 6u);
    EXPECT_EQ(builtIn[0].name, "サイコロ");
    EXPECT_EQ(builtIn[5].name, "和暦");
    // Nesting that would overflow the stack, and a pipe in the file's place, give them too.
    platform::atomicWrite(folder.path / "user_templates.json", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_EQ(TemplateData::load(folder.path).size(), 6u);
    // mkfifo fails when the path already exists.
    fs::remove(folder.path / "user_templates.json");
    // Opening a pipe for reading normally waits for a writer, and there is none here. The load has
    // to come back without that wait.
    ASSERT_EQ(::mkfifo((folder.path / "user_templates.json").c_str(), 0600), 0);
    EXPECT_EQ(TemplateData::load(folder.path).size(), 6u);
    fs::remove(folder.path / "user_templates.json");

    // Root is not bound by the permission bits, so the save would succeed and the expectation
    // would not hold.
    if (::geteuid() != 0) {
        // Without the write bit no file can be created in the folder or renamed into it.
        fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(TemplateData::save(builtIn, folder.path), TemplateDataError);
        // The write of the blocked file below needs the permission back.
        fs::permissions(folder.path, fs::perms::owner_all);
    }
    // A folder that is a file cannot hold the list either (this also fails as root).
    platform::atomicWrite(folder.path / "blocked", "x");
    EXPECT_THROW(TemplateData::save(builtIn, folder.path / "blocked"), TemplateDataError);
    // What was there before a failed save is still there.
    EXPECT_EQ(platform::readFile(folder.path / "blocked"), "x");
}
