#include "kanakanji/log.h"

namespace kanakanji {

const platform::Logger& log() {
    // The program's subsystem; the package names no other part of the program.
    static const platform::Logger logger("com.vessmark.inputmethod.Ravo", "conversion");
    return logger;
}

}  // namespace kanakanji
