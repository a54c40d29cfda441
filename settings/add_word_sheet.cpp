/*
 * Builds the sheet in which a user adds a word by hand, and passes the result to the learned
 * store. The text fields write into reading and text as the user types, and both setters refresh
 * the Add button, whose enabled flag add() then relies on. A successful add closes the sheet
 * through cancel(), while a failed one shows a warning and leaves the sheet open with its
 * contents.
 */
#include "learning/learned_store.h"
#include "platform/text.h"
#include "settings/panes.h"

namespace ravo {

AddWordSheet::AddWordSheet(std::shared_ptr<SettingsModel> model, std::optional<WordDraft> draft)
    : view(std::make_shared<Control>(Control::Kind::stack, localized("Add Word"))), model_(std::move(model)) {
    if (draft) {
        // The language control offers two choices, so a draft in another mode falls back to
        // Chinese.
        mode = draft->mode == InputMode::japanese ? InputMode::japanese : InputMode::chinese;
        reading = draft->reading;
        text = draft->text;
    }
    view->vertical = true;
    view->spacing = 20;
    // The controls live in this sheet, which the window keeps until the sheet ends.
    language = form_.addSegmented<InputMode>(
        localized("Language:"), {{localized("Chinese"), InputMode::chinese}, {localized("Japanese"), InputMode::japanese}}, [this] { return mode; },
        [this](InputMode chosen) { mode = chosen; });
    readingField = form_.makeTextField([this] { return reading; },
                                       [this](std::string typed) {
                                           reading = std::move(typed);
                                           updateAddButton();
                                       });
    form_.addRow(localized("Reading:"), readingField);
    wordField = form_.makeTextField([this] { return text; },
                                    [this](std::string typed) {
                                        text = std::move(typed);
                                        updateAddButton();
                                    });
    form_.addRow(localized("Word:"), wordField);
    // Every keystroke is taken, so Add enables with the first visible character.
    readingField->continuous = true;
    wordField->continuous = true;
    view->add(form_.grid);
    auto buttons = std::make_shared<Control>(Control::Kind::stack);
    buttons->spacing = 8;
    cancelButton = form_.makeButton(localized("Cancel"), [this] { cancel(); });
    cancelButton->keyEquivalent = "escape";
    addButton = form_.makeButton(localized("Add"), [this] { add(); });
    addButton->keyEquivalent = "return";
    buttons->add(cancelButton);
    buttons->add(addButton);
    view->add(buttons);
    // Must come after addButton is made, and it sets the first state for a draft that is already
    // filled in.
    updateAddButton();
    // The caret starts in the reading field unless the draft has both parts; then the word is the
    // part to check.
    firstResponder_ = !reading.empty() && !text.empty() ? wordField.get() : readingField.get();
}

void AddWordSheet::updateAddButton() {
    // Both parts are trimmed first, so a field holding only spaces keeps Add disabled.
    addButton->enabled = !platform::text::trimmed(reading).empty() && !platform::text::trimmed(text).empty();
}

void AddWordSheet::cancel() {
    // Clearing window afterwards makes a second call do nothing.
    if (window) window->endSheet();
    window = nullptr;
}

void AddWordSheet::add() {
    if (!addButton->enabled) return;
    const std::string trimmedReading = platform::text::trimmed(reading);
    const std::string trimmedText = platform::text::trimmed(text);
    auto* store = model_->store();
    std::optional<ChineseScript> script;
    // The script stays unset for Japanese; a Chinese word is stored with the script currently
    // chosen in the preferences.
    if (mode == InputMode::chinese) script = model_->preferences().chineseScript;
    // An absent store and a refused word both fall through to the warning below.
    if (store && store->addUserWord(trimmedReading, trimmedText, mode, script)) {
        cancel();
        return;
    }
    model_->environment().dialogs->present(
        {Alert::Style::warning, localized("The word could not be added."), {localized("OK")}, false, true}, [](int) {});
}

}  // namespace ravo
