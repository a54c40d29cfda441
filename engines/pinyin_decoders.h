#pragma once
// The pinyin decoders of one Rime schema: the schema's own scheme, and plain
// full pinyin beside a double-pinyin scheme. The hub spells learned words and
// the keys of Chinese texts with them.

#include <memory>
#include <optional>

#include "engines/engine_hub_locations.h"
#include "rime/pinyin_decoder.h"
#include "rime/rime_schema.h"

namespace ravo {

struct PinyinDecoders {
    RimeSchema schema;
    std::shared_ptr<const PinyinDecoder> scheme;
    // None when the schema's scheme is full pinyin, or that decoder could not be built.
    std::shared_ptr<const PinyinDecoder> fullPinyin;
};

// Reads the lexicon's syllable list on every call; none when it is missing or
// empty or the schema's spelling rules cannot be read. Never throws.
std::optional<PinyinDecoders> makeDecoders(const RimeSchema& schema, const EngineHubLocations& locations);

}  // namespace ravo
