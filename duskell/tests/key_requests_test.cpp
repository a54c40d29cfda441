// Typing key by key on the default dictionary with the Japanese character
// model: a key's live text reuses the request of a key before, so what each
// key shows must be what the same composition asked for afresh shows.

#include <gtest/gtest.h>

#include "duskell/tests/engine_fixture.h"
#include "lm/blended_language_model.h"
#include "lm/character_language_model.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

using namespace ravo::testing;

std::shared_ptr<DuskellEngine> liveEngine(const std::filesystem::path& folder) {
    DuskellEngine::Configuration configuration(folder);
    configuration.liveConversion = true;
    auto engine = std::make_shared<DuskellEngine>(configuration);
    const auto model = platform::Locations::standard().resources / "LM" / "ja.lm";
    engine->setLanguageModel(
        std::make_shared<BlendedLanguageModel>(std::make_shared<const CharacterLanguageModel>(model)));
    return engine;
}

// `fresh` is given the typed romaji at once; `typing` must show what it shows.
void expectShowsAsFresh(DuskellEngine& typing, DuskellEngine& fresh, const std::string& typed) {
    fresh.clear();
    fresh.insert(typed);
    ASSERT_EQ(typing.composing().convertTarget, fresh.composing().convertTarget) << typed;
    EXPECT_EQ(typing.liveText(), fresh.liveText()) << typed;
    EXPECT_EQ(texts(typing.predictions()), texts(fresh.predictions())) << typed;
    EXPECT_EQ(typing.state().markedText(), fresh.state().markedText()) << typed;
}

// Romaji with っ and ん before consonants (whose kana the key before never
// showed alone), long vowels, a learned word and a plain sentence.
TEST(KeyRequests, EveryKeyShowsWhatTheCompositionAskedForAfreshShows) {
    platform::testing::TemporaryFolder folder{"duskell-key-requests"};
    const auto typing = liveEngine(folder.path() / "typing");
    const auto fresh = liveEngine(folder.path() / "fresh");
    const std::vector<DuskellEngine::UserWord> learned{{"もりはなこう", "森花光", true}, {"かきく", "柿区", false}};
    typing->setUserWords(learned);
    fresh->setUserWords(learned);

    for (const std::string romaji : {"gakkouhekonnbanniikimasu", "kyouhasennseinikaigiwoshitemorimashita",
                                     "morihanakounokakikukeko", "chottomattekudasai"}) {
        typing->clear();
        for (std::size_t i = 0; i < romaji.size(); ++i) {
            // The lattice is built afresh for each key, so that only the
            // engine's reuse of its requests is compared.
            typing->converter().stopComposition();
            typing->insert(romaji.substr(i, 1));
            ASSERT_NO_FATAL_FAILURE(expectShowsAsFresh(*typing, *fresh, romaji.substr(0, i + 1)));
        }
    }
}

// Typed on as people type, each key's request updating the lattice of the
// one before, with a vowel now and then typed and taken back: what each
// key shows must be what a lattice built afresh for the same composition shows.
TEST(KeyRequests, AKeptLatticeListsWhatALatticeBuiltAfreshLists) {
    platform::testing::TemporaryFolder folder{"duskell-kept-lattice"};
    const auto typing = liveEngine(folder.path() / "typing");
    const auto fresh = liveEngine(folder.path() / "fresh");
    for (const std::string romaji :
         {"kyouhasennseinikaigiwoshitemorimashita", "gakkouhekonnbanniikimasu", "watashinonamaehanakanodesu",
          "ashitanotenkihaamedesuka", "kinouhatomodachitoissyonieigawomimashita", "denshadeikimasuka",
          "sumimasennkoreikuradesuka", "toukyouekimadedonokuraikakarimasuka", "konnnichihaiitenkidesune",
          "shinnkannsennnokippuwokaimashita"}) {
        typing->clear();
        for (std::size_t i = 0; i < romaji.size(); ++i) {
            typing->insert(romaji.substr(i, 1));
            const auto& target = typing->composing().convertTarget;
            if (i % 5 == 4 && static_cast<unsigned char>(target.back()) >= 0x80) {
                typing->insert("a");
                typing->deleteBackward();
            }
            ASSERT_NO_FATAL_FAILURE(expectShowsAsFresh(*typing, *fresh, romaji.substr(0, i + 1)));
        }
    }
}

}  // namespace
}  // namespace ravo
