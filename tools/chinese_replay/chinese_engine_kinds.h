#pragma once
// The replay's Chinese engine kinds: the real pinyin and zhuyin engines over
// librime, each deployed over a shared data folder in a fresh user folder,
// with the part of the engine hub they need: the learned-words user
// dictionary written and reloaded when the learned words change, the learned
// words looked up for zhuyin candidates, and the script followed.
//
//   !engine chinese rime [scheme=<PinyinScheme>] [fuzzy=<FuzzyPinyin>,...] [script=<ChineseScript>]
//   !engine chinese zhuyin [script=<ChineseScript>]
//
// The script defaults to the one the session last set. The schema comes from
// the options alone: scripts set the matching settings with !prefs.
// One Chinese engine per script: librime serves one user folder at a time.

#include <filesystem>

namespace ravo::replay {

void addChineseEngineKinds(std::filesystem::path sharedData);

}  // namespace ravo::replay
