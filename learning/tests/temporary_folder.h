#pragma once
// A fresh folder per test, removed afterwards.

#include "platform/testing/temporary_folder.h"

namespace ravo::testing {

using TemporaryFolder = platform::testing::TemporaryFolder;

}  // namespace ravo::testing
