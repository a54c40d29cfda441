/*
 * Sets each switch listed in scriptOptions in one pass, so the wanted one ends on and the others
 * off; a script without an option turns them all off.
 */
#include "rime/chinese_engine.h"

namespace ravo {

void applyScriptOptions(RimeSession& session) {
    const RimeApi& api = rimeAPI().rime;
    if (!session.isLive() || !api.set_option) return;
    const auto wanted = RimeSchema::option(session.script());
    for (const auto& [name, configuration] : RimeSchema::scriptOptions) {
        const std::string option(name);
        api.set_option(session.id(), option.c_str(), wanted && *wanted == name ? True : False);
    }
}

}  // namespace ravo
