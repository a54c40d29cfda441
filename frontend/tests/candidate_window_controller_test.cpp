/*
 * Checks when the candidate window appears, where it is placed, what VoiceOver is told and how
 * events reach the controller's callbacks. Tests call show with a page, the preferences and a
 * caret, then read the panel, the view or the desktop. Time passes only through loop.advance, so
 * waits are exact. Much depends on state kept between calls: whether the window is visible, a
 * pending wait, the last good caret and the last announced highlight. Calling hide cancels the
 * wait and lets a highlight be announced again.
 */
#include <gtest/gtest.h>

#include "frontend/candidate_window_controller.h"
#include "frontend/tests/test_desktop.h"
#include "platform/drawing/fixed_advance_text_engine.h"

namespace ravo {
namespace {

using platform::Rect;

Candidate candidate(std::string text, std::optional<std::string> annotation = std::nullopt,
                    std::optional<Candidate::Name> name = std::nullopt) {
    return Candidate(std::move(text), Candidate::Source::engine(0), std::move(annotation), name);
}

// Always the same two candidates, 69 × 60 points in the vertical layout at size 16, so only the
// highlight differs between calls.
CandidatePresentation page(std::optional<int> highlight = std::nullopt) {
    CandidatePresentation p;
    p.candidates = {candidate("我", "wǒ"), candidate("北京")};
    p.highlightedIndex = highlight;
    return p;
}

struct CandidateWindowTest : ::testing::Test {
    // The order of these members matters: the loop is built from the clock, and the controller
    // from the loop, the desktop and the engine.
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::Desktop desktop = testing::oneScreenDesktop();
    platform::FixedAdvanceTextEngine engine;
    CandidateWindowController controller{loop, desktop, engine};
    Preferences preferences;
    const Rect caret = Rect::make(300, 500, 2, 18);
};

TEST_F(CandidateWindowTest, ShowsAtOnceBelowTheCaretAndHides) {
    controller.show(page(), preferences, caret);
    ASSERT_TRUE(controller.isVisible());
    // The vertical page is 69 × 60; 5 left of the caret and 4 below it.
    EXPECT_EQ(controller.panel().frame(), Rect::make(295, 436, 69, 60));
    EXPECT_EQ(controller.view().accessibilityLabel, "Candidates");
    EXPECT_EQ(controller.view().pageLabels, (std::pair<std::string, std::string>{"Previous Page", "Next Page"}));
    preferences.candidateLayout = CandidateLayout::horizontal;
    preferences.candidateFontSize = 28;
    // The preferences are read at each call, so a window that is already visible takes on the new
    // layout and font size.
    controller.show(page(), preferences, caret);
    EXPECT_EQ(controller.view().style(), (CandidateView::Style{CandidateLayout::horizontal, 28}));
    controller.hide();
    EXPECT_FALSE(controller.isVisible());
}

TEST_F(CandidateWindowTest, PauseGatedFirstShowingWaitsForTheLastKey) {
    preferences.pauseGatedWindow = true;
    // Each call restarts the wait, so ten keys 0.2 seconds apart keep the window hidden for two
    // seconds altogether.
    for (int key = 0; key < 10; ++key) {
        controller.show(page(), preferences, caret);
        loop.advance(platform::seconds(0.2));
        EXPECT_FALSE(controller.isVisible()) << key;
    }
    // The last key's wait has already run for 0.2 seconds. At 0.44 the window is still hidden, and
    // at 0.46 it is up.
    loop.advance(platform::seconds(0.24));
    EXPECT_FALSE(controller.isVisible());
    loop.advance(platform::seconds(0.02));
    EXPECT_TRUE(controller.isVisible());
    // Visible now: every update is immediate.
    auto next = page();
    next.candidates.push_back(candidate("天安门"));
    controller.show(next, preferences, caret);
    // Read without advancing the loop: the third row is there as soon as show returns.
    EXPECT_EQ(controller.view().rows().size(), 3u);
}

TEST_F(CandidateWindowTest, AHighlightShowsAtOnceAndHideCancelsTheWait) {
    preferences.pauseGatedWindow = true;
    controller.show(page(0), preferences, caret);
    EXPECT_TRUE(controller.isVisible());
    controller.hide();

    // After hide the gate applies again, so a page without a highlight has to wait like a first
    // showing.
    controller.show(page(), preferences, caret);
    EXPECT_TRUE(controller.isWaiting());
    controller.hide();
    EXPECT_FALSE(controller.isWaiting());
    // Goes well past the delay; a wait that was only marked as cancelled but still fired would
    // show the window here.
    loop.advance(platform::seconds(1));
    EXPECT_FALSE(controller.isVisible());
}

TEST_F(CandidateWindowTest, TheDelayedShowingUsesTheAnchorAndPageOfItsCall) {
    preferences.pauseGatedWindow = true;
    controller.show(page(), preferences, caret);
    // The pointer moves during the wait, yet the panel appears where the caret passed to show puts
    // it.
    desktop.mouseLocation = {10, 10};
    loop.advance(platform::seconds(0.45));
    ASSERT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.panel().frame().origin, (platform::Point{295, 436}));
}

TEST_F(CandidateWindowTest, ADelayedShowingOfAControllerThatIsGoneDoesNothing) {
    preferences.pauseGatedWindow = true;
    {
        // Goes out of scope with its wait still pending on a loop that lives on. The pending work
        // must not touch the controller when the loop reaches it.
        CandidateWindowController gone(loop, desktop, engine);
        gone.show(page(), preferences, caret);
    }
    EXPECT_NO_FATAL_FAILURE(loop.advance(platform::seconds(1)));
}

TEST_F(CandidateWindowTest, AnchorTable) {
    // The cases run in order on one controller and build on each other, so they can't be
    // reordered: a zero or off-screen caret falls back on the last good one. With the pointer as
    // anchor the origin is 700 - 5 = 695 and 600 - 4 - 60 = 536. The caret at -2.5 ends at -0.5,
    // less than a point from the screen's edge, and the panel's x of -7.5 is moved to 0.
    struct Case {
        const char* name;
        Rect caret;
        platform::Point origin;  // of the panel
    } cases[] = {
        // Zero at the first showing: the mouse pointer (700, 600).
        {"zero caret first: mouse", Rect{}, {695, 536}},
        {"good caret", caret, {295, 436}},
        {"zero caret later: last good", Rect{}, {295, 436}},
        {"off every screen: last good", Rect::make(5000, 5000, 2, 18), {295, 436}},
        // Within a point of the left edge still counts, and becomes the last good one.
        {"just outside the edge", Rect::make(-2.5, 500, 2, 18), {0, 436}},
        {"and is kept", Rect{}, {0, 436}},
    };
    for (const auto& c : cases) {
        controller.show(page(), preferences, c.caret);
        EXPECT_EQ(controller.panel().frame().origin, c.origin) << c.name;
    }
    // What is kept is the caret as it was given, not the position the panel was moved to.
    EXPECT_EQ(controller.lastAnchor, Rect::make(-2.5, 500, 2, 18));
}

TEST_F(CandidateWindowTest, ProperNounsWithoutAnAnnotationAreNamed) {
    CandidatePresentation p;
    p.candidates = {candidate("李白", std::nullopt, Candidate::Name::person),
                    candidate("杜甫", "诗人", Candidate::Name::person),
                    candidate("北京", std::nullopt, Candidate::Name::place),
                    candidate("某", std::nullopt, Candidate::Name::other), candidate("我")};
    // Values other than the defaults, to show that the fields beside the candidates are carried
    // over.
    p.page = 2;
    p.hasNextPage = true;
    // With an empty translation function the English words are used. An annotation the candidate
    // already has wins over its name, and a name of kind other adds nothing.
    const auto named = CandidateWindowController::annotatedPresentation(p, {});
    EXPECT_EQ(named.candidates[0].annotation, "Person");
    EXPECT_EQ(named.candidates[1].annotation, "诗人");
    EXPECT_EQ(named.candidates[2].annotation, "Place");
    EXPECT_EQ(named.candidates[3].annotation, std::nullopt);
    EXPECT_EQ(named.candidates[4].annotation, std::nullopt);
    EXPECT_EQ(named.page, 2);
    EXPECT_TRUE(named.hasNextPage);
    // Uses p again: the first call left it unannotated, or "Person" would have been kept here
    // untranslated.
    const auto localized =
        CandidateWindowController::annotatedPresentation(p, [](std::string_view s) { return "<" + std::string(s) + ">"; });
    EXPECT_EQ(localized.candidates[0].annotation, "<Person>");
}

TEST_F(CandidateWindowTest, VoiceOverHearsEachNewHighlightOnce) {
    // A reference, so announcements made by later calls show up in it.
    auto& said = desktop.accessibility.announcements;
    controller.show(page(0), preferences, caret);
    EXPECT_TRUE(said.empty());  // VoiceOver off
    desktop.accessibility.voiceOverEnabled = true;
    // The highlight shown while VoiceOver was off does not count as heard, so this call announces
    // it and the next one, with the same highlight, stays silent. Neither an index outside the
    // page nor a missing highlight says anything, which leaves two announcements.
    controller.show(page(0), preferences, caret);
    controller.show(page(0), preferences, caret);
    controller.show(page(1), preferences, caret);
    controller.show(page(7), preferences, caret);  // outside the page
    controller.show(page(), preferences, caret);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].text, "1 我 wǒ");
    EXPECT_EQ(said[0].priority, 90);
    EXPECT_EQ(said[1].text, "2 北京");
    controller.hide();
    controller.show(page(1), preferences, caret);
    EXPECT_EQ(said.size(), 3u);  // shown again after hiding
    // The "Person" annotation is part of what is said.
    CandidatePresentation named;
    named.candidates = {candidate("李白", std::nullopt, Candidate::Name::person)};
    named.highlightedIndex = 0;
    controller.show(named, preferences, caret);
    EXPECT_EQ(said.back().text, "1 李白 Person");
}

TEST_F(CandidateWindowTest, ClicksReachTheControllersCallbacks) {
    std::vector<int> selected, turned;
    controller.show(page(0), preferences, caret);
    // Sent before any callback is set, so it must pass without effect; selected ends up with just
    // the entry from the second event.
    controller.panel().deliver(platform::MouseEvent{platform::MouseEvent::Type::up, {10, 50}, 3});
    controller.onSelect = [&](int i) { selected.push_back(i); };
    controller.onTurnPage = [&](int d) { turned.push_back(d); };
    // The callbacks were set after show and still take effect. The point is 50 from the bottom of
    // a panel 60 high, so 10 from the top, in the first row.
    controller.panel().deliver(platform::MouseEvent{platform::MouseEvent::Type::up, {10, 50}, 3});
    // Without phases this counts as a wheel notch, so a delta of -1 is enough for the next page.
    controller.panel().deliver(platform::ScrollEvent{0, -1, {}, {}, 4});
    EXPECT_EQ(selected, (std::vector{0}));
    EXPECT_EQ(turned, (std::vector{+1}));
    EXPECT_EQ(controller.view().lastPointerEvent(), 4);
}

}  // namespace
}  // namespace ravo
