/*
 * Builds the pinyin decoders for a schema from the syllable lexicon and the shared rime folder, or
 * returns nothing when the main decoder cannot be made.
 */
#include "engines/pinyin_decoders.h"

#include "core/text_analysis/lexicon.h"

namespace ravo {

std::optional<PinyinDecoders> makeDecoders(const RimeSchema& schema, const EngineHubLocations& locations) {
    try {
        const WordSet syllables = Lexicon::load(Lexicon::syllablesFile, locations.lexicon);
        if (syllables.empty()) return std::nullopt;
        auto scheme = PinyinDecoder::make(schema, syllables, locations.rimeShared);
        if (!scheme) return std::nullopt;
        PinyinDecoders out{schema, std::make_shared<const PinyinDecoder>(std::move(*scheme)), nullptr};
        // Only the scheme counts: a zhuyin schema stored with a double-pinyin scheme gets one too.
        if (schema.scheme != PinyinScheme::fullPinyin) {
            // A second decoder, for full pinyin, goes beside the schema's own. If it cannot be
            // made, `fullPinyin` stays null and the result is still returned.
            RimeSchema plain;
            plain.keyboard = ChineseKeyboard::pinyin;
            plain.scheme = PinyinScheme::fullPinyin;
            plain.dictionary = ChineseDictionary::wanxiang;
            if (auto full = PinyinDecoder::make(plain, syllables, locations.rimeShared))
                out.fullPinyin = std::make_shared<const PinyinDecoder>(std::move(*full));
        }
        return out;
    } catch (const std::exception&) {
        // A load that throws ends like an empty syllable list: no decoders.
        return std::nullopt;
    }
}

}  // namespace ravo
