#pragma once
// A fresh temporary folder per test, removed afterwards.

#include "platform/testing/temporary_folder.h"

namespace ravo::test {

using TemporaryFolder = platform::testing::TemporaryFolder;

}  // namespace ravo::test
