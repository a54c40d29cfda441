/*
 * Hosts the settings panes behind a row of tabs and attaches at most one sheet to them. The
 * constructor creates the panes it offers, but a pane builds its view only when first shown. Tab
 * clicks and requests for a given pane go through select, which swaps the content and stores the
 * choice. The close callback and the release of an ended sheet are posted to the main loop, so
 * they run after the current action has returned.
 */
#include "settings/settings_window.h"

namespace ravo {

namespace {
// The raw name is what the defaults store, and the title is translated only where it is displayed.
struct PaneInfo {
    SettingsWindow::Pane pane;
    std::string_view raw, title, symbol;
};
// Rows are indexed by the numeric Pane value, so their order must follow the enum; it also sets
// the order of the tabs.
constexpr PaneInfo paneInfo[] = {
    {SettingsWindow::Pane::general, "general", localizable("General"), "gearshape"},
    {SettingsWindow::Pane::chinese, "chinese", localizable("Chinese"), "character.textbox.zh"},
    {SettingsWindow::Pane::japanese, "japanese", localizable("Japanese"), "character.textbox.ja"},
    {SettingsWindow::Pane::apps, "apps", localizable("Apps"), "square.grid.2x2"},
    {SettingsWindow::Pane::learning, "learning", localizable("Learning"), "brain"},
    {SettingsWindow::Pane::dictionaries, "dictionaries", localizable("Dictionaries"), "books.vertical"},
    {SettingsWindow::Pane::languageModel, "languageModel", localizable("Language Model"), "sparkles"},
    {SettingsWindow::Pane::advanced, "advanced", localizable("Advanced"), "gearshape.2"},
};

std::shared_ptr<SettingsPane> makePane(SettingsWindow::Pane pane, const std::shared_ptr<SettingsModel>& model) {
    switch (pane) {
        case SettingsWindow::Pane::general: return std::make_shared<GeneralPane>(model);
        case SettingsWindow::Pane::chinese: return std::make_shared<ChinesePane>(model);
        case SettingsWindow::Pane::japanese: return std::make_shared<JapanesePane>(model);
        case SettingsWindow::Pane::languageModel: return std::make_shared<LanguageModelPane>(model);
        case SettingsWindow::Pane::apps: return std::make_shared<AppsPane>(model);
        case SettingsWindow::Pane::learning: return std::make_shared<LearningPane>(model);
        case SettingsWindow::Pane::dictionaries: return std::make_shared<DictionariesPane>(model);
        case SettingsWindow::Pane::advanced: return std::make_shared<AdvancedPane>(model);
    }
    return nullptr;
}
}  // namespace

std::string_view SettingsWindow::rawValue(Pane pane) { return paneInfo[static_cast<int>(pane)].raw; }
std::string_view SettingsWindow::title(Pane pane) { return paneInfo[static_cast<int>(pane)].title; }
std::string SettingsWindow::windowTitle(Pane pane) {
    // A task bar shows the program's name first.
    return localized("Ravo Settings \xE2\x80\x94 %s", {localized(title(pane))});
}
std::string_view SettingsWindow::symbol(Pane pane) { return paneInfo[static_cast<int>(pane)].symbol; }

std::optional<SettingsWindow::Pane> SettingsWindow::paneFromRaw(std::string_view raw) {
    for (const auto& info : paneInfo)
        if (info.raw == raw) return info.pane;
    return std::nullopt;
}

SettingsWindow::SettingsWindow(std::shared_ptr<SettingsModel> model, platform::UserDefaults& defaults,
                               bool showsLanguageModel)
    : model_(std::move(model)), defaults_(defaults), root_(std::make_shared<Control>(Control::Kind::stack)),
      tabs_(std::make_shared<Control>(Control::Kind::segmented)),
      content_(std::make_shared<Control>(Control::Kind::stack)) {
    root_->vertical = true;
    tabs_->accessibleName = localized("Panes");
    for (const auto& info : paneInfo) {
        // A pane left out here has no entry in views_, so a stored name for it is ignored below
        // and select refuses it.
        if (info.pane == Pane::languageModel && !showsLanguageModel) continue;
        auto view = makePane(info.pane, model_);
        if (!view) continue;
        view->title = localized(info.title);
        views_[info.pane] = view;
        // This list and the tab options grow together, so a tab's index is also its pane's index.
        panes_.push_back(info.pane);
        tabs_->options.push_back(localized(info.title));
        tabs_->optionEnabled.push_back(true);
    }
    tabs_->action = [this](Control& c) {
        // The range check keeps a negative or too large index away from panes_.
        if (c.selected >= 0 && c.selected < static_cast<int>(panes_.size())) select(panes_[c.selected]);
    };
    root_->add(tabs_);
    root_->add(content_);
    // The first pane is the fallback when the stored name is absent, unknown or not offered.
    if (!panes_.empty()) selected_ = panes_.front();
    if (auto stored = defaults_.string(std::string(paneKey)))
        if (auto pane = paneFromRaw(*stored); pane && views_.contains(*pane)) selected_ = *pane;
    showSelected();
    // Only now: what building selected never overwrites the stored pane.
    remembersPane_ = true;
}

void SettingsWindow::showSelected() {
    // Moves the tab mark as well, for selections that did not come from a tab.
    for (std::size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i] == selected_) tabs_->selected = static_cast<int>(i);
    auto& pane = *views_.at(selected_);
    // Set before view(), so the pane's build step can already rely on both.
    pane.inWindow = true;
    pane.window = this;
    // Replaces the previous pane's view; that pane stays in views_, and its built view is reused
    // on return.
    content_->children = {pane.view()};
    content_->title = pane.title;
}

void SettingsWindow::select(Pane pane) {
    if (!views_.contains(pane)) return;
    selected_ = pane;
    showSelected();
    if (remembersPane_) defaults_.set(std::string(paneKey), std::string(rawValue(pane)));
}

void SettingsWindow::show(std::optional<Pane> pane) {
    if (pane) select(*pane);
    visible_ = true;
    model_->setVisible(true);
}

void SettingsWindow::close() {
    visible_ = false;
    model_->setHidden();
    // The posted call may run after the window is destroyed, so this token is checked before any
    // member is touched.
    std::weak_ptr<bool> alive = alive_;
    model_->environment().loop->post([this, alive] {
        if (alive.lock() && onClose) onClose();
    });
}

bool SettingsWindow::beginSheet(std::shared_ptr<Control> sheet, std::optional<Pane> pane, std::shared_ptr<void> owner) {
    // The pane is switched even when the sheet is then refused because another is attached.
    if (pane) select(*pane);
    if (sheet_) return false;
    sheet_ = std::move(sheet);
    sheetOwner_ = std::move(owner);
    root_->add(sheet_);
    return true;
}

void SettingsWindow::endSheet() {
    if (!sheet_) return;
    std::erase(root_->children, sheet_);
    // The sheet may be ending from its own button's action: release it later.
    model_->environment().loop->post([sheet = std::move(sheet_), owner = std::move(sheetOwner_)] {});
    sheet_.reset();
    sheetOwner_.reset();
}

void SettingsWindow::showAddWord(std::optional<WordDraft> draft) {
    show(Pane::learning);
    // With a sheet already attached, the call only brings the Learning pane forward and the draft
    // is dropped.
    if (sheet_) return;
    auto sheet = std::make_shared<AddWordSheet>(model_, std::move(draft));
    sheet->window = this;
    // The sheet object is passed as its own owner, which keeps it alive while its view is attached
    // and until the release posted by endSheet.
    beginSheet(sheet->view, std::nullopt, sheet);
}

}  // namespace ravo
