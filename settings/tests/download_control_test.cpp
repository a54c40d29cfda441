/*
 * Puts a download control through the states of a library item and checks its texts, colours,
 * buttons and progress bar. A test sets a state on the fixture's library, the model announces a
 * downloads change, and the listener from SetUp refreshes the control before the expectations read
 * it. Presses travel the other way and end as strings in f.library.requests, with removal first
 * passing through a dialog whose answer is queued beforehand.
 */
#include <gtest/gtest.h>

#include "settings/download_control.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

using Item = ModelLibrary::Item;
using State = ModelLibrary::State;
using Failure = ModelLibrary::Failure;

struct DownloadControlTest : ::testing::Test {
    testing::SettingsFixture f;
    std::shared_ptr<SettingsModel> model = f.makeModel();
    bool inWindow = true;
    // Members are built in the order written, so f, model and inWindow must stay above the
    // control, which takes the model and the address of inWindow.
    DownloadControl control{Item::rimeIce, "rime-ice", model, &inWindow};
    void SetUp() {
        model->addListener([this](SettingsModel::Change c) {
            if (c == SettingsModel::Change::downloads) control.refresh();
        });
    }
    // Takes the size from the library, so the expectation follows if that size changes. The
    // escaped bytes are a middle dot in UTF-8.
    std::string pinned() { return formatFileSize(f.library.downloadSize(Item::rimeIce)) + " \xC2\xB7 GPL-3.0"; }
};

TEST_F(DownloadControlTest, EveryStateShowsItsOneAction) {
    struct Case {
        State state;
        bool onDisk;
        std::optional<std::int64_t> update;
        std::string button;
        bool buttonEnabled, removeShown, progressShown;
        std::string detail;
        Control::Color color;
        std::string request;  // what the main button asks of the library
    } cases[] = {
        {State::notInstalled(), false, {}, "Download", true, false, false, "", Control::Color::secondary, "install rimeIce"},
        {State::downloading(0), false, {}, "Cancel", true, false, true, "0%", Control::Color::secondary, "cancel rimeIce"},
        {State::downloading(0.42), false, {}, "Cancel", true, false, true, "42%", Control::Color::secondary, "cancel rimeIce"},
        {State::downloading(1), false, {}, "Cancel", true, false, true, "100%", Control::Color::secondary, "cancel rimeIce"},
        {State::installing(), false, {}, "Cancel", false, false, true, "", Control::Color::secondary, "cancel rimeIce"},
        {State::failed(Failure::server(404)), false, {}, "Try Again", true, false, false, "Not Found", Control::Color::red, "install rimeIce"},
        {State::failed(Failure::checksumMismatch()), true, {}, "Try Again", true, true, false,
         "The download did not match the expected file.", Control::Color::red, "install rimeIce"},
        {State::failed(Failure::other("disk gone")), false, {}, "Try Again", true, false, false, "disk gone", Control::Color::red, "install rimeIce"},
        {State::installed(), true, 5'000'000, "Update", true, true, false, "5.0 MB \xC2\xB7 GPL-3.0", Control::Color::secondary, "install rimeIce"},
    };
    // One control goes through the rows in order, so a row also proves that nothing is left from
    // the one before, such as the red of a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button + " " + c.detail);
        if (c.update) f.library.updates[Item::rimeIce] = *c.update;
        else f.library.updates.erase(Item::rimeIce);
        // The update entry has to be set first, because this call leads to the refresh that shows
        // it: 5'000'000 gives "5.0 MB" and the title "Update".
        f.library.set(Item::rimeIce, c.state, c.onDisk);
        EXPECT_EQ(control.button->title, c.button);
        EXPECT_EQ(control.button->enabled, c.buttonEnabled);
        EXPECT_EQ(!control.removeButton->hidden, c.removeShown);
        EXPECT_EQ(!control.progress->hidden, c.progressShown);
        // An empty detail stands for pinned() only when the item is not installed; for installing
        // it really means no text.
        EXPECT_EQ(control.detail->text, c.detail.empty() && c.state.kind == State::Kind::notInstalled ? pinned() : c.detail);
        EXPECT_EQ(control.detail->color, c.color);
        if (c.state.kind == State::Kind::downloading) EXPECT_EQ(control.progress->value, c.state.fraction);
        if (c.state.kind == State::Kind::installing) {
            EXPECT_TRUE(control.progress->indeterminate);
            EXPECT_TRUE(control.progress->animating);
        }
        f.library.requests.clear();
        // Called directly and not through a click, so the installing row records a cancel although
        // its button is disabled.
        control.buttonPressed();
        EXPECT_EQ(f.library.requests, std::vector<std::string>{c.request});
        EXPECT_TRUE(f.dialogs.shown.empty());
    }
}

TEST_F(DownloadControlTest, RemovingAlwaysAsksAndOnlyTheFirstButtonRemoves) {
    f.library.set(Item::rimeIce, State::installed(), true);
    EXPECT_EQ(control.button->title, "Remove");
    EXPECT_TRUE(control.removeButton->hidden);
    EXPECT_EQ(control.detail->text, pinned());
    // Answers are indexes into the dialog's buttons: 1 is Cancel, 0 is Remove.
    f.dialogs.answers = {1};
    control.buttonPressed();
    EXPECT_TRUE(f.library.requests.empty());
    f.dialogs.answers = {0};
    control.removeButton->click();
    EXPECT_EQ(f.library.requests, std::vector<std::string>{"remove rimeIce"});
    ASSERT_EQ(f.dialogs.shown.size(), 2u);
    EXPECT_EQ(f.dialogs.shown[0], f.dialogs.shown[1]);
    EXPECT_EQ(f.dialogs.shown[0].message, "Remove \xE2\x80\x9Crime-ice\xE2\x80\x9D?");
    EXPECT_EQ(f.dialogs.shown[0].buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    EXPECT_TRUE(f.dialogs.shown[0].asSheet);
}

// Units are decimal: 3'456'000'000 bytes are 3.456 GB, shown as 3.46, where dividing by 1024 three
// times would give 3.22. Percentages are rounded, so 0.426 becomes 43.
TEST(DownloadFormatTest, SizesAndPercentages) {
    EXPECT_EQ(formatFileSize(0), "Zero KB");
    EXPECT_EQ(formatFileSize(999), "999 bytes");
    EXPECT_EQ(formatFileSize(12'345), "12 KB");
    EXPECT_EQ(formatFileSize(1'234'567), "1.2 MB");
    EXPECT_EQ(formatFileSize(3'456'000'000), "3.46 GB");
    EXPECT_EQ(formatPercent(0.426), "43%");
    EXPECT_EQ(failureText(Failure::server(503)), "Service Unavailable");
    EXPECT_EQ(failureText(Failure::extraction()), "The archive could not be opened.");
    EXPECT_EQ(failureText(Failure::notEnoughSpace()), "There is not enough space on the disk.");
}

}  // namespace
}  // namespace ravo
