#pragma once
// The input-method menu: modes, Chinese character forms, reconversion,
// translation and rewriting of the selection, learning, the learned words,
// the add-word sheet, updates and the settings. Built afresh on every request,
// so it always shows the current state; choices are performed by tag.
// Also the "--register" command over the input-source registry.

#include <functional>
#include <string>
#include <vector>

#include "core/preferences_store.h"
#include "platform/bundle.h"
#include "platform/input_method/input_method.h"
#include "platform/input_method/input_source_registry.h"
#include "settings/settings_window_controller.h"
#include "updates/updater.h"

namespace ravo {

class InputCoordinator;

class InputMenu {
public:
    // Everything outlives the menu; `settingsWindow` gives the window (or the
    // process it runs in), built on first use.
    InputMenu(InputCoordinator& coordinator, PreferencesStore& preferences, Updater& updater,
              std::function<SettingsOpener&()> settingsWindow);

    platform::Menu build() const;
    void perform(const platform::MenuItem& item);

    platform::MenuItem chineseCharactersMenu() const;
    static platform::MenuItem assistantMenu(const std::string& title, const std::vector<std::string>& titles,
                                            int baseTag);

private:
    InputCoordinator& coordinator_;
    PreferencesStore& preferences_;
    Updater& updater_;
    std::function<SettingsOpener&()> settingsWindow_;
};

// The input sources of the bundle, the disabled ones too; empty without an
// identifier or a list.
std::vector<platform::InputSource> ownInputSources(const platform::InputSourceRegistry& registry,
                                                   const platform::Bundle& bundle);
// Registers the bundle's input sources and enables them; on a first
// installation selects the first select-capable one. True when one is enabled.
bool registerInputSources(platform::InputSourceRegistry& registry, const platform::Bundle& bundle);

}  // namespace ravo
