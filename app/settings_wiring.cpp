#include "app/settings_wiring.h"

#include <filesystem>

#include "app/app_shell.h"

namespace ravo {

SettingsWiring::SettingsWiring(EngineHub& hub, ModelLibrary* library, const ModelCatalogue* catalogue,
                               platform::UserDefaults& defaults, std::function<void()> terminate)
    : engines(hub),
      language(defaults, [terminate = std::move(terminate)] {
          AppLanguages::relaunch(std::filesystem::read_symlink("/proc/self/exe"), terminate);
      }) {
    if (library && catalogue)
        downloads = std::make_unique<ModelLibraryDownloads>(
            *library, [catalogue](ModelLibrary::Item item) { return catalogue->pinned(item).download.size; });
}

}  // namespace ravo
