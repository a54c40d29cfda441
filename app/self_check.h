#pragma once
// A short check of the platform services, printed by `ravo --self-check`.

#include <ostream>

namespace ravo {
// Prints one line per service; returns true when every check passed.
bool runSelfCheck(std::ostream& out);
}  // namespace ravo
