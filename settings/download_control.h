#pragma once
// One optional data item of the model library in one row: its size and
// licence, the one action its state allows, progress and failures. It keeps no
// state: every refresh re-reads the model's downloads.

#include <memory>
#include <string>

#include "settings/control.h"
#include "settings/settings_model.h"

namespace ravo {

class DownloadControl {
public:
    // `inWindow` tells whether removal questions are sheets of the settings window.
    DownloadControl(ModelLibrary::Item item, std::string name, std::shared_ptr<SettingsModel> model,
                    const bool* inWindow = nullptr);

    void refresh();
    void buttonPressed();
    void removePressed();

    const ModelLibrary::Item item;
    const std::string name;
    std::shared_ptr<Control> view;  // the row: button, removeButton, progress, detail
    std::shared_ptr<Control> button, removeButton, progress, detail;

private:
    ModelLibrary::State shownState() const;
    std::string sizeAndLicense() const;

    std::shared_ptr<SettingsModel> model_;
    const bool* inWindow_;
};

// Byte counts as a file size ("12 KB", "1.2 MB", "3.45 GB", decimal units).
std::string formatFileSize(std::int64_t bytes);
// 0.42 as "42%".
std::string formatPercent(double fraction);
// What a failed download shows.
std::string failureText(const ModelLibrary::Failure& failure);

}  // namespace ravo
