#pragma once
// librime's C function table as this librime build has it, plus the entries
// the program's own librime module adds. Fetched once per process.

#include <rime_api.h>

#include "rime/extensions/ravo_rime_module.h"

namespace ravo {

struct RimeFunctions {
    // librime's table; entries beyond its own data_size stay null.
    RimeApi rime{};
    // The program module's entries (set_input, highlight_candidate, the composition split).
    RavoRimeApi ravo{};

    // librime's data_size: the bytes of entries it really has.
    int rimeDataSize() const { return rime.data_size; }
};

// Thread-safe, fetched on first use; stops the program when librime is not linked.
const RimeFunctions& rimeAPI();

}  // namespace ravo
