#pragma once
// How a conversion uses the learning memory.

#include <cstdint>

#include "kanakanji/coding.h"

namespace kanakanji {

enum class LearningType { inputAndOutput, onlyOutput, nothing };

KANAKANJI_RAW_VALUES(LearningType, std::int64_t, {LearningType::inputAndOutput, 0}, {LearningType::onlyOutput, 1},
                     {LearningType::nothing, 2});

// Only learning from input and output writes the memory.
constexpr bool needUpdateMemory(LearningType type) { return type == LearningType::inputAndOutput; }

}  // namespace kanakanji
