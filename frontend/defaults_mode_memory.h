#pragma once
// The mode the user last chose in each application, kept in the user
// defaults under "ModesByApp" (bundle identifier to mode name). Read once at
// creation; every change is written through at once.

#include <map>
#include <string>

#include "input/mode_memory.h"
#include "platform/user_defaults.h"

namespace ravo {

class DefaultsModeMemory final : public ModeMemory {
public:
    static constexpr const char* key = "ModesByApp";

    // The defaults outlive the memory.
    explicit DefaultsModeMemory(platform::UserDefaults& defaults);

    std::optional<InputMode> mode(const std::string& bundleIdentifier) override;
    void remember(InputMode mode, const std::string& bundleIdentifier) override;
    const std::map<std::string, std::string>& modes() const { return modes_; }

private:
    platform::UserDefaults& defaults_;
    std::map<std::string, std::string> modes_;
};

}  // namespace ravo
