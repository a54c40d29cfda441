#pragma once
// The panes of the settings window built so far.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/display_names.h"
#include "input/session_records.h"
#include "settings/download_control.h"
#include "settings/list_cells.h"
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

// Per-application rules: remembering the mode, and a table of rules.
class AppsPane : public SettingsPane {
public:
    explicit AppsPane(std::shared_ptr<SettingsModel> model);
    TableEditor editor{200};
    const std::vector<std::string>& apps() const { return apps_; }
    // Adds the empty rule for each application that has none, then reloads once.
    void addApps(const std::vector<std::string>& identifiers);
    void removeSelectedApps();
    int reloads() const { return reloads_; }

protected:
    void build() override;
    void modelDidChange(SettingsModel::Change change) override;

private:
    void reload();
    std::shared_ptr<Control> cell(int row, int column);
    std::vector<std::string> apps_;
    int reloads_ = 0;
    bool batching_ = false;  // adding or removing several: one reload at the end
};

// What is learned, and the learned words themselves.
class LearningPane : public SettingsPane {
public:
    explicit LearningPane(std::shared_ptr<SettingsModel> model);
    ~LearningPane() override;
    TableEditor wordsEditor{200};
    TableEditor appsEditor{96};
    std::shared_ptr<Control> search;
    // The rows of the words table, in order.
    std::size_t wordCount() const { return rows_.size(); }
    const LearnedWord& word(std::size_t row) const;
    const std::vector<std::string>& noLearnApps() const { return noLearnApps_; }

    void reloadWords();
    void setExpiryDays(std::int64_t days);
    void removeSelectedWords();
    void forgetLastHour();
    void deleteAllWords();
    void addWord();
    void pinToggled(bool on, std::int64_t id);
    void chooseNeverLearnApps();
    void addNeverLearnApps(const std::vector<std::string>& identifiers);
    // A program named by hand, in the field under the list: by the identifier it runs under.
    std::shared_ptr<Control> programField, addProgramButton;
    void addProgramByName();
    void removeSelectedApps();
    void updateRemoveButtons();
    // Toned pinyin of a Chinese word as zhuyin syllables; every other reading as stored.
    static std::string displayReading(const LearnedWord& word);
    // Whether `a` comes before `b` sorting ascending by the column `key`.
    static bool precedes(const LearnedWord& a, const LearnedWord& b, std::string_view key);

protected:
    void build() override;
    void modelDidChange(SettingsModel::Change change) override;

private:
    struct Keys;
    void refreshKeys();
    std::shared_ptr<Control> wordCell(int row, int column);
    bool hasStore() const { return model->store() != nullptr; }

    std::vector<std::uint32_t> rows_;  // positions in the model's words
    std::vector<std::int64_t> rowIds_;  // the ids of those words
    std::vector<std::string> noLearnApps_;
    std::string programName_;
    std::string programToAdd() const;
    std::unique_ptr<Keys> keys_;
    int shownSortColumn_ = -1;
    bool shownSortAscending_ = true;
};

// Imports, exports and the sync folder. The whole pane takes dropped files.
class DictionariesPane : public SettingsPane {
public:
    using SettingsPane::SettingsPane;
    bool includeLearnedInExport = false;
    std::shared_ptr<Control> importResult;
    // The import sheet with these files already being read (none: empty).
    void openImportSheet(std::vector<std::filesystem::path> files);
    void exportDictionary();
    void chooseSyncFolder();

protected:
    void build() override;
    std::shared_ptr<Control> makeRootView() override;
};

// Settings files, reset, the data folder, diagnostics, updates, version and links.
class AdvancedPane : public SettingsPane {
public:
    using SettingsPane::SettingsPane;
    static constexpr std::string_view website = "https://vessmark.com";
    static constexpr std::string_view sourceCode = "https://github.com/vessmark/ravo";
    // Applies a whole settings value, asking first when a new expiry would delete words.
    void applySettings(Preferences value);
    void importSettings();
    void exportSettings();
    void resetSettings();
    void exportDiagnostics();

protected:
    void build() override;
};

// The sheet that adds one user word.
class AddWordSheet {
public:
    AddWordSheet(std::shared_ptr<SettingsModel> model, std::optional<WordDraft> draft);
    std::shared_ptr<Control> view;
    std::shared_ptr<Control> language, readingField, wordField, cancelButton, addButton;
    SheetHost* window = nullptr;  // the settings window it is attached to
    InputMode mode = InputMode::chinese;
    std::string reading, text;
    // The field that has the keyboard focus first.
    Control* firstResponder() const { return firstResponder_; }
    void updateAddButton();
    void cancel();
    void add();

private:
    std::shared_ptr<SettingsModel> model_;
    SettingsForm form_;
    Control* firstResponder_ = nullptr;
};

// The sheet that reads, previews and imports dictionary files.
class ImportSheet : public std::enable_shared_from_this<ImportSheet> {
public:
    static std::shared_ptr<ImportSheet> make(std::shared_ptr<SettingsModel> model,
                                             std::function<void(std::int64_t)> onImport);
    ~ImportSheet();
    std::shared_ptr<Control> view;  // the sheet: a drop target without outline
    std::shared_ptr<Control> well, fileName, format, wordCount, newCount, failure, table, details, importButton,
        chooseButton, cancelButton;
    SheetHost* window = nullptr;
    const std::vector<DictionaryPreview>& previews() const { return previews_; }
    bool isReading() const { return reading_.has_value(); }

    void read(std::vector<std::filesystem::path> files);
    void show(std::optional<std::vector<DictionaryPreview>> previews);
    void chooseFiles();
    void cancel();
    void importPreviews();

private:
    ImportSheet(std::shared_ptr<SettingsModel> model, std::function<void(std::int64_t)> onImport);
    void build();
    void showFailure(const std::string& message);
    std::shared_ptr<Control> cell(int row, int column) const;

    std::shared_ptr<SettingsModel> model_;
    std::function<void(std::int64_t)> onImport_;
    std::vector<DictionaryPreview> previews_;
    std::vector<const DictionaryEntry*> entries_;
    std::optional<platform::Cancellable> reading_;
    SettingsForm details_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::string_view displayName(DictionaryFormat format);
std::string_view displayName(PinyinScheme scheme);

}  // namespace ravo
