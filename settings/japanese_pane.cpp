/*
 * Builds the form for Japanese input: typing, conversion, foreign words and neural conversion.
 * Each control reads its value from the model's preferences and writes changes back through edit,
 * while refreshers enable or disable controls that depend on other settings. Download progress
 * takes a separate path, through modelDidChange to the two download controls that build creates.
 */
#include "settings/panes.h"

#include "core/keyboard/punctuation.h"

namespace ravo {

void JapanesePane::build() {
    auto m = model;
    // Binds a checkbox to one bool of Preferences through a member pointer. The closures copy the
    // model and the pointer, so they outlive this helper, which is local to build.
    auto checkbox = [&](const std::string& title, bool Preferences::*field) {
        return form.makeCheckbox(
            title, [m, field] { return m->preferences().*field; },
            [m, field](bool on) { m->edit([&](Preferences& p) { p.*field = on; }); });
    };
    form.addSegmented<bool>(localized("Input:"), {{localized("Romaji"), false}, {localized("Kana"), true}}, [m] { return m->preferences().kanaInput; },
                            [m](bool kana) { m->edit([&](Preferences& p) { p.kanaInput = kana; }); });
    Options<JapanesePunctuationStyle> styles;
    // Each style is labelled with its own comma and period, so the popup follows whatever allCases
    // yields.
    for (auto style : allCases<JapanesePunctuationStyle>())
        styles.emplace_back(std::string(JapanesePunctuation::comma(style)) + " " + std::string(JapanesePunctuation::period(style)), style);
    form.addRow(localized("Punctuation:"),
                form.makePopup<JapanesePunctuationStyle>(
                    styles, [m] { return m->preferences().japanesePunctuation; },
                    [m](JapanesePunctuationStyle v) { m->edit([&](Preferences& p) { p.japanesePunctuation = v; }); }));
    form.addRow(std::nullopt, checkbox(localized("Type spaces in full width"), &Preferences::fullWidthSpace));
    form.addGap();

    form.addRow(localized("Conversion:"), checkbox(localized("Use live conversion"), &Preferences::liveConversion));
    form.addRow(std::nullopt, checkbox(localized("Show predictions while typing"), &Preferences::japanesePredictions));
    form.addRow(std::nullopt, checkbox(localized("Correct typos"), &Preferences::typoCorrection));
    auto phonetic = checkbox(localized("Type particles as pronounced (wa, e, o)"), &Preferences::phoneticRomaji);
    form.addRow(std::nullopt, phonetic);
    auto singleN = checkbox(localized("Type \xE3\x82\x93 with a single n"), &Preferences::contextualN);
    form.addRow(std::nullopt, singleN);
    auto numberKeys = checkbox(localized("Choose candidates with number keys"), &Preferences::japaneseNumberKeysChoose);
    form.addRow(std::nullopt, numberKeys);
    // These options apply to romaji input, and number keys also need predictions. With romaji on
    // and predictions off, the first two boxes are enabled and the third is not. Only the enabled
    // state changes, so the stored choices survive a switch to kana and back. The raw pointers do
    // not keep the boxes alive, so the form must.
    form.addRefresher([m, a = phonetic.get(), b = singleN.get(), c = numberKeys.get()] {
        bool romaji = !m->preferences().kanaInput;
        a->enabled = romaji;
        b->enabled = romaji;
        c->enabled = romaji && m->preferences().japanesePredictions;
    });
    form.addGap();

    auto katakana = checkbox(localized("Show katakana for words typed in Latin letters"), &Preferences::foreignWordKatakana);
    form.addRow(localized("Foreign words:"), katakana);
    // The control receives the address of inWindow, so the pane must outlive it.
    loanwordDownload = std::make_unique<DownloadControl>(ModelLibrary::Item::loanwordDictionary,
                                                         trimmedLabel(localized("Larger dictionary:")), m, &inWindow);
    form.addRow(localized("Larger dictionary:"), loanwordDownload->view);
    form.addRefresher([m, katakana = katakana.get()] { katakana->enabled = !m->preferences().kanaInput; });
    form.addGap();

    // A missing library counts as not installed.
    auto installed = [m] {
        auto* library = m->environment().library;
        return library && library->isInstalled(ModelLibrary::Item::pellornModel);
    };
    // The box appears off while the model is missing, yet the preference is left alone: a stored
    // true shows again once the model is installed.
    auto pellorn = form.makeCheckbox(
        localized("Use Pellorn"), [m, installed] { return m->preferences().pellornEnabled && installed(); },
        [m](bool on) { m->edit([&](Preferences& p) { p.pellornEnabled = on; }); });
    form.addRow(localized("Neural conversion:"), pellorn);
    form.addRefresher([installed, pellorn = pellorn.get()] { pellorn->enabled = installed(); });
    pellornDownload = std::make_unique<DownloadControl>(ModelLibrary::Item::pellornModel,
                                                        trimmedLabel(localized("Neural conversion:")), m, &inWindow);
    form.addRow(std::nullopt, pellornDownload->view);
}

void JapanesePane::modelDidChange(SettingsModel::Change change) {
    // Other changes do not concern the download controls. The null checks cover a notification
    // that comes before build has created them.
    if (change != SettingsModel::Change::downloads) return;
    if (pellornDownload) pellornDownload->refresh();
    if (loanwordDownload) loanwordDownload->refresh();
}

}  // namespace ravo
