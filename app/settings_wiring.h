#pragma once
// The settings window's seams over the objects of the process it runs in: the
// model library with its catalogue's sizes, the Chinese engine's status, the
// interface language with its relaunch, the desktop; and the environment the
// window is built over, the same in the engine (tests) and in the window's own
// process.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chinese_forms.h"
#include "core/preferences_store.h"
#include "dictionaries/dictionary_sync.h"
#include "engines/engine_hub.h"
#include "engines/model_catalogue.h"
#include "learning/learned_store.h"
#include "platform/bundle.h"
#include "platform/language_model/language_model.h"
#include "rime/script_converter.h"
#include "settings/settings_model.h"
#include "settings/settings_services.h"
#include "updates/updater.h"

namespace ravo {

// The hub's Chinese status; its owner calls `changed` when the hub's does.
class HubChineseStatus final : public ChineseEngineStatus {
public:
    explicit HubChineseStatus(EngineHub& hub) : hub_(hub) {}  // the root owns the hub past this adapter
    std::optional<std::string> chineseError() const override { return hub_.chineseErrorDescription(); }
    void setOnChineseStatusChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    void retryChinese() override { hub_.retryChinese(); }
    void changed() {
        if (onChange_) onChange_();
    }

private:
    EngineHub& hub_;
    std::function<void()> onChange_;
};

struct SettingsWiring {
    // Everything given outlives the wiring; `library` and `catalogue` may be none.
    SettingsWiring(std::unique_ptr<ChineseEngineStatus> engines, ModelLibrary* library, const ModelCatalogue* catalogue,
                   platform::UserDefaults& defaults, std::function<void()> relaunch);
    std::unique_ptr<ChineseEngineStatus> engines;
    std::unique_ptr<ModelLibraryDownloads> downloads;
    DefaultsAppLanguage language;
    DesktopWorkspace workspace;
};

// What the settings window is built over; everything referred to outlives it.
struct SettingsParts {
    PreferencesStore& preferences;
    platform::NotificationCenter& center;
    platform::MainLoop& loop;
    SettingsWiring& wiring;
    std::shared_ptr<LearnedStore> store;  // none when it could not be opened
    DictionarySync* sync = nullptr;
    Updater& updater;
    platform::LanguageModels* languageModels = nullptr;
    std::filesystem::path support;
    const platform::Bundle& bundle;
    std::vector<std::string> preferredLanguages;
};
SettingsEnvironment makeSettingsEnvironment(const SettingsParts& parts);
// Whether the system offers language models (the window then shows its Language Model pane).
bool offersLanguageModels(const platform::LanguageModels* models);

// The learned store's Chinese forms where no engine hub runs (the settings
// window's process): OpenCC's converters over the same configurations.
class ConvertedChineseForms final : public ChineseForms {
public:
    explicit ConvertedChineseForms(std::filesystem::path openCC) : openCC_(std::move(openCC)) {}
    std::optional<std::string> simplified(std::string_view text) override {
        return this->text(text, ChineseScript::simplified);
    }
    std::optional<std::string> text(std::string_view text, ChineseScript script) override;

private:
    std::filesystem::path openCC_;
    // One converter per script, opened on first use; a failed opening is not tried again.
    std::map<ChineseScript, std::unique_ptr<ScriptConverter>> converters_;
};

}  // namespace ravo
