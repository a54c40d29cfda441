#include "platform/json.h"

namespace platform {

nlohmann::json parseJSON(std::string_view text, int maximumDepth) {
    using Json = nlohmann::json;
    bool tooDeep = false;
    // The parser itself does not recurse; once too deep, nothing more is kept.
    auto parsed = Json::parse(
        text.begin(), text.end(),
        [&](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= maximumDepth)
                tooDeep = true;
            return !tooDeep;
        },
        false);
    if (tooDeep) return Json(Json::value_t::discarded);
    return parsed;
}

}  // namespace platform
