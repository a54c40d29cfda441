/*
 * The first caller opens the library while others wait; a failed open is kept and never tried
 * again.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

namespace platform {

bool LazyLibrary::isOpen() {
    std::call_once(once_, [this] { handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL); });
    return handle_ != nullptr;
}

void* LazyLibrary::symbol(const char* name) {
    if (!isOpen()) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace platform
