#pragma once
// The respelling service the engine hub installs in the active Chinese engine:
// the respeller (simplified Chinese only) made to serve every script, with the
// pinyin decoder that turns typed keys into readings.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_values.h"
#include "rime/pinyin_decoder.h"
#include "rime/script_converter.h"
#include "rime/sentence_respeller.h"

namespace ravo {

struct ChineseRespelling {
    // The converter into a script, or null; owned by whoever the closure reaches (the hub).
    using Converter = std::function<const ScriptConverter*(ChineseScript)>;

    std::shared_ptr<SentenceRespeller> respeller;
    // None when no decoder belongs to the deployed schema.
    std::shared_ptr<const PinyinDecoder> decoder;
    Converter converter;

    // The respelled text in `script`; characters the respeller kept keep the
    // form they had. None when nothing changes or a converter is missing.
    std::optional<std::string> respelled(std::string_view sentence, const std::vector<std::vector<std::string>>& readings,
                                         std::string_view after, ChineseScript script) const;
    // Whether the text, in simplified form, is known under the syllables.
    bool knows(std::string_view text, std::span<const std::string> syllables) const;
};

}  // namespace ravo
