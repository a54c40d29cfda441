// The model catalogue file, damaged: a catalogue or a decoding error
// (a short seeded fuzz loop, run under the sanitizers).

#include <gtest/gtest.h>

#include "engines/model_catalogue.h"
#include "platform/enum_coding.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"

namespace ravo {
namespace {

TEST(ReaderFuzz, DamagedModelCataloguesDecodeOrAreRefused) {
    const std::string shipped = platform::readFile(RAVO_SOURCE_DIR "/engines/model_catalogue.json");
    platform::testing::fuzz({shipped}, 400, 20, [](const std::string& bytes, int) {
        try {
            const ModelCatalogue catalogue = ModelCatalogue::decode(bytes);
            for (auto item : {ModelItem::grammarModel, ModelItem::rimeIce, ModelItem::pellornModel,
                              ModelItem::loanwordDictionary})
                (void)catalogue.download(item);
        } catch (const platform::DecodingError&) {
        }
    });
}

}  // namespace
}  // namespace ravo
