/*
 * Pins down the raw values and JSON forms of the converter's option types, which a stored setting
 * would depend on. Reading a raw value gives an empty result for an unknown one, while JSON
 * decoding throws instead.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kanakanji/composing/converter_behavior_semantics.h"
#include "kanakanji/composing/keyboard_language.h"
#include "kanakanji/composing/learning_type.h"

using namespace kanakanji;

TEST(ConverterOptionValues, KeyboardLanguageRawValuesAndCoding) {
    EXPECT_EQ(fromRaw<KeyboardLanguage>("none"), KeyboardLanguage::none);
    EXPECT_EQ(fromRaw<KeyboardLanguage>("ja_JP"), KeyboardLanguage::ja_JP);
    // Matching is exact: a hyphen for the underscore or a change of case is enough to fail.
    EXPECT_EQ(fromRaw<KeyboardLanguage>("en-US"), std::nullopt);
    EXPECT_EQ(fromRaw<KeyboardLanguage>("EN_US"), std::nullopt);
    EXPECT_EQ(rawValue(KeyboardLanguage::el_GR), "el_GR");

    const nlohmann::json encoded = KeyboardLanguage::el_GR;
    EXPECT_EQ(encoded.dump(), "\"el_GR\"");
    EXPECT_EQ(encoded.get<KeyboardLanguage>(), KeyboardLanguage::el_GR);
    EXPECT_THROW(nlohmann::json("el-GR").get<KeyboardLanguage>(), DecodingError);
    // A JSON value of the wrong type raises the same error as an unknown string, so callers need
    // to catch only one.
    EXPECT_THROW(nlohmann::json(3).get<KeyboardLanguage>(), DecodingError);
}

TEST(ConverterOptionValues, LearningTypeAndReplacementTarget) {
    EXPECT_EQ(fromRaw<LearningType>(1), LearningType::onlyOutput);
    EXPECT_EQ(fromRaw<LearningType>(3), std::nullopt);
    EXPECT_EQ(fromRaw<LearningType>(-1), std::nullopt);
    // The order of this list follows the raw values 0, 1 and 2.
    EXPECT_EQ(allCases<LearningType>(),
              (std::array{LearningType::inputAndOutput, LearningType::onlyOutput, LearningType::nothing}));
    EXPECT_EQ(rawValue(LearningType::nothing), 2);
    EXPECT_TRUE(needUpdateMemory(LearningType::inputAndOutput));
    // Of the three types only inputAndOutput asks for the memory to be updated.
    EXPECT_FALSE(needUpdateMemory(LearningType::onlyOutput));
    EXPECT_FALSE(needUpdateMemory(LearningType::nothing));
    EXPECT_EQ(nlohmann::json(LearningType::onlyOutput).dump(), "1");

    using Target = ConverterBehaviorSemantics::ReplacementTarget;
    EXPECT_EQ(fromRaw<Target>(0), Target::emoji);
    EXPECT_EQ(fromRaw<Target>(1), std::nullopt);
    EXPECT_EQ(rawValue(Target::emoji), 0);
    EXPECT_NE(ConverterBehaviorSemantics::replacement({Target::emoji}), ConverterBehaviorSemantics::conversion());
}
