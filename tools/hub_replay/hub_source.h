#pragma once
// The engine hub as the replay's engine source: its real Chinese and Japanese
// engines over the given data, a learned-word store and Rime user folder in a
// fresh temporary folder.
//
//   !source hub        then keys, !mode, !prefs, !store and !wait as usual;
//                      !wait lets librime deploy and the learned words settle.

#include <filesystem>
#include <optional>

namespace ravo::replay {

struct HubData {
    std::filesystem::path rimeShared;
    std::filesystem::path lexicon;
    std::optional<std::filesystem::path> languageModels;
};

void addHubSource(HubData data);

}  // namespace ravo::replay
