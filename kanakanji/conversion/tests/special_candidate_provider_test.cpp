/*
 * Checks the providers that turn typed text of a special form, such as years, mail addresses, code
 * points, times, numbers and letters, into candidates, and then the request options that carry
 * them. The helpers type the text directly and pass a null first argument, so the results here
 * rest on the text and the options alone. Tables of cases compare the full list of texts in order,
 * and an empty list means that the provider must stay silent. Scores, ids and counts are checked
 * on single results.
 */
#include <gtest/gtest.h>

#include "kanakanji/composing/tests/logged.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/special_candidate_provider.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"

using namespace kanakanji;
using kanakanji::testing::directText;
using kanakanji::testing::requestOptions;
using kanakanji::testing::textsOf;

namespace {

std::vector<Candidate> provide(const SpecialCandidateProvider& provider, std::string_view text,
                               const ConvertRequestOptions& options = requestOptions()) {
    return provider.provideCandidates(nullptr, directText(text), options);
}

struct Case {
    std::string_view text;
    std::vector<std::string> expected;
};

void expectTexts(const SpecialCandidateProvider& provider, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(textsOf(provide(provider, c.text)), c.expected) << c.text;
}

}  // namespace

TEST(SpecialCandidates, WesternYearsBecomeEraYears) {
    CalendarSpecialCandidateProvider calendar;
    // A year in which the era changed gives both names, the newer first: 1989 is year 1 of 平成,
    // written 元年, and 1989 - 1925 = 64 of 昭和. Only the first four digits count, so 20195 answers
    // like 2019. Years before 1868, years of three digits and a number without ねん give nothing.
    expectTexts(calendar, {{"1989ねん", {"平成元年", "昭和64年"}},
                           {"1868ねん", {"明治元年", "慶応4年"}},
                           {"1912ねん", {"大正元年", "明治45年"}},
                           {"1926ねん", {"昭和元年", "大正15年"}},
                           {"2019ねん", {"令和元年", "平成31年"}},
                           {"1900ねん", {"明治33年"}},
                           {"2024ねん", {"令和6年"}},
                           {"20195ねん", {"令和元年", "平成31年"}},
                           {"1867ねん", {}},
                           {"999ねん", {}},
                           {"1989", {}}});
    const auto boundary = provide(calendar, "1989ねん");
    // Each further candidate scores one lower, which keeps the newer era in front.
    EXPECT_EQ(boundary[0].value, -18);
    EXPECT_EQ(boundary[1].value, -19);
    EXPECT_EQ(boundary[0].data[0].ruby, "1989ネン");
    EXPECT_EQ(boundary[0].data[0].lcid, 1285);
    EXPECT_EQ(boundary[0].lastMid, 237);
    // Four digits and two kana make six inputs.
    EXPECT_EQ(boundary[0].composingCount, ComposingCount::inputCount(6));
}

TEST(SpecialCandidates, EraYearsBecomeWesternYears) {
    CalendarSpecialCandidateProvider calendar;
    // The sum runs the other way: 昭和 64 is 1925 + 64 = 1989, and がん stands for year 1. Three
    // digits, or no number at all, give nothing.
    expectTexts(calendar, {{"しょうわ64ねん", {"1989年"}},
                           {"へいせいがんねん", {"1989年"}},
                           {"めいじがんねん", {"1868年"}},
                           {"れいわ6ねん", {"2024年"}},
                           {"たいしょう15ねん", {"1926年"}},
                           {"しょうわ123ねん", {}},
                           {"しょうわねん", {}}});
    const auto year = provide(calendar, "しょうわ64ねん");
    EXPECT_EQ(year[0].value, -15);
    EXPECT_EQ(year[0].data[0].lcid, 1288);
}

TEST(SpecialCandidates, MailAddressesAreCompletedFromTheDomainList) {
    EmailAddressSpecialCandidateProvider mail;
    const auto all = provide(mail, "taro@");
    // One candidate comes from each domain, and the scores fall by one from -13 to -33, which
    // makes 21.
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.front().text, "taro" + mailDomains().front());
    EXPECT_EQ(all.front().value, -13);
    EXPECT_EQ(all.back().value, -33);
    EXPECT_FALSE(all.front().isLearningTarget);
    const auto bare = provide(mail, "@");
    ASSERT_EQ(bare.size(), 21u);
    // Without a name before the @ the same list starts seven lower.
    EXPECT_EQ(bare.front().value, -20);
    EXPECT_EQ(bare.back().value, -40);
    // The text is split at the last @, so a@b is kept as the name and gmai is completed as the
    // beginning of a domain.
    EXPECT_EQ(textsOf(provide(mail, "a@b@gmai")), std::vector<std::string>{"a@b@gmail.com"});
    // A name in kana is refused, and without an @ there is nothing to complete.
    EXPECT_TRUE(provide(mail, "たろう@").empty());
    EXPECT_TRUE(provide(mail, "taro").empty());
}

