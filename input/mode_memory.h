#pragma once
// The mode the user last chose in each application.

#include <optional>
#include <string>

#include "core/key_input.h"

namespace ravo {

class ModeMemory {
public:
    virtual ~ModeMemory() = default;
    virtual std::optional<InputMode> mode(const std::string& bundleIdentifier) = 0;
    virtual void remember(InputMode mode, const std::string& bundleIdentifier) = 0;
};

}  // namespace ravo
