/*
 * Gives each log category one logger, built on the first call and shared afterwards through a
 * function-local static, which C++ initialises once even when threads race.
 */
#include "core/log.h"

namespace ravo::Log {
namespace {
// Each call allocates another logger, so callers keep the reference. It is never deleted and stays
// usable during static destruction.
const platform::Logger& logger(const char* category) {
    // Created on first use and kept for the life of the process.
    return *new platform::Logger(std::string(subsystem), category);
}
}  // namespace

const platform::Logger& app() {
    static const platform::Logger& l = logger("app");
    return l;
}
const platform::Logger& engines() {
    static const platform::Logger& l = logger("engines");
    return l;
}
const platform::Logger& input() {
    static const platform::Logger& l = logger("input");
    return l;
}
const platform::Logger& learning() {
    static const platform::Logger& l = logger("learning");
    return l;
}
const platform::Logger& sync() {
    static const platform::Logger& l = logger("sync");
    return l;
}
const platform::Logger& downloads() {
    static const platform::Logger& l = logger("downloads");
    return l;
}

}  // namespace ravo::Log