TEST(SpecialCandidates, CodePointsTimesAndNumbers) {
    // The plus sign is optional and either case works. D800 is a surrogate and 110000 lies one
    // past the last code point 10FFFF, so neither is a character.
    expectTexts(UnicodeSpecialCandidateProvider(), {{"U+1F600", {"😀"}},
                                                    {"u1f600", {"😀"}},
                                                    {"U1F600", {"😀"}},
                                                    {"UD800", {}},
                                                    {"U110000", {}},
                                                    {"U", {}},
                                                    {"u-41", {}}});
    // The last two digits are the minutes and the one or two before them the hour, kept as typed.
    // 2400 passes, but 60 minutes do not, and full-width digits are not read.
    expectTexts(TimeExpressionSpecialCandidateProvider(),
                {{"930", {"9:30"}}, {"0930", {"09:30"}}, {"2400", {"24:00"}}, {"2460", {}}, {"12345", {}}, {"９３０", {}}});
    EXPECT_EQ(provide(TimeExpressionSpecialCandidateProvider(), "930")[0].composingCount, ComposingCount::surfaceCount(3));
    // Commas are set from the right in the whole part only; the sign, the fraction and a leading
    // zero stay as typed. Numbers under four digits, a trailing point, a second point and a plus
    // sign give nothing.
    expectTexts(CommaSeparatedNumberSpecialCandidateProvider(), {{"1234", {"1,234"}},
                                                                 {"-1234567.50", {"-1,234,567.50"}},
                                                                 {"01234", {"01,234"}},
                                                                 {"123", {}},
                                                                 {"1234.", {}},
                                                                 {"1.2.3", {}},
                                                                 {"-", {}},
                                                                 {"+1234", {}}});
}

TEST(SpecialCandidates, MathematicalLetterStyles) {
    TypographySpecialCandidateProvider typography;
    // Unicode has mathematical digits in only five styles, so one digit in the text cuts the 13
    // letter styles down to 5.
    EXPECT_EQ(provide(typography, "Ab1").size(), 5u);
    // The mathematical letters have gaps where an older symbol already existed, so a fixed offset
    // from the plain letter is not enough. H and h meet several of these gaps.
    const auto letters = provide(typography, "Hh");
    ASSERT_EQ(letters.size(), 13u);
    EXPECT_EQ(letters[0].text, "𝐇𝐡");   // bold
    EXPECT_EQ(letters[1].text, "𝐻ℎ");   // italic h is the Letterlike Symbols one
    EXPECT_EQ(letters[3].text, "ℋ𝒽");   // script H
    EXPECT_EQ(letters[6].text, "ℍ𝕙");   // double-struck H
    // One character without a styled form, here the space, rules out the whole text.
    EXPECT_TRUE(provide(typography, "a b").empty());
    EXPECT_TRUE(provide(typography, "").empty());
}

TEST(SpecialCandidates, TheVersionNeedsMetadata) {
    VersionSpecialCandidateProvider version;
    // The reading alone is not enough: the version string comes from the options, and without it
    // there is no candidate.
    EXPECT_TRUE(provide(version, "ばーじょん").empty());
    auto options = requestOptions();
    options.metadata = ConvertRequestOptions::Metadata::appVersion("1.2");
    const auto result = provide(version, "ばーじょん", options);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].text, "duskell Version 1.2");
    EXPECT_EQ(result[0].value, -30);
    EXPECT_FALSE(result[0].isLearningTarget);
}

TEST(ConvertRequestOptions, DefaultsAndEquality) {
    using Options = ConvertRequestOptions;
    const auto options = Options(10, std::nullopt, true, true, KeyboardLanguage::ja_JP, false, false, false,
                                 LearningType::nothing, 0, false, {}, {}, TextReplacer::empty(), std::nullopt,
                                 Options::PellornMode::off(), false, std::nullopt);
    ASSERT_EQ(options.specialCandidateProviders.size(), 6u);
    // The list holds base pointers, so the casts show which provider sits at each end and thereby
    // fix the order there.
    EXPECT_NE(dynamic_cast<const CalendarSpecialCandidateProvider*>(options.specialCandidateProviders[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<const CommaSeparatedNumberSpecialCandidateProvider*>(options.specialCandidateProviders[5].get()), nullptr);
    EXPECT_EQ(options.requestQuery, Options::RequestQuery::default_);

    const auto& off = Options::PellornMode::off();
    EXPECT_EQ(off, Options::PellornMode::off());
    // The weight and the version settings are taken over from off, so they cannot be what makes
    // the two modes differ.
    EXPECT_NE(off, Options::PellornMode::on(off.weightURL, 10, false, std::nullopt, off.versionDependentMode));
    EXPECT_EQ(off.versionDependentMode.version(), Options::PellVersion::v3);
    EXPECT_NE(off.versionDependentMode, Options::PellornVersionDependentMode{Options::PellornV1DependentMode{}});
    // An empty version still leaves the fixed beginning with its trailing space.
    EXPECT_EQ(Options::Metadata::appVersion("").versionString, "duskell Version ");
    // Leaving out the third argument must not mean the same as passing 3.
    EXPECT_NE(Options::PellornMode::PersonalizationMode::make("a", "b", 3),
              Options::PellornMode::PersonalizationMode::make("a", "b"));
}

TEST(ConvertRequestOptions, ResettingTheMemoryPrintsTheDeprecationWarning) {
    // Only the first construction passes true for the reset. The second must log nothing, so
    // exactly one warning is expected.
    const auto logged = kanakanji::testing::loggedBy([] {
        (void)ConvertRequestOptions(10, false, false, false, KeyboardLanguage::ja_JP, false, false, false,
                                    LearningType::nothing, 0, true, {}, {}, TextReplacer::empty(), {},
                                    ConvertRequestOptions::PellornMode::off(), false, std::nullopt);
        (void)kanakanji::testing::requestOptions();
    });
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Warning: Passing `shouldResetMemory: true` in `ConvertRequestOptions` is deprecated. Use "
                          "`KanaKanjiConverter.resetMemory` instead."});
}
