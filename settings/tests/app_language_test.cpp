/*
 * Checks both directions between the language setting and the JSON value kept in the user
 * defaults: an exact code in first place names a language, the other stored shapes read as the
 * system's, and writing stores a one-element array.
 */
#include <gtest/gtest.h>

#include "platform/testing/temporary_folder.h"
#include "platform/user_defaults.h"
#include "settings/settings_services.h"

namespace ravo {
namespace {

TEST(DefaultsAppLanguageTest, OnlyAnExactFirstCodeNamesALanguage) {
    platform::testing::TemporaryFolder folder("ravo-language");
    platform::UserDefaults defaults("com.vessmark.inputmethod.Ravo", folder.path());
    DefaultsAppLanguage language(defaults, nullptr);
    EXPECT_EQ(language.current(), AppLanguage::system);
    struct Case {
        nlohmann::json stored;
        AppLanguage expected;
    } cases[] = {
        {nlohmann::json::array({"ja"}), AppLanguage::japanese},
        {nlohmann::json::array({"zh-Hant", "en"}), AppLanguage::traditionalChinese},
        {nlohmann::json::array({"ja-JP"}), AppLanguage::system},
        {nlohmann::json::array(), AppLanguage::system},
        {nlohmann::json::array({3}), AppLanguage::system},
        {"en", AppLanguage::system},
    };
    // The same `language` object is asked after every write, so it has to read the defaults each
    // time instead of keeping its first answer.
    for (const auto& c : cases) {
        defaults.set(std::string(DefaultsAppLanguage::key), c.stored);
        EXPECT_EQ(language.current(), c.expected) << c.stored.dump();
    }
    language.setCurrent(AppLanguage::simplifiedChinese);
    EXPECT_EQ(defaults.value(std::string(DefaultsAppLanguage::key)), nlohmann::json::array({"zh-Hans"}));
    // Choosing the system's language removes the key.
    language.setCurrent(AppLanguage::system);
    EXPECT_FALSE(defaults.value(std::string(DefaultsAppLanguage::key)));
}

}  // namespace
}  // namespace ravo
