/*
 * Builds the form that chooses a language model level and the tasks it may be used for. The cloud
 * entitlement is read once, when the form is built, and decides which levels and rows are offered.
 * Refreshers then follow the stored level, showing the status row and enabling the task boxes to
 * match.
 */
#include "settings/panes.h"

namespace ravo {

void LanguageModelPane::build() {
    auto m = model;
    const AssistantFacts& facts = m->environment().assistant;
    bool entitled = facts.hasPrivateCloudEntitlement;
    Options<LanguageModelLevel> levels{{localized("Off"), LanguageModelLevel::off}, {localized("On This Computer"), LanguageModelLevel::onDevice}};
    if (entitled) levels.emplace_back(localized("On This Computer and in the Cloud"), LanguageModelLevel::privateCloudCompute);
    form.addRow(localized("Language model:"), form.makePopup<LanguageModelLevel>(
                                       levels,
                                       [m, entitled] {
                                           // Without the entitlement the popup has no cloud entry,
                                           // so a stored cloud level is shown as on-device.
                                           // Reading it this way does not alter the stored
                                           // preference.
                                           auto level = m->preferences().languageModel;
                                           if (level == LanguageModelLevel::privateCloudCompute && !entitled)
                                               return LanguageModelLevel::onDevice;
                                           return level;
                                       },
                                       [m](LanguageModelLevel v) { m->edit([&](Preferences& p) { p.languageModel = v; }); }));
    auto status = form.addRow(localized("Status:"), SettingsForm::makeLabel(localized("Not Ready"), Control::Color::secondary));
    // The label's text is fixed; its row appears only when a level other than off is chosen and
    // the assistant reports it unavailable.
    form.addRefresher([m, row = status.get()] {
        auto level = m->preferences().languageModel;
        row->hidden = level == LanguageModelLevel::off || m->environment().assistant.isAvailable(level);
    });
    form.addGap();

    // Titles are kept as untranslated keys so the table can be constexpr; localized is applied
    // when each box is made.
    struct Use {
        const char* title;
        bool Preferences::*field;
    };
    static constexpr Use uses[] = {
        {localizable("Translate and rewrite selected text"), &Preferences::modelForSelection},
        {localizable("Suggest conversions for long compositions"), &Preferences::modelForConversion},
        {localizable("Suggest translations while composing"), &Preferences::modelForTranslation},
    };
    bool first = true;
    for (const auto& use : uses) {
        auto field = use.field;
        auto box = form.makeCheckbox(
            localized(use.title), [m, field] { return m->preferences().*field; },
            [m, field](bool on) { m->edit([&](Preferences& p) { p.*field = on; }); });
        // Only the first row carries the heading, so the three boxes read as one group.
        auto row = form.addRow(first ? std::optional<std::string>(localized("Use for:")) : std::nullopt, box);
        first = false;
        bool conversion = field == &Preferences::modelForConversion;
        if (conversion && !entitled) row->hidden = true;
        // Conversion suggestions need the cloud level, while the other two tasks work with any
        // level but off. On-device therefore enables two boxes, the cloud level all three, and off
        // none.
        form.addRefresher([m, conversion, box = box.get()] {
            auto level = m->preferences().languageModel;
            box->enabled = conversion ? level == LanguageModelLevel::privateCloudCompute : level != LanguageModelLevel::off;
        });
    }
}

}  // namespace ravo
