/*
 * Builds the rows of the general settings in the order they are shown, tying each control to a
 * getter that reads the current setting and a setter that writes it back. Most setters go through
 * the model's edit; the language goes to the environment's language object and the input modes to
 * setMode. Refreshers cover what a plain getter can't: the slider's position and whether one
 * checkbox is enabled. The closures outlive build(), so they hold the model pointer, the pane or
 * raw control pointers by value, never build()'s own locals by reference.
 */
#include "settings/panes.h"

#include <algorithm>
#include <cmath>

namespace ravo {

// Gives the nearest even size from 12 to 28: 14.9 becomes 14, 15 becomes 16 and 40 becomes 28.
// Infinities and NaN are caught first, because a NaN would pass through clamp unchanged.
double GeneralPane::tickedFontSize(double size) {
    if (!std::isfinite(size)) return 16;
    return std::clamp(2 * std::round(size / 2), 12.0, 28.0);
}

namespace {
// Runs of separators make no empty words: in "a, b" the comma ends "a", the space finds an empty
// piece and adds nothing, and "b" is added after the loop.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string piece;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            if (!piece.empty()) words.push_back(std::move(piece));
            // A moved-from string has no guaranteed content, so it is emptied before the next word
            // is collected.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) words.push_back(std::move(piece));
    return words;
}

// Not an exact inverse of splitWords: words are joined by spaces alone, so a typed "a,b" comes
// back as "a b".
std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}
}  // namespace

