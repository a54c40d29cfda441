/*
 * Checks three small helpers that share no state: the value types passed to and from the language
 * assistant, the log categories, and a cache that forgets in bulk. The cache tests follow entries
 * between its recent and older halves, so the order of calls in them matters: a lookup moves an
 * entry as well as reading it. The comments beside those calls give the contents after each step.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/generational_cache.h"
#include "core/language_assistant.h"
#include "core/log.h"
#include "platform/text.h"

using namespace ravo;

TEST(LanguageAssistantValues, RequestKeepsTheLastFortyCharactersOfContext) {
    const std::string hundred(100, 'x');
    CompositionRequest r(InputMode::chinese, "nihao", "你好", hundred + "END", true, {});
    EXPECT_EQ(platform::text::characterCount(r.context), 40u);
    EXPECT_TRUE(r.context.ends_with("END"));
    // Text shorter than the limit is kept whole.
    EXPECT_EQ(CompositionRequest(InputMode::japanese, "", "", "0123456789", false, {}).context, "0123456789");
    // 41 characters whose first is a base letter with a combining mark: the whole character goes.
    const std::string first = "e\xCC\x81";
    // The input is 43 bytes and 42 code points but 41 characters; dropping a single code point
    // would leave the combining mark in front of the first y.
    CompositionRequest cut(InputMode::english, "", "", first + std::string(40, 'y'), false, {});
    EXPECT_EQ(cut.context, std::string(40, 'y'));
    cut.context = hundred;  // the field itself is not cut
    EXPECT_EQ(cut.context.size(), 100u);
}

TEST(LanguageAssistantValues, TasksSuggestionsAndRawValues) {
    EXPECT_EQ(TextTask::translate(AssistLanguage::english), TextTask::translate(AssistLanguage::english));
    EXPECT_NE(TextTask::rewrite(RewriteStyle::formal), TextTask::rewrite(RewriteStyle::casual));
    EXPECT_NE(TextTask::translate(AssistLanguage::english), TextTask::rewrite(RewriteStyle::formal));
    // Hashes of unequal values may collide in general; this pair checks that a translation and a
    // rewrite do not.
    EXPECT_NE(std::hash<TextTask>{}(TextTask::translate(AssistLanguage::chinese)),
              std::hash<TextTask>{}(TextTask::rewrite(RewriteStyle::casual)));

    EXPECT_TRUE(CompositionSuggestions{}.isEmpty());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_FALSE((CompositionSuggestions{{}, {{AssistLanguage::english, "hello"}}}.isEmpty()));

    EXPECT_EQ(fromRaw<LanguageModelLevel>("privateCloudCompute"), LanguageModelLevel::privateCloudCompute);
    // Raw values are matched with regard to case.
    EXPECT_EQ(fromRaw<LanguageModelLevel>("PrivateCloudCompute"), std::nullopt);
    EXPECT_EQ(allCases<RewriteStyle>(), (std::array{RewriteStyle::fixGrammar, RewriteStyle::formal,
                                                     RewriteStyle::casual, RewriteStyle::shorter}));
}

TEST(Log, CategoriesShareTheSubsystemAndAreCreatedOnce) {
    EXPECT_EQ(Log::subsystem, "com.vessmark.inputmethod.Ravo");
    // Compares addresses: each call must return the same logger, not an equal one.
    EXPECT_EQ(&Log::input(), &Log::input());
    struct Case {
        const platform::Logger& logger;
        std::string category;
    } cases[] = {{Log::app(), "app"},         {Log::engines(), "engines"}, {Log::input(), "input"},
                 {Log::learning(), "learning"}, {Log::sync(), "sync"},     {Log::downloads(), "downloads"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.logger.category(), c.category);
        EXPECT_EQ(c.logger.subsystem(), Log::subsystem);
    }
}

TEST(GenerationalCache, GenerationSizeFromLimit) {
    // The generation is half the limit, rounded down, and at least 1: 7 gives 3, while 1, 0 and -4
    // are raised to 1.
    struct Case {
        int limit, generation;
    } cases[] = {{10, 5}, {7, 3}, {2, 1}, {1, 1}, {0, 1}, {-4, 1}};
    for (auto c : cases) EXPECT_EQ((GenerationalCache<int, int>(c.limit).generation()), c.generation);
}

// The value comes first in insert() and the key second. A third key finds the recent half full at
// 2, so that half becomes the older one.
TEST(GenerationalCache, ForgetsInWholeGenerations) {
    GenerationalCache<std::string, int> cache(4);  // generation 2
    cache.insert(1, "a");
    cache.insert(2, "b");
    cache.insert(3, "c");  // older a, b; recent c
    EXPECT_EQ(cache.older().size(), 2u);
    EXPECT_EQ(cache.value("a"), 1);  // moved back: recent c, a; older b
    EXPECT_TRUE(cache.recent().contains("a"));
    EXPECT_FALSE(cache.older().contains("a"));
    cache.insert(4, "d");  // older c, a; recent d
    // The insertion of d found c and a filling the recent half; they became the older half, and b,
    // left in the previous one, was dropped.
    EXPECT_EQ(cache.value("b"), std::nullopt);
    EXPECT_EQ(cache.value("c"), 3);
    EXPECT_EQ(cache.value("zz"), std::nullopt);
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.generation(), 2);
}

// With room for one entry, the second insertion pushes the first into the older half instead of
// replacing it. Both copies count, and the lookup must find the recent one first.
TEST(GenerationalCache, SameKeyTwiceWithGenerationOne) {
    GenerationalCache<int, std::string> cache(1);
    cache.insert("old", 7);
    cache.insert("new", 7);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.value(7), "new");
}
