// The interface in its languages: every text the code shows (as the build
// extracted it) has a translation in each catalogue the build made, the
// translations keep their arguments, and a chosen language reaches the
// settings window.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/localization.h"
#include "platform/message_catalogues.h"
#include "settings/settings_window_controller.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

struct Message {
    std::string id, plural;
};

// The C string of a quoted template line, escapes undone.
std::string unquoted(std::string_view line) {
    const auto open = line.find('"'), close = line.rfind('"');
    std::string out;
    for (auto i = open + 1; i < close; ++i) {
        if (line[i] != '\\' || i + 1 >= close) {
            out += line[i];
            continue;
        }
        const char next = line[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// The messages of the template xgettext wrote: "msgid" and "msgid_plural"
// lines and the quoted lines that continue them; the header's empty id is left out.
std::vector<Message> templateMessages(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<Message> messages;
    std::string* continued = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("msgid ")) {
            messages.push_back({unquoted(line), ""});
            continued = &messages.back().id;
        } else if (line.starts_with("msgid_plural ") && !messages.empty()) {
            messages.back().plural = unquoted(line);
            continued = &messages.back().plural;
        } else if (line.starts_with("\"") && continued) {
            *continued += unquoted(line);
        } else {
            continued = nullptr;
        }
    }
    std::erase_if(messages, [](const Message& m) { return m.id.empty(); });
    return messages;
}

std::vector<std::string> builtLanguages() {
    std::vector<std::string> languages;
    std::stringstream list(RAVO_LANGUAGES);
    for (std::string language; std::getline(list, language, ',');) languages.push_back(language);
    return languages;
}

class Catalogues : public ::testing::Test {
protected:
    ~Catalogues() override { use({"en"}); }
    static void use(const std::vector<std::string>& languages) {
        platform::MessageCatalogues::use(std::filesystem::path(RAVO_RESOURCE_DIR) / "locale", languages);
    }
};

TEST_F(Catalogues, EveryShownTextHasATranslationInEachLanguage) {
    const auto messages = templateMessages(RAVO_POT);
    // The extraction itself: texts of the settings window, its alerts, the menus and the candidate window.
    for (const char* id : {"Always type as English:", "Remove “%s”?", "Settings…", "Hiragana",
                           "Traditional (Hong Kong)", "Next Page", "Person", "Show in File Manager"})
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.id == id; })) << id;
    ASSERT_EQ(builtLanguages(), (std::vector<std::string>{"ja", "zh_CN", "zh_TW"}));
    for (const auto& language : builtLanguages()) {
        use({language});
        std::vector<std::string> missing;
        for (const auto& m : messages) {
            const bool translated = m.plural.empty()
                                        ? platform::MessageCatalogues::translates(m.id.c_str())
                                        : platform::MessageCatalogues::translates(m.id.c_str(), m.plural.c_str());
            if (!translated) missing.push_back(m.id);
        }
        EXPECT_EQ(missing, std::vector<std::string>{}) << "untranslated in " << language << ".po";
    }
}

TEST_F(Catalogues, TranslationsKeepTheirArgumentsAndEnglishIsTheKey) {
    use({"ja"});
    EXPECT_EQ(localized("Settings…"), "設定…");
    EXPECT_EQ(localized("Remove “%s”?", {"rime-ice"}), "「rime-ice」を削除しますか？");
    EXPECT_EQ(localizedCount("%s byte", "%s bytes", 2, "2"), "2 バイト");
    EXPECT_EQ(localized("A text no catalogue holds"), "A text no catalogue holds");
    use({"zh_TW"});
    EXPECT_EQ(localized("Traditional (Taiwan)"), "繁體（台灣）");
    // A language without a catalogue is passed over for the next one.
    use({"fr", "zh_CN"});
    EXPECT_EQ(localized("Search"), "搜索");
    use({"en"});
    EXPECT_EQ(localized("Search"), "Search");
    EXPECT_EQ(localizedCount("%s byte", "%s bytes", 1, "1"), "1 byte");
    EXPECT_EQ(localizedCount("%s byte", "%s bytes", 2, "2"), "2 bytes");
}

TEST_F(Catalogues, TheSettingsWindowShowsTheChosenLanguage) {
    use({"zh_CN"});
    testing::SettingsFixture fx;
    SettingsWindowController controller(fx.environment(), fx.defaults);
    controller.show(SettingsWindow::Pane::general);
    auto root = controller.window().root();
    EXPECT_NE(root->find("语言："), nullptr);
    EXPECT_EQ(root->find("Language:"), nullptr);
    const auto& tabs = root->children.front()->options;
    EXPECT_EQ(tabs.front(), "通用");
    controller.show(SettingsWindow::Pane::advanced);
    EXPECT_NE(controller.window().root()->find("在文件管理器中显示"), nullptr);
}

}  // namespace
}  // namespace ravo
