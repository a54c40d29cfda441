#pragma once
// The settings window's seams over the composition root's own objects: the
// model library with its catalogue's sizes, the hub's Chinese status and the
// interface language with its relaunch.

#include <memory>
#include <optional>

#include "engines/engine_hub.h"
#include "engines/model_catalogue.h"
#include "settings/settings_services.h"

namespace ravo {

class HubChineseStatus final : public ChineseEngineStatus {
public:
    explicit HubChineseStatus(EngineHub& hub) : hub_(hub) {}  // the root owns the hub past this adapter
    std::optional<std::string> chineseError() const override { return hub_.chineseErrorDescription(); }
    void setOnChineseStatusChange(std::function<void()> onChange) override {
        hub_.setOnChineseStatusChange(std::move(onChange));
    }
    void retryChinese() override { hub_.retryChinese(); }

private:
    EngineHub& hub_;
};

struct SettingsWiring {
    // Everything given outlives the wiring; `library` and `catalogue` may be none.
    SettingsWiring(EngineHub& hub, ModelLibrary* library, const ModelCatalogue* catalogue,
                   platform::UserDefaults& defaults, std::function<void()> terminate);
    HubChineseStatus engines;
    std::unique_ptr<ModelLibraryDownloads> downloads;
    DefaultsAppLanguage language;
    DesktopWorkspace workspace;
};

}  // namespace ravo
