/*
 * Produces random UUID text through libuuid.
 */
#include "platform/uuid.h"

#include <uuid/uuid.h>

namespace platform {

std::string makeUUID() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters plus the terminating NUL.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

}  // namespace platform
