#pragma once
// The settings window: one tab per pane, the last pane the user chose kept
// under "SettingsPane", and at most one sheet at a time.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/session_records.h"
#include "platform/user_defaults.h"
#include "settings/panes.h"

namespace ravo {

class SettingsWindow final : public SheetHost {
public:
    enum class Pane { general, chinese, japanese, apps, learning, dictionaries, languageModel, advanced };
    static constexpr std::string_view paneKey = "SettingsPane";
    static std::string_view rawValue(Pane pane);
    static std::optional<Pane> paneFromRaw(std::string_view raw);
    static std::string_view title(Pane pane);
    // The window's title while the pane shows, translated: "Ravo Settings — General".
    static std::string windowTitle(Pane pane);
    static std::string_view symbol(Pane pane);

    // `defaults` outlives the window. Panes not built yet get no tab.
    SettingsWindow(std::shared_ptr<SettingsModel> model, platform::UserDefaults& defaults,
                   bool showsLanguageModel = true);

    const std::vector<Pane>& visiblePanes() const { return panes_; }
    Pane selectedPane() const { return selected_; }
    SettingsModel& model() const { return *model_; }
    SettingsPane& pane(Pane pane) { return *views_.at(pane); }
    bool hasPane(Pane pane) const { return views_.contains(pane); }
    // The window's tree: the tab switcher, then the selected pane's view.
    std::shared_ptr<Control> root() { return root_; }

    // A person clicks a tab.
    void select(Pane pane);
    // Brings the window forward, on `pane` when given, else on the current one.
    void show(std::optional<Pane> pane = std::nullopt);
    bool isVisible() const { return visible_; }
    // The window closed: `onClose` runs on a later main-loop turn.
    void close();
    std::function<void()> onClose;

    // At most one sheet: a second request while one is attached only brings
    // `pane` forward. Returns whether the sheet was attached.
    bool beginSheet(std::shared_ptr<Control> sheet, std::optional<Pane> pane = std::nullopt,
                    std::shared_ptr<void> owner = nullptr);
    bool beginSheet(std::shared_ptr<Control> sheet, std::shared_ptr<void> owner) override {
        return beginSheet(std::move(sheet), std::nullopt, std::move(owner));
    }
    bool hasSheet() const override { return sheet_ != nullptr; }
    void endSheet() override;
    std::shared_ptr<Control> sheet() const { return sheet_; }
    // The Learning pane with the add-word sheet for the draft, unless a sheet is attached.
    void showAddWord(std::optional<WordDraft> draft);

private:
    void showSelected();

    std::shared_ptr<SettingsModel> model_;
    platform::UserDefaults& defaults_;
    std::vector<Pane> panes_;
    std::map<Pane, std::shared_ptr<SettingsPane>> views_;
    std::shared_ptr<Control> root_, tabs_, content_, sheet_;
    std::shared_ptr<void> sheetOwner_;
    Pane selected_ = Pane::general;
    bool remembersPane_ = false;
    bool visible_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravo
