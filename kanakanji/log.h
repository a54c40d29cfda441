#pragma once
// The conversion package's log: the program's one log (platform::Logger), in a
// category of its own, so warnings land beside everything else instead of on
// standard output.

#include "platform/log.h"

namespace kanakanji {

const platform::Logger& log();

}  // namespace kanakanji
