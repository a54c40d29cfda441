/*
 * Runs the sheet that imports dictionary files: files arrive by drop or from a file panel, the
 * model reads them into previews, and a table lists their entries until the user imports or
 * cancels. Every source of files ends in read, and its result goes through show, which rebuilds
 * the labels, table and buttons from previews_. That vector owns the entries while entries_ holds
 * pointers into it, so the two must change together. The import button's enabled flag doubles as
 * the guard in importPreviews: it is off during a read or an import, and show turns it on only
 * when there are entries.
 */
#include "dictionaries/dictionary_importer.h"
#include "settings/file_drop_view.h"
#include "settings/panes.h"

namespace ravo {

// Returns the untranslated key, marked by localizable, so callers pass it through localized before
// showing it, as show does.
std::string_view displayName(DictionaryFormat format) {
    switch (format) {
        case DictionaryFormat::ravo: return localizable("Ravo Dictionary");
        case DictionaryFormat::textReplacements: return localizable("Text Replacements");
        case DictionaryFormat::googleJapaneseInput: return localizable("Google Japanese Input or Microsoft IME");
        case DictionaryFormat::atok: return localizable("ATOK");
        case DictionaryFormat::sogouCell: return localizable("Sogou Cell Dictionary");
        case DictionaryFormat::sogouText: return localizable("Sogou Text");
        case DictionaryFormat::rime: return localizable("RIME");
        case DictionaryFormat::wordList: return localizable("Word List");
    }
    // Serves only values the switch does not list. Leaving out a default label lets a compiler's
    // switch warning point at a new format without a name.
    return "";
}

// Construction takes two steps because build calls weak_from_this, which yields nothing until a
// shared_ptr owns the sheet. The show call then sets the empty state, with the well visible and
// the table hidden.
std::shared_ptr<ImportSheet> ImportSheet::make(std::shared_ptr<SettingsModel> model,
                                               std::function<void(std::int64_t)> onImport) {
    std::shared_ptr<ImportSheet> sheet(new ImportSheet(std::move(model), std::move(onImport)));
    sheet->build();
    sheet->show(std::nullopt);
    return sheet;
}

ImportSheet::ImportSheet(std::shared_ptr<SettingsModel> model, std::function<void(std::int64_t)> onImport)
    : model_(std::move(model)), onImport_(std::move(onImport)) {}

ImportSheet::~ImportSheet() {
    if (reading_) reading_->cancel();
}

void ImportSheet::build() {
    // The sheet holds the controls and the controls hold these closures, so a strong pointer here
    // would form a cycle and the sheet would never be freed.
    std::weak_ptr<ImportSheet> weak = weak_from_this();
    auto readDropped = [weak](std::vector<std::filesystem::path> files) {
        if (auto self = weak.lock()) self->read(std::move(files));
    };
    // The whole sheet accepts drops with the same handler as the well, so new files can replace
    // the list even while the well is hidden.
    view = FileDropView::make(false, readDropped);
    view->title = localized("Import Dictionary");
    auto stack = std::make_shared<Control>(Control::Kind::stack);
    stack->vertical = true;
    stack->spacing = 12;
    view->add(stack);

    auto label = [] {
        auto l = SettingsForm::makeLabel("");
        return l;
    };
    fileName = label();
    fileName->width = 360;
    format = label();
    wordCount = label();
    newCount = label();
    details_.addRow(localized("File:"), fileName);
    details_.addRow(localized("Format:"), format);
    details_.addRow(localized("Words:"), wordCount);
    details_.addRow(localized("New:"), newCount);
    details = details_.grid;
    stack->add(details);

    failure = SettingsForm::makeLabel("", Control::Color::red);
    failure->hidden = true;
    stack->add(failure);

    well = FileDropView::make(true, readDropped);
    well->width = 460;
    well->height = 220;
    auto inside = std::make_shared<Control>(Control::Kind::stack);
    inside->vertical = true;
    inside->spacing = 8;
    auto icon = std::make_shared<Control>(Control::Kind::image);
    icon->symbol = "square.and.arrow.down";
    icon->color = Control::Color::secondary;
    inside->add(icon);
    inside->add(SettingsForm::makeLabel(localized("Drop Dictionary Files Here"), Control::Color::secondary));
    well->add(inside);
    well->accessibleName = localized("Drop Dictionary Files Here");
    stack->add(well);

    table = std::make_shared<Control>(Control::Kind::table);
    table->options = {localized("Word"), localized("Reading"), localized("Mode")};
    table->columnWidths = {160, 160, 100};
    table->width = 460;
    table->height = 220;
    table->multipleSelection = false;
    table->accessibleName = localized("Words");
    // The table lives in this sheet, so the raw pointer stays valid while it can ask.
    table->cell = [this](int row, int column) { return cell(row, column); };
    stack->add(table);

    auto buttons = std::make_shared<Control>(Control::Kind::stack);
    buttons->spacing = 8;
    buttons->width = 460;
    // Turns a member function into a button action that does nothing once the sheet is gone.
    auto act = [weak](void (ImportSheet::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    chooseButton = details_.makeButton(localized("Choose Files\xE2\x80\xA6"), act(&ImportSheet::chooseFiles));
    cancelButton = details_.makeButton(localized("Cancel"), act(&ImportSheet::cancel));
    importButton = details_.makeButton(localized("Import"), act(&ImportSheet::importPreviews));
    cancelButton->keyEquivalent = "escape";
    importButton->keyEquivalent = "return";
    buttons->add(chooseButton);
    buttons->add(std::make_shared<Control>(Control::Kind::gap));
    buttons->add(cancelButton);
    buttons->add(importButton);
    stack->add(buttons);
}

// Puts the sheet in the state for these previews; nullopt and a list without entries both bring
// back the drop well and disable importing. It also hides and clears any failure, so showFailure
// has to come after it.
void ImportSheet::show(std::optional<std::vector<DictionaryPreview>> previews) {
    previews_ = previews ? std::move(*previews) : std::vector<DictionaryPreview>{};
    // The old pointers refer to entries that the line above has just replaced, so they are dropped
    // and collected again. Changing previews_ anywhere else would leave the table reading freed
    // memory.
    entries_.clear();
    for (const auto& preview : previews_)
        for (const auto& entry : preview.entries) entries_.push_back(&entry);
    const bool any = !entries_.empty();
    well->hidden = any;
    table->hidden = !any;
    details->hidden = !any;
    failure->hidden = true;
    failure->text.clear();
    std::string names;
    for (const auto& preview : previews_) names += (names.empty() ? "" : ", ") + preview.url.filename().string();
    fileName->text = names;
    std::optional<DictionaryFormat> shared;
    // Starting at true for an empty list keeps the label line from dereferencing shared, which is
    // set only inside the loop. With formats atok, rime, rime the second preview sets several, and
    // it stays set although the third matches its neighbour.
    bool several = previews_.empty();
    for (const auto& preview : previews_) {
        if (shared && *shared != preview.format) several = true;
        shared = preview.format;
    }
    format->text = several ? localized("Several Formats") : localized(displayName(*shared));
    wordCount->text = formatInteger(static_cast<std::int64_t>(entries_.size()));
    newCount->text = formatInteger(static_cast<std::int64_t>(model_->newWordCount(previews_)));
    importButton->enabled = any;
    table->rowCount = static_cast<int>(entries_.size());
    // Selected rows are indexes into the previous list and would mark unrelated words in the new
    // one.
    table->selection.clear();
}

void ImportSheet::showFailure(const std::string& message) {
    failure->text = message;
    failure->hidden = false;
}

// Starts a new read and drops the one in progress, so the latest files win. The earlier list stays
// on screen meanwhile, with importing disabled so that it cannot be saved by mistake.
void ImportSheet::read(std::vector<std::filesystem::path> files) {
    if (reading_) reading_->cancel();
    importButton->enabled = false;
    // The callback's strong pointer keeps the sheet alive until the result has been handled or the
    // callback is released.
    auto self = shared_from_this();
    reading_ = model_->readPreviews(std::move(files), [self](SettingsModel::PreviewsResult result) {
        self->reading_.reset();
        if (!result.error) {
            self->show(std::move(result.previews));
            return;
        }
        bool tooLarge = false;
        // An exception_ptr can be examined only by throwing it again. Any exception other than
        // tooLarge falls through to the general message.
        try {
            std::rethrow_exception(result.error);
        } catch (const DictionaryImporter::ImportError& error) {
            tooLarge = error.error() == DictionaryImporter::Error::tooLarge;
        } catch (...) {
        }
        // The order matters: show clears the failure label, so calling it second would erase the
        // message.
        self->show(std::nullopt);
        self->showFailure(tooLarge ? localized("The dictionary has too many words to import.") : localized("The dictionary could not be read."));
    });
}

void ImportSheet::chooseFiles() {
    FilePanel panel;
    panel.multiple = true;
    panel.asSheet = true;
    std::weak_ptr<ImportSheet> weak = weak_from_this();
    model_->environment().dialogs->runPanel(panel, [weak](std::vector<std::filesystem::path> files) {
        auto self = weak.lock();
        if (!self) return;
        // On a new turn, as the panel has gone by then.
        self->model_->environment().loop->post([weak, files = std::move(files)] {
            // The captured list is const inside this lambda, so read receives a copy. The weak
            // pointer is locked again because the sheet may have gone between the two turns.
            if (auto sheet = weak.lock()) sheet->read(files);
        });
    });
}

// Ends the sheet, both for the Cancel button and after a completed import. Clearing window makes a
// second call harmless, since endSheet then runs only once.
void ImportSheet::cancel() {
    if (reading_) reading_->cancel();
    reading_.reset();
    if (window) window->endSheet();
    window = nullptr;
}

// Disabling the button before the call stops a second press from importing the same previews
// twice. On success onImport_ gets the count before the sheet closes; on failure the previews are
// discarded, so another attempt means choosing the files again.
void ImportSheet::importPreviews() {
    if (previews_.empty() || !importButton->enabled) return;
    importButton->enabled = false;
    auto self = shared_from_this();
    model_->importWords(previews_, [self](DictionaryPreview::ImportResult result) {
        if (result.complete()) {
            if (self->onImport_) self->onImport_(result.count);
            self->cancel();
            return;
        }
        // The store failed part-way: what was committed stays, and saying the
        // file could not be read would hide both.
        self->show(std::nullopt);
        self->showFailure(localized("The words could not be saved. %s words were added before the failure.",
                                    {formatInteger(result.count)}));
    });
}

// Builds one table cell on request; the column numbers follow the headings set in build. A row
// outside entries_ gives nullptr, and the negative test comes first because the cast would turn -1
// into a huge index.
std::shared_ptr<Control> ImportSheet::cell(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return nullptr;
    const DictionaryEntry& entry = *entries_[row];
    switch (column) {
        case 0: return textCell(entry.text);
        case 1: return textCell(entry.reading, true);
        case 2: return textCell(localized(displayName(entry.mode)), true);
        default: return nullptr;
    }
}

}  // namespace ravo
