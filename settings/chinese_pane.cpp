/*
 * Builds the Chinese settings pane: keyboard, scheme and script, fuzzy pairs, dictionary and
 * grammar model. Controls read their value from the model and write it back through edit(), while
 * refreshers adjust what is hidden or enabled as other settings change. The rime-ice dictionary
 * and the grammar model depend on installed files, so each is paired with a download control.
 * modelDidChange() passes download progress on to those controls.
 */
#include "settings/panes.h"

namespace ravo {

// Returns the text to be localized, not the translation; build() runs it through localized() when
// it fills the popup.
std::string_view displayName(PinyinScheme scheme) {
    switch (scheme) {
        case PinyinScheme::fullPinyin: return localizable("Full Pinyin");
        case PinyinScheme::xiaohe: return localizable("Xiaohe Shuangpin");
        case PinyinScheme::ziranma: return localizable("Ziranma Shuangpin");
        case PinyinScheme::microsoft: return localizable("Microsoft Shuangpin");
        case PinyinScheme::sogou: return localizable("Sogou Shuangpin");
        case PinyinScheme::ziguang: return localizable("Ziguang Shuangpin");
        case PinyinScheme::abc: return localizable("Intelligent ABC Shuangpin");
        case PinyinScheme::pinyinPlusPlus: return localizable("Pinyin Jiajia Shuangpin");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new scheme lacks a name.
    return "";
}

void ChinesePane::build() {
    auto m = model;
    using Item = ModelLibrary::Item;
    // Without a library nothing counts as installed, so the options that depend on it stay
    // disabled.
    auto installed = [m](Item item) { return m->environment().library && m->environment().library->isInstalled(item); };

    auto status = std::make_shared<Control>(Control::Kind::stack);
    status->spacing = 8;
    status->add(SettingsForm::makeLabel(localized("Failed"), Control::Color::red));
    status->add(form.makeButton(localized("Try Again"), [m] {
        if (m->environment().engines) m->environment().engines->retryChinese();
    }));
    auto statusRow = form.addRow(localized("Status:"), status);
    form.addRefresher([m, row = statusRow.get()] {
        auto* engines = m->environment().engines;
        // The row with "Failed" and "Try Again" appears only when there are engines and they
        // report a Chinese error.
        row->hidden = !engines || !engines->chineseError();
    });

    form.addRow(localized("Keyboard:"), form.makePopup<ChineseKeyboard>(
                                 {{localized("Pinyin"), ChineseKeyboard::pinyin}, {localized("Zhuyin"), ChineseKeyboard::zhuyin}},
                                 [m] { return m->preferences().chineseKeyboard; },
                                 [m](ChineseKeyboard keyboard) {
                                     m->edit([&](Preferences& p) {
                                         // Switching to zhuyin also moves simplified characters to
                                         // Taiwan traditional: pinyin with simplified becomes
                                         // zhuyin with traditionalTaiwan. Someone already on
                                         // zhuyin who picked simplified keeps it, as the rule
                                         // applies only to the switch itself.
                                         if (keyboard == ChineseKeyboard::zhuyin && p.chineseKeyboard != ChineseKeyboard::zhuyin &&
                                             p.chineseScript == ChineseScript::simplified)
                                             p.chineseScript = ChineseScript::traditionalTaiwan;
                                         // Set after the test above, which compares the new
                                         // keyboard with the previous one.
                                         p.chineseKeyboard = keyboard;
                                     });
                                 }));
    Options<PinyinScheme> schemes;
    for (auto s : allCases<PinyinScheme>()) schemes.emplace_back(localized(displayName(s)), s);
    auto pinyin = form.makePopup<PinyinScheme>(schemes, [m] { return m->preferences().pinyinScheme; },
                                               [m](PinyinScheme v) { m->edit([&](Preferences& p) { p.pinyinScheme = v; }); });
    form.addRow(localized("Pinyin:"), pinyin);
    auto zhuyin = form.makePopup<ZhuyinLayout>(
        {{localized("Standard"), ZhuyinLayout::standard}, {localized("Eten"), ZhuyinLayout::eten}, {localized("IBM"), ZhuyinLayout::ibm}},
        [m] { return m->preferences().zhuyinLayout; },
        [m](ZhuyinLayout v) { m->edit([&](Preferences& p) { p.zhuyinLayout = v; }); });
    form.addRow(localized("Zhuyin:"), zhuyin);
    // Exactly one of the two popups is enabled, depending on the keyboard. The other keeps its
    // stored choice for when the keyboard is switched back.
    form.addRefresher([m, pinyin = pinyin.get(), zhuyin = zhuyin.get()] {
        bool isPinyin = m->preferences().chineseKeyboard == ChineseKeyboard::pinyin;
        pinyin->enabled = isPinyin;
        zhuyin->enabled = !isPinyin;
    });
    Options<ChineseScript> scripts;
    for (auto s : allCases<ChineseScript>()) scripts.emplace_back(localized(displayName(s)), s);
    form.addRow(localized("Characters:"), form.makePopup<ChineseScript>(scripts, [m] { return m->preferences().chineseScript; },
                                                             [m](ChineseScript v) { m->edit([&](Preferences& p) { p.chineseScript = v; }); }));
    form.addGap();

    // Four rows of three cells hold ten pairs. A null title marks a blank cell, and the pair
    // beside it is just filler that is not read.
    static constexpr std::pair<FuzzyPinyin, const char*> fuzzy[4][3] = {
        {{FuzzyPinyin::zZh, "z = zh"}, {FuzzyPinyin::cCh, "c = ch"}, {FuzzyPinyin::sSh, "s = sh"}},
        {{FuzzyPinyin::nL, "n = l"}, {FuzzyPinyin::fH, "f = h"}, {FuzzyPinyin::rL, "r = l"}},
        {{FuzzyPinyin::rY, "r = y"}, {FuzzyPinyin::kG, "k = g"}, {FuzzyPinyin::zZh, nullptr}},
        {{FuzzyPinyin::enEng, "en = eng"}, {FuzzyPinyin::inIng, "in = ing"}, {FuzzyPinyin::zZh, nullptr}},
    };
    auto grid = std::make_shared<Control>(Control::Kind::grid);
    // Must equal the row length of the table above, since the cells are added one after another.
    grid->columns = 3;
    grid->spacing = 6;
    for (const auto& line : fuzzy) {
        for (const auto& [pair, title] : line) {
            if (!title) {
                // A blank still takes up a cell; without it, the next row's boxes would move up
                // into the gap.
                grid->add(std::make_shared<Control>(Control::Kind::gap));
                continue;
            }
            auto box = form.makeCheckbox(
                title, [m, pair] { return m->preferences().fuzzyPinyin.contains(pair); },
                [m, pair](bool on) {
                    // The preference is a set, so switching a pair on twice or off twice changes
                    // nothing further.
                    m->edit([&](Preferences& p) {
                        if (on) p.fuzzyPinyin.insert(pair);
                        else p.fuzzyPinyin.erase(pair);
                    });
                });
            // Fuzzy pairs apply to pinyin, so under zhuyin the boxes are disabled but their stored
            // state remains.
            form.addRefresher([m, box = box.get()] { box->enabled = m->preferences().chineseKeyboard == ChineseKeyboard::pinyin; });
            grid->add(box);
        }
    }
    form.addRow(localized("Fuzzy pinyin:"), grid);
    form.addGap();

    auto dictionary = form.makePopup<ChineseDictionary>(
        {{localized("Wanxiang"), ChineseDictionary::wanxiang}, {"rime-ice", ChineseDictionary::rimeIce}},
        [m] { return m->preferences().chineseDictionary; },
        [m](ChineseDictionary v) { m->edit([&](Preferences& p) { p.chineseDictionary = v; }); });
    form.addRow(localized("Dictionary:"), dictionary);
    // Index 1 is rime-ice by its place in the options above, so reordering them means changing
    // this too.
    form.addRefresher([installed, d = dictionary.get()] { d->optionEnabled[1] = installed(Item::rimeIce); });
    // The control receives a pointer to the pane's inWindow flag, so it must not outlive the pane.
    // The downloads member owns it, and the form is given only its view.
    downloads.push_back(std::make_unique<DownloadControl>(Item::rimeIce, trimmedLabel("rime-ice:"), m, &inWindow));
    form.addRow("rime-ice:", downloads.back()->view);
    form.addGap();

    // The box shows as on only when the model is both wanted and installed. The stored wish is
    // left alone, so once the file is there the box can show it again.
    auto grammar = form.makeCheckbox(
        localized("Use the grammar model"), [m, installed] { return m->preferences().useGrammarModel && installed(Item::grammarModel); },
        [m](bool on) { m->edit([&](Preferences& p) { p.useGrammarModel = on; }); });
    form.addRow(localized("Grammar model:"), grammar);
    // Disabled until the model is installed, which keeps the user from switching on something that
    // is not there.
    form.addRefresher([installed, g = grammar.get()] { g->enabled = installed(Item::grammarModel); });
    downloads.push_back(std::make_unique<DownloadControl>(Item::grammarModel, trimmedLabel(localized("Grammar model:")), m, &inWindow));
    form.addRow(std::nullopt, downloads.back()->view);
}

void ChinesePane::modelDidChange(SettingsModel::Change change) {
    // Other kinds of change need no work here, as the download controls are the only thing this
    // method refreshes.
    if (change != SettingsModel::Change::downloads) return;
    for (auto& control : downloads) control->refresh();
}

}  // namespace ravo
