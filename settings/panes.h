#pragma once
// The panes of the settings window built so far.

#include <memory>
#include <vector>

#include "core/display_names.h"
#include "settings/download_control.h"
#include "settings/settings_pane.h"

namespace ravo {

class GeneralPane : public SettingsPane {
public:
    using SettingsPane::SettingsPane;
    // The candidate text size on the slider's ticks: 12 to 28 in even steps.
    static double tickedFontSize(double size);

protected:
    void build() override;
};

class JapanesePane : public SettingsPane {
public:
    using SettingsPane::SettingsPane;
    std::unique_ptr<DownloadControl> pellornDownload;
    std::unique_ptr<DownloadControl> loanwordDownload;

protected:
    void build() override;
    void modelDidChange(SettingsModel::Change change) override;
};

class LanguageModelPane : public SettingsPane {
public:
    using SettingsPane::SettingsPane;

protected:
    void build() override;
};

class ChinesePane : public SettingsPane {
public:
    using SettingsPane::SettingsPane;
    std::vector<std::unique_ptr<DownloadControl>> downloads;

protected:
    void build() override;
    void modelDidChange(SettingsModel::Change change) override;
};

std::string_view displayName(PinyinScheme scheme);

}  // namespace ravo
