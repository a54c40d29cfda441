/*
 * Joins the settings window to the objects of its process. makeSettingsEnvironment() copies
 * addresses and small callbacks from the parts into one environment, and leaves the assistant
 * unset when language models are not supported and the learned words unset when there is no store.
 * The wiring owns the adapters the environment points to, so it has to outlive the environment.
 */
#include "app/settings_wiring.h"

#include "app/app_shell.h"
#include "assistant/apple_language_assistant.h"

namespace ravo {

SettingsWiring::SettingsWiring(std::unique_ptr<ChineseEngineStatus> engines, ModelLibrary* library,
                               const ModelCatalogue* catalogue, platform::UserDefaults& defaults,
                               std::function<void()> relaunch)
    : engines(std::move(engines)), language(defaults, std::move(relaunch)) {
    // Sizes come from the catalogue, so without it, or without a library, downloads stays null and
    // the environment's library is null too.
    if (library && catalogue)
        downloads = std::make_unique<ModelLibraryDownloads>(
            *library, [catalogue](ModelLibrary::Item item) { return catalogue->pinned(item).download.size; });
}

bool offersLanguageModels(const platform::LanguageModels* models) { return models && models->isSupported(); }

SettingsEnvironment makeSettingsEnvironment(const SettingsParts& parts) {
    SettingsEnvironment e;
    e.preferences = &parts.preferences;
    e.center = &parts.center;
    e.loop = &parts.loop;
    e.clock = &parts.loop.clock();
    e.library = parts.wiring.downloads.get();
    e.engines = parts.wiring.engines.get();
    e.language = &parts.wiring.language;
    if (offersLanguageModels(parts.languageModels)) {
        auto* models = parts.languageModels;
        e.assistant.hasPrivateCloudEntitlement = AppleLanguageAssistant::hasPrivateCloudEntitlement(*models);
        // Captures the models pointer itself, since parts is only borrowed for this call.
        e.assistant.isAvailable = [models](LanguageModelLevel level) {
            return AppleLanguageAssistant::isAvailable(level, *models);
        };
    }
    if (parts.store) {
        // This callback shares ownership of the store; the two raw pointers after it do not.
        e.learnedWords = [store = parts.store] { return store->allWords(); };
        e.learnedStore = parts.store.get();
        e.store = parts.store.get();
    }
    e.sync = parts.sync;
    e.updater = &parts.updater;
    e.workspace = &parts.wiring.workspace;
    e.supportFolder = parts.support;
    e.shortVersion = shortVersion(parts.bundle);
    e.buildVersion = buildVersion(parts.bundle);
    e.thirdPartyNotices = parts.bundle.resourcesFolder() / "ThirdPartyNotices.txt";
    Updater* updater = &parts.updater;
    e.updateChecksOff = [updater] { return updater->isAvailable() && !updater->checksAutomatically(); };
    e.preferredLanguages = [languages = parts.preferredLanguages] { return languages; };
    return e;
}

std::optional<std::string> ConvertedChineseForms::text(std::string_view text, ChineseScript script) {
    // Looked up by key and not by value, so a null entry counts as already tried and gives nullopt
    // below.
    auto found = converters_.find(script);
    if (found == converters_.end()) found = converters_.emplace(script, ScriptConverter::toScript(script, openCC_)).first;
    if (!found->second) return std::nullopt;
    return found->second->convert(text);
}

}  // namespace ravo