void GeneralPane::build() {
    auto m = model;
    // Dereferenced without a check and captured by reference below, so the environment must supply
    // a language object that outlives these controls.
    auto& language = *m->environment().language;
    auto* pane = this;  // controls live in this pane's form
    // The four named languages bypass localized and so read the same whatever language the
    // interface is in.
    form.addRow(localized("Language:"),
                form.makePopup<AppLanguage>(
                    {{localized("System Language"), AppLanguage::system},
                     {"English", AppLanguage::english},
                     {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", AppLanguage::japanese},
                     {"\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", AppLanguage::simplifiedChinese},
                     {"\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87", AppLanguage::traditionalChinese}},
                    [&language] { return language.current(); },
                    [&language, pane](AppLanguage chosen) {
                        // Picking the current language again must neither set it nor ask for a
                        // restart.
                        if (chosen == language.current()) return;
                        language.setCurrent(chosen);
                        // Outside a window the new language is set without the question.
                        if (!pane->inWindow) return;
                        pane->dialogs().present(
                            {Alert::Style::informational, localized("Ravo restarts to change its language."),
                             {localized("Restart Now"), localized("Later")}, false, true},
                            [&language](int choice) {
                                // The answer is the index in the button list, so 0 is "Restart
                                // Now". "Later" leaves the language chosen without restarting.
                                if (choice != 0) return;
                                try {
                                    language.relaunch();
                                } catch (...) {
                                    // The language applies at the next start.
                                }
                            });
                    }));
    form.addGap();

    // Only the first checkbox carries the row label. The flag changes after a row is added, not on
    // each pass, so the label still appears if the skipped English mode comes first.
    bool first = true;
    for (auto mode : m->orderedModes()) {
        if (mode == InputMode::english) continue;
        auto box = form.makeCheckbox(
            localized(displayName(mode)),
            [m, mode] {
                const auto& on = m->preferences().enabledModes;
                return std::find(on.begin(), on.end(), mode) != on.end();
            },
            [m, mode](bool enabled) { m->setMode(mode, enabled); });
        form.addRow(first ? std::optional<std::string>(localized("Input modes:")) : std::nullopt, box);
        first = false;
    }
    // The inner lambdas given to edit capture by reference, here and below, so edit has to run the
    // change before it returns.
    form.addRow(localized("Switch to English with:"),
                form.makePopup<EnglishToggle>(
                    {{localized("Shift"), EnglishToggle::shiftTap}, {localized("Caps Lock"), EnglishToggle::capsLock}, {localized("Off"), EnglishToggle::none}},
                    [m] { return m->preferences().englishToggle; },
                    [m](EnglishToggle v) { m->edit([&](Preferences& p) { p.englishToggle = v; }); }));
    // The pointer to member lets one helper serve every yes-or-no preference. It is captured by
    // value because the getter and setter are called long after build() has returned.
    auto checkbox = [&](const std::string& title, bool Preferences::*field) {
        return form.makeCheckbox(
            title, [m, field] { return m->preferences().*field; },
            [m, field](bool on) { m->edit([&](Preferences& p) { p.*field = on; }); });
    };
    form.addRow(std::nullopt, checkbox(localized("Show mode at cursor"), &Preferences::showModeIndicator));
    form.addGap();

    form.addSegmented<CandidateLayout>(
        localized("Candidate layout:"), {{localized("Vertical"), CandidateLayout::vertical}, {localized("Horizontal"), CandidateLayout::horizontal}},
        [m] { return m->preferences().candidateLayout; },
        [m](CandidateLayout v) { m->edit([&](Preferences& p) { p.candidateLayout = v; }); });
    Options<std::int64_t> pages;
    for (std::int64_t n = 5; n <= 10; ++n) pages.emplace_back(std::to_string(n), n);
    form.addRow(localized("Candidates per page:"), form.makePopup<std::int64_t>(
                                            pages, [m] { return m->preferences().candidatesPerPage; },
                                            [m](std::int64_t v) { m->edit([&](Preferences& p) { p.candidatesPerPage = v; }); }));

    auto slider = std::make_shared<Control>(Control::Kind::slider);
    // These numbers must agree with tickedFontSize: from 12 to 28 in steps of 2 there are (28 -
    // 12) / 2 + 1 = 9 ticks.
    slider->minimum = 12;
    slider->maximum = 28;
    slider->value = 16;
    slider->ticks = 9;
    slider->ticksOnly = true;
    slider->width = 180;
    slider->accessibleName = localized("Text size");
    // Renderers may report values between the ticks; only tick values are stored.
    slider->action = [m](Control& c) {
        double size = tickedFontSize(c.value);
        // Written back so that the thumb settles on the size that is stored: 17.3 moves to 18.
        c.value = size;
        m->edit([&](Preferences& p) { p.candidateFontSize = size; });
    };
    Control* rawSlider = slider.get();
    // The stored size is rounded for display as well, so a 13 set elsewhere shows as 14; the
    // preference itself isn't changed by showing it.
    form.addRefresher([m, rawSlider] { rawSlider->value = tickedFontSize(m->preferences().candidateFontSize); });
    auto sizes = std::make_shared<Control>(Control::Kind::stack);
    sizes->spacing = 6;
    auto smaller = std::make_shared<Control>(Control::Kind::image);
    smaller->symbol = "textformat.size.smaller";
    auto larger = std::make_shared<Control>(Control::Kind::image);
    larger->symbol = "textformat.size.larger";
    sizes->add(smaller);
    sizes->add(slider);
    sizes->add(larger);
    form.addRow(localized("Text size:"), sizes);
    form.addRow(std::nullopt, checkbox(localized("Show readings"), &Preferences::readingHints));
    form.addRow(std::nullopt, checkbox(localized("Show candidates after a pause"), &Preferences::pauseGatedWindow));
    form.addGap();

    form.addRow(localized("Punctuation width:"),
                form.makePopup<PunctuationWidth>(
                    {{localized("Automatic"), PunctuationWidth::automatic}, {localized("Full Width"), PunctuationWidth::full},
                     {localized("Half Width"), PunctuationWidth::half}},
                    [m] { return m->preferences().punctuationWidth; },
                    [m](PunctuationWidth v) { m->edit([&](Preferences& p) { p.punctuationWidth = v; }); }));
    form.addRow(localized("Context:"), checkbox(localized("Rank candidates by the text before the cursor"), &Preferences::leftContextRanking));
    auto vocabulary = checkbox(localized("Prefer words already in the document"), &Preferences::documentVocabulary);
    form.addRow(std::nullopt, vocabulary);
    Control* rawVocabulary = vocabulary.get();
    // This preference can be changed only while ranking by context is on. Disabling the box leaves
    // its stored value alone, so the choice is back when ranking is turned on again.
    form.addRefresher([m, rawVocabulary] { rawVocabulary->enabled = m->preferences().leftContextRanking; });
    form.addRow(localized("Always type as English:"),
                form.makeTextField([m] { return joinWords(m->preferences().latinAllowList); },
                                   [m](std::string text) {
                                       auto words = splitWords(text);
                                       // The whole list is replaced, so clearing the field empties
                                       // it.
                                       m->edit([&](Preferences& p) { p.latinAllowList = words; });
                                   }));
}

}  // namespace ravo
