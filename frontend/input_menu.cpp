/*
 * Builds the input method's menu from the preferences and the session's state, and carries out the
 * chosen item. The two halves are joined by integer tags: build gives them out and perform turns
 * them back into actions, so a tag changed on one side must change on the other. Submenu tags are
 * a base plus a position in a list. The two functions at the end register and enable the program's
 * own input sources.
 */
#include "frontend/input_menu.h"

#include <algorithm>

#include "frontend/input_coordinator.h"
#include "frontend/input_menu_tags.h"
#include "frontend/localization.h"
#include "frontend/mode_indicator.h"

namespace ravo {
namespace {

constexpr const char* menuAction = "performMenuAction:";

// The items made here share one action name, so the tag alone tells perform what was chosen.
platform::MenuItem item(const std::string& title, int tag, bool checked = false) {
    platform::MenuItem i;
    i.title = title;
    i.tag = tag;
    i.action = menuAction;
    i.checked = checked;
    return i;
}

// One of a group of which exactly one is checked (the modes, the scripts).
platform::MenuItem choice(const std::string& title, int tag, const char* group, bool checked) {
    auto i = item(title, tag, checked);
    i.kind = platform::MenuItem::Kind::choice;
    i.group = group;
    return i;
}

constexpr const char* modeGroup = "mode";
constexpr const char* scriptGroup = "script";

// A title's position becomes its tag offset, and perform looks that position up in
// allCases<AssistLanguage>(), so both orders must agree. The keys are stored untranslated and
// localized when the menu is built.
const std::vector<std::string>& languageTitles() {
    static const std::vector<std::string> titles{localizable("Chinese"), localizable("Japanese"), localizable("English")};
    return titles;
}
// Bound in the same way to the order of allCases<RewriteStyle>().
const std::vector<std::string>& rewriteTitles() {
    static const std::vector<std::string> titles{localizable("Fix Grammar"), localizable("More Formal"),
                                                 localizable("More Casual"), localizable("Shorter")};
    return titles;
}

}  // namespace

// The settings window comes as a function that is called when an item needs it, so building the
// menu does not ask for the window.
InputMenu::InputMenu(InputCoordinator& coordinator, PreferencesStore& preferences, Updater& updater,
                     std::function<SettingsOpener&()> settingsWindow)
    : coordinator_(coordinator), preferences_(preferences), updater_(updater), settingsWindow_(std::move(settingsWindow)) {}

platform::Menu InputMenu::build() const {
    const auto p = preferences_.preferences();
    auto& session = coordinator_.session();
    platform::Menu menu;
    // English is taken out of the enabled modes and added at the end, so it appears once, last,
    // and even when it is not among them.
    std::vector<InputMode> modes;
    for (auto m : p.enabledModes)
        if (m != InputMode::english) modes.push_back(m);
    modes.push_back(InputMode::english);
    for (auto m : modes) {
        switch (m) {
            case InputMode::chinese:
                menu.items.push_back(choice(localized(displayName(m)), input_menu_tags::chinese, modeGroup,
                                            session.mode() == InputMode::chinese));
                break;
            case InputMode::japanese: {
                const bool japanese = session.mode() == InputMode::japanese;
                // Japanese is one mode but gives two items. Both belong to the mode group, and the
                // session's katakana state decides which is checked, so neither is while another
                // mode is active.
                for (bool katakana : {false, true}) {
                    auto i = choice(katakana ? localized("Katakana") : localized("Hiragana"),
                                    katakana ? input_menu_tags::katakana : input_menu_tags::hiragana, modeGroup,
                                    japanese && session.typesKatakana() == katakana);
                    i.keyEquivalent = katakana ? "k" : "j";
                    i.keyEquivalentModifierMask = platform::ModifierFlag::control | platform::ModifierFlag::shift;
                    menu.items.push_back(std::move(i));
                }
                break;
            }
            case InputMode::english:
                menu.items.push_back(choice(localized(displayName(m)), input_menu_tags::english, modeGroup,
                                            session.mode() == InputMode::english));
                break;
        }
    }
    menu.items.push_back(platform::MenuItem::separator());
    if (std::find(p.enabledModes.begin(), p.enabledModes.end(), InputMode::chinese) != p.enabledModes.end())
        menu.items.push_back(chineseCharactersMenu());
    menu.items.push_back(item(localized("Reconvert Selection"), 4));
    // The tag bases 200 and 300 are the ones perform subtracts. Both submenus are left out when
    // the session cannot revise the selection.
    if (session.canReviseSelection()) {
        menu.items.push_back(assistantMenu(localized("Translate Selection"), languageTitles(), 200));
        menu.items.push_back(assistantMenu(localized("Rewrite Selection"), rewriteTitles(), 300));
    }
    menu.items.push_back(platform::MenuItem::separator());
    // The check mark shows the current value, and perform inverts the stored preference instead of
    // reading the mark.
    auto learning = item(localized("Learn from Typing"), 5, p.learningEnabled);
    learning.kind = platform::MenuItem::Kind::toggle;
    menu.items.push_back(std::move(learning));
    menu.items.push_back(item(localized("Learned Words…"), 6));
    menu.items.push_back(item(localized("Add Word…"), 7));
    menu.items.push_back(platform::MenuItem::separator());
    if (updater_.isAvailable())
        menu.items.push_back(
            item(updater_.hasPendingUpdate() ? localized("Update Available…") : localized("Check for Updates…"), 9));
    menu.items.push_back(item(localized("Settings…"), 8));
    // Uses the mode indicator's glyph, so the menu's symbol and the indicator agree.
    menu.symbol = coordinator_.indicatorFace(session.mode()).first;
    return menu;
}

platform::MenuItem InputMenu::chineseCharactersMenu() const {
    const auto current = preferences_.preferences().chineseScript;
    platform::MenuItem parent;
    parent.title = localized("Chinese Characters");
    parent.submenu = std::make_shared<platform::Menu>();
    parent.submenu->title = parent.title;
    // Counts in the order of allCases<ChineseScript>(), which perform indexes with the tag less
    // 100.
    int position = 0;
    for (auto script : allCases<ChineseScript>())
        parent.submenu->items.push_back(
            choice(localized(displayName(script)), 100 + position++, scriptGroup, script == current));
    return parent;
}

platform::MenuItem InputMenu::assistantMenu(const std::string& title, const std::vector<std::string>& titles,
                                            int baseTag) {
    platform::MenuItem parent;
    parent.title = title;
    parent.submenu = std::make_shared<platform::Menu>();
    parent.submenu->title = title;
    for (std::size_t i = 0; i < titles.size(); ++i)
        parent.submenu->items.push_back(item(localized(titles[i]), baseTag + static_cast<int>(i)));
    return parent;
}

// Tests the three submenu ranges first, each bounded by the size of its list, so the index stays
// inside it. Tag 201, for example, is languages[1], the second title under Translate Selection. A
// tag beyond its range falls through to the switch, where an unknown value does nothing.
void InputMenu::perform(const platform::MenuItem& chosen) {
    auto& session = coordinator_.session();
    const int tag = chosen.tag;
    const auto languages = allCases<AssistLanguage>();
    const auto styles = allCases<RewriteStyle>();
    const auto scripts = allCases<ChineseScript>();
    if (tag >= 200 && tag < 200 + static_cast<int>(languages.size())) {
        session.revise(TextTask::translate(languages[static_cast<std::size_t>(tag - 200)]));
        return;
    }
    if (tag >= 300 && tag < 300 + static_cast<int>(styles.size())) {
        session.revise(TextTask::rewrite(styles[static_cast<std::size_t>(tag - 300)]));
        return;
    }
    if (tag >= 100 && tag < 100 + static_cast<int>(scripts.size())) {
        const auto script = scripts[static_cast<std::size_t>(tag - 100)];
        // The choice goes to the preferences and not to the session; the next build reads it from
        // there for the check mark.
        preferences_.update([script](Preferences& p) { p.chineseScript = script; });
        return;
    }
    switch (tag) {
        case input_menu_tags::chinese: session.setMode(InputMode::chinese, true); break;
        case input_menu_tags::english: session.setMode(InputMode::english, true); break;
        case 4: session.reconvertSelection(); break;
        case 5: preferences_.update([](Preferences& p) { p.learningEnabled = !p.learningEnabled; }); break;
        case 6: settingsWindow_().show(SettingsWindowController::Pane::learning); break;
        case 7: {
            // The draft is taken from the selection before the settings window is requested. An
            // empty one is passed as no draft.
            auto draft = session.selectedWordDraft();
            settingsWindow_().showAddWord(draft.text.empty() ? std::nullopt : std::optional(std::move(draft)));
            break;
        }
        case 8: settingsWindow_().show(std::nullopt); break;
        case 9: updater_.checkForUpdates(); break;
        case input_menu_tags::hiragana: session.setKatakana(false); break;
        case input_menu_tags::katakana: session.setKatakana(true); break;
        default: break;
    }
}

// Keeps the sources whose bundle identifier equals the program's. A missing identifier or an
// unavailable list also gives an empty result, so a caller cannot tell those from having no
// sources.
std::vector<platform::InputSource> ownInputSources(const platform::InputSourceRegistry& registry,
                                                   const platform::Bundle& bundle) {
    const auto identifier = bundle.identifier();
    if (!identifier) return {};
    const auto all = registry.list();
    if (!all) return {};
    std::vector<platform::InputSource> own;
    for (const auto& s : *all)
        if (s.bundleIdentifier == *identifier) own.push_back(s);
    return own;
}

// Registers the bundle, enables its sources and succeeds if at least one is enabled afterwards.
// Registration has to come first, since the sources to enable are then read from the registry.
bool registerInputSources(platform::InputSourceRegistry& registry, const platform::Bundle& bundle) {
    if (registry.registerBundle(bundle.path, bundle.info) != platform::InputSourceRegistry::ok) return false;
    const auto before = ownInputSources(registry, bundle);
    // Must be worked out before the loop enables anything. It is also true for an empty list.
    const bool noneEnabled = std::none_of(before.begin(), before.end(), [](const auto& s) { return s.isEnabled; });
    for (const auto& s : before) registry.enable(s.identifier);
    // The first list still holds the old flags, so it is read again to see whether enabling took
    // effect.
    const auto after = ownInputSources(registry, bundle);
    if (std::none_of(after.begin(), after.end(), [](const auto& s) { return s.isEnabled; })) return false;
    // Selects a source only if none was enabled before, as on a first installation; a later run
    // leaves the user's current choice alone. If no source can be selected, the result is still
    // true.
    if (noneEnabled) {
        const auto capable =
            std::find_if(after.begin(), after.end(), [](const auto& s) { return s.isSelectCapable; });
        if (capable != after.end()) registry.select(capable->identifier);
    }
    return true;
}

}  // namespace ravo
