#pragma once
// The replay's Japanese engine kind: the real DuskellEngine over the generated
// default dictionary, in a fresh working folder, with the part of the engine
// hub it needs: the learned Japanese words handed over as user words whenever
// the learned words change, and optionally the Japanese character model.
//
//   !engine japanese duskell [live] [kana] [phonetic] [contextualN] [noPredictions] [noTypos] [lm]
//
// The flags switch the configuration fields of the same names; `lm` installs
// the "ja.lm" model of the resources' LM folder.

#include <filesystem>
#include <vector>

#include "core/learned_word.h"
#include "duskell/duskell_engine.h"

namespace ravo::replay {

void addJapaneseEngineKind(std::filesystem::path languageModels);

// The learned Japanese words as the engine's user words, established when
// pinned, added by the user or used more than once.
std::vector<DuskellEngine::UserWord> japaneseUserWords(const std::vector<LearnedWord>& words);

}  // namespace ravo::replay
