/*
 * Fills one row of controls from the model's download state and turns presses on it into calls on
 * the model library. The constructor builds the row and ends with a refresh; after that, refresh
 * and buttonPressed each look the state up anew, so a press acts on the state of that moment, not
 * on the title last drawn. Removal passes through a confirmation dialog before the model is asked
 * to delete. The free functions make the detail label's text out of byte counts, fractions and
 * failures.
 */
#include "settings/download_control.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/localization.h"
#include "engines/model_catalogue.h"
#include "settings/dialogs.h"

namespace ravo {

namespace {
// Exact codes are looked up first, then the ranges are tried from the top down, so each test needs
// only a lower bound: 418 is not in the table and gives "Client Error", 507 gives "Server Error".
// The static table holds only the keys; they are translated at each call.
std::string httpStatusText(int status) {
    static const std::map<int, const char*> texts{
        {400, localizable("Bad Request")},        {401, localizable("Unauthorized")},
        {403, localizable("Forbidden")},          {404, localizable("Not Found")},
        {408, localizable("Request Timed Out")},  {410, localizable("No Longer Exists")},
        {429, localizable("Too Many Requests")},  {500, localizable("Internal Server Error")},
        {502, localizable("Bad Gateway")},        {503, localizable("Service Unavailable")},
        {504, localizable("Gateway Timed Out")}};
    if (auto found = texts.find(status); found != texts.end()) return localized(found->second);
    if (status >= 500) return localized("Server Error");
    if (status >= 400) return localized("Client Error");
    if (status >= 300) return localized("Redirected");
    return localized("Success");
}
}  // namespace

std::string formatFileSize(std::int64_t bytes) {
    char text[64];
    if (bytes == 0) return localized("Zero KB");
    if (bytes < 1000) return localizedCount("%s byte", "%s bytes", bytes, std::to_string(bytes));
    double kb = bytes / 1000.0;
    // The limits sit where rounding would reach the next unit, so "1000 KB" never appears: 999,499
    // bytes give "999 KB", while 999,500 go on to the next branch as 0.9995 and print as "1.0 MB".
    // In the same way 999,950,000 bytes print as "1.00 GB".
    if (kb < 999.5) return localized("%s KB", {std::to_string(static_cast<long long>(std::lround(kb)))});
    double mb = kb / 1000.0;
    if (mb < 999.95) {
        std::snprintf(text, sizeof text, "%.1f", mb);
        return localized("%s MB", {text});
    }
    std::snprintf(text, sizeof text, "%.2f", mb / 1000.0);
    return localized("%s GB", {text});
}

// Rounds to the nearest whole percent without clamping, so 0.996 already reads "100%".
std::string formatPercent(double fraction) {
    return std::to_string(static_cast<long long>(std::lround(fraction * 100))) + "%";
}

std::string failureText(const ModelLibrary::Failure& failure) {
    using Kind = ModelLibrary::Failure::Kind;
    switch (failure.kind) {
        case Kind::server: return httpStatusText(failure.status);
        case Kind::other: return failure.message;
        case Kind::checksumMismatch: return localized("The download did not match the expected file.");
        case Kind::extraction: return localized("The archive could not be opened.");
        case Kind::notEnoughSpace: return localized("There is not enough space on the disk.");
    }
    // Reached only by a kind that no case names; the failure's own message then stands in.
    return failure.message;
}

// Both button actions capture this object's address, so it has to stay where it is while the row
// can be pressed. A copy would share the same row, whose actions still call the original.
DownloadControl::DownloadControl(ModelLibrary::Item item, std::string name, std::shared_ptr<SettingsModel> model,
                                 const bool* inWindow)
    : item(item), name(std::move(name)), view(std::make_shared<Control>(Control::Kind::downloadRow)),
      button(std::make_shared<Control>(Control::Kind::button)),
      removeButton(std::make_shared<Control>(Control::Kind::button, localized("Remove"))),
      progress(std::make_shared<Control>(Control::Kind::progress)),
      detail(std::make_shared<Control>(Control::Kind::label)), model_(std::move(model)), inWindow_(inWindow) {
    view->spacing = 8;
    // The parameter of the same name has been moved from by now, so the member must be read.
    view->accessibleName = this->name;
    progress->width = 120;
    detail->color = Control::Color::secondary;
    // The row is owned by the pane with this control, so the raw pointer stays valid.
    button->action = [this](Control&) { buttonPressed(); };
    removeButton->action = [this](Control&) { removePressed(); };
    view->add(button);
    view->add(removeButton);
    view->add(progress);
    view->add(detail);
    refresh();
}

// An item the model's downloads don't mention counts as not installed.
ModelLibrary::State DownloadControl::shownState() const {
    auto found = model_->downloads().find(item);
    return found == model_->downloads().end() ? ModelLibrary::State::notInstalled() : found->second;
}

std::string DownloadControl::sizeAndLicense() const {
    auto size = model_->updateSize(item);
    auto* library = model_->environment().library;
    // A pending update's size takes precedence over the full download size; with neither an update
    // nor a library the row shows "Zero KB".
    std::int64_t bytes = size ? *size : library ? library->downloadSize(item) : 0;
    return formatFileSize(bytes) + " \xC2\xB7 " + std::string(ModelCatalogue::license(item));
}

void DownloadControl::refresh() {
    using Kind = ModelLibrary::State::Kind;
    auto state = shownState();
    // The controls keep what the previous state gave them, so everything is reset before the
    // switch and each case sets only what differs. Without this, the red text of a failure would
    // stay on during the next attempt.
    progress->hidden = true;
    progress->indeterminate = false;
    progress->animating = false;
    detail->color = Control::Color::secondary;
    detail->text = sizeAndLicense();
    button->enabled = true;
    removeButton->hidden = true;
    switch (state.kind) {
        case Kind::notInstalled:
            button->title = localized("Download");
            // Without the catalogue there is nothing to download.
            button->enabled = model_->environment().library != nullptr;
            break;
        case Kind::downloading:
            button->title = localized("Cancel");
            progress->hidden = false;
            progress->value = state.fraction;
            detail->text = formatPercent(state.fraction);
            break;
        case Kind::installing:
            button->title = localized("Cancel");
            // The title stays "Cancel" but can't be pressed in this phase, and the bar runs
            // without a value.
            button->enabled = false;
            progress->hidden = false;
            progress->indeterminate = true;
            progress->animating = true;
            detail->text.clear();
            break;
        case Kind::failed:
            button->title = localized("Try Again");
            // After a failure, removal is offered only if a copy is still installed, as when an
            // update failed.
            removeButton->hidden = !model_->environment().library || !model_->environment().library->isInstalled(item);
            detail->text = failureText(state.failure);
            detail->color = Control::Color::red;
            break;
        case Kind::installed:
            // With an update waiting, the main button becomes "Update" and removal moves to the
            // second button. Otherwise the main button itself removes, and the second stays hidden
            // so that the action isn't offered twice.
            if (model_->updateSize(item)) {
                button->title = localized("Update");
                removeButton->hidden = false;
            } else {
                button->title = localized("Remove");
            }
            break;
    }
}

void DownloadControl::buttonPressed() {
    using Kind = ModelLibrary::State::Kind;
    if (!model_->environment().library) return;
    auto& library = *model_->environment().library;
    switch (shownState().kind) {
        case Kind::downloading:
        case Kind::installing: library.cancel(item); break;
        case Kind::failed:
        case Kind::notInstalled: library.install(item); break;
        case Kind::installed:
            // The same test as in refresh, so that the press does what the title says.
            if (model_->updateSize(item)) library.install(item);
            else removePressed();
            break;
    }
}

void DownloadControl::removePressed() {
    // The callback holds its own copies of the model pointer and the item, not `this`, so it still
    // works if the answer comes after this control is gone. Whether to ask as a sheet is read now;
    // a null `inWindow_` means no.
    auto model = model_;
    auto item = this->item;
    confirmDestructive(*model_->environment().dialogs, localized("Remove \xE2\x80\x9C%s\xE2\x80\x9D?", {name}), localized("Remove"),
                       inWindow_ && *inWindow_, [model, item] { model->removeDownload(item); });
}

}  // namespace ravo
