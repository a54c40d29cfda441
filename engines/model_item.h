#pragma once
// The optional data items the model library installs (ModelLibrary::Item).

#include "core/coding.h"

namespace ravo {

enum class ModelItem { grammarModel, rimeIce, pellornModel, loanwordDictionary };
RAVO_ENUM_CASES(ModelItem, RAVO_ENUM_CASE(ModelItem, grammarModel), RAVO_ENUM_CASE(ModelItem, rimeIce),
                RAVO_ENUM_CASE(ModelItem, pellornModel), RAVO_ENUM_CASE(ModelItem, loanwordDictionary));

}  // namespace ravo
