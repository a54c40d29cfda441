#pragma once
// Deploys the runtime's schema and waits for it on the loop; a failed
// deployment is rethrown.

#include <exception>

#include "platform/main_loop.h"
#include "rime/rime_runtime.h"
#include "rime/rime_schema.h"

namespace ravo::bench {

inline void deploy(RimeRuntime& runtime, platform::MainLoop& loop) {
    bool done = false;
    std::exception_ptr error;
    runtime.prepare(RimeSchema{}, "bench", [&](std::exception_ptr e) {
        error = e;
        done = true;
        loop.quit();
    });
    if (!done) loop.run();
    if (error) std::rethrow_exception(error);
}

}  // namespace ravo::bench
