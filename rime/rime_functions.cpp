/*
 * Builds one process-wide copy of librime's function table and the ravo module's. The module is
 * looked up through the copied librime table, so that copy comes first; if the lookup fails,
 * `ravo` stays zeroed.
 */
#include "rime/rime_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace ravo {
namespace {

// Copies a versioned record, never more than the smaller of its real size and ours.
template <typename Record>
Record copyRecord(const void* source) {
    Record record{};
    int dataSize = 0;
    std::memcpy(&dataSize, source, sizeof dataSize);
    if (dataSize <= 0) return record;
    // data_size leaves out the leading int, so it is added back: a data_size of 96 means 100
    // bytes, and a 200-byte Record keeps its last 100 zeroed, so callers see null entries.
    const std::size_t bytes = std::min(sizeof(Record), sizeof(int) + static_cast<std::size_t>(dataSize));
    std::memcpy(&record, source, bytes);
    record.data_size = static_cast<int>(bytes - sizeof(int));
    return record;
}

RimeFunctions fetch() {
    ravo_rime_link_plugins();
    const RimeApi* api = rime_get_api();
    if (api == nullptr) {
        Log::engines().fault("librime is not linked");
        std::fputs("librime is not linked\n", stderr);
        std::abort();
    }
    RimeFunctions functions;
    functions.rime = copyRecord<RimeApi>(api);
    if (functions.rime.find_module) {
        if (RimeModule* module = functions.rime.find_module(rimeModuleName); module && module->get_api) {
            if (RimeCustomApi* custom = module->get_api()) functions.ravo = copyRecord<RavoRimeApi>(custom);
        }
    }
    return functions;
}

}  // namespace

const RimeFunctions& rimeAPI() {
    static const RimeFunctions functions = fetch();
    return functions;
}

}  // namespace ravo
