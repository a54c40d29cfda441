/*
 * Tests the sheets for adding a word and importing dictionaries, from the window down to the
 * learned word store. A test opens the store, then the window on a pane, and works the sheet by
 * label. Imported files are read by workers, and their result reaches the sheet through the loop,
 * so settle() has to run before the preview is checked. Import then writes in batches, the later
 * ones on further turns of the loop. The final test covers the parsing of dropped file lists
 * alone.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/tests/fixtures.h"
#include "learning/tests/store_fixture.h"
#include "settings/file_drop_view.h"
#include "settings/panes.h"
#include "settings/settings_window.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

using Pane = SettingsWindow::Pane;

struct SheetTest : ::testing::Test {
    // Counts are grouped as the user's locale groups them: English here.
    SheetTest() {
        // The ICU default locale belongs to the whole process, so the destructor sets the root
        // locale for the tests that run afterwards.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~SheetTest() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getRoot(), status);
    }
    testing::SettingsFixture f;
    std::shared_ptr<SettingsModel> model;
    // Declared last, so the window is destroyed before the model and the fixture it uses.
    std::unique_ptr<SettingsWindow> window;

    void open(Pane pane = Pane::dictionaries) {
        model = f.makeModel();
        window = std::make_unique<SettingsWindow>(model, f.defaults);
        window->show(pane);
    }
    // Looks in the sheet that is open now. A reference obtained here must not be used once that
    // sheet has closed.
    Control& sheetControl(std::string_view label) {
        if (!window->sheet()) throw std::runtime_error("no sheet");
        auto* found = window->sheet()->find(label);
        if (!found) throw std::runtime_error("no control " + std::string(label));
        return *found;
    }
    // Writes into the fixture's own folder and returns the full path, ready to be dropped.
    std::filesystem::path file(const std::string& name, std::string_view bytes) {
        return testing::writeFile(f.folder.path() / name, bytes);
    }
    Control& sheetTable() {
        // Depth-first search for the first table. A std::function is used because the lambda calls
        // itself. The result is dereferenced without a check, so the sheet must contain a table.
        std::function<Control*(Control&)> first = [&](Control& c) -> Control* {
            if (c.kind == Control::Kind::table) return &c;
            for (auto& child : c.children)
                if (auto* hit = first(*child)) return hit;
            return nullptr;
        };
        return *first(*window->sheet());
    }
    void settle() {
        // Workers come first: what they hand back to the loop is then there for runUntilIdle() to
        // process.
        f.loop.waitForWorkers();
        f.loop.runUntilIdle();
    }
};

using AddWordSheetTest = SheetTest;

TEST_F(AddWordSheetTest, DraftsChooseTheLanguageAndTheFocusedField) {
    auto store = [&] { return &f.openStore(); };
    store();
    open(Pane::general);
    // The sheet offers Chinese and Japanese, so the English draft falls back to Chinese. Of these
    // cases only the Japanese draft, with both fields filled, starts in the word field; the others
    // start in the reading field.
    struct Case {
        std::optional<WordDraft> draft;
        InputMode mode;
        bool wordFocused;
    } cases[] = {
        {std::nullopt, InputMode::chinese, false},
        {WordDraft{"日本", "にほん", InputMode::japanese}, InputMode::japanese, true},
        {WordDraft{"", "hello", InputMode::english}, InputMode::chinese, false},
        {WordDraft{"word", "", InputMode::chinese}, InputMode::chinese, false},
    };
    for (const auto& c : cases) {
        AddWordSheet sheet(model, c.draft);
        EXPECT_EQ(sheet.mode, c.mode);
        EXPECT_EQ(sheet.language->selectedTitle(), c.mode == InputMode::japanese ? "Japanese" : "Chinese");
        EXPECT_EQ(sheet.firstResponder(), c.wordFocused ? sheet.wordField.get() : sheet.readingField.get());
        // Add starts enabled only for a draft with both a reading and a text. The draft itself is
        // tested first, as it may be absent.
        EXPECT_EQ(sheet.addButton->enabled, c.draft && !c.draft->reading.empty() && !c.draft->text.empty());
        EXPECT_EQ(sheet.language->options, (std::vector<std::string>{"Chinese", "Japanese"}));
    }
    // The window opens it on the Learning pane, never two at a time.
    window->showAddWord(WordDraft{"日本", "にほん", InputMode::japanese});
    EXPECT_EQ(window->selectedPane(), Pane::learning);
    auto first = window->sheet();
    ASSERT_TRUE(first);
    // The second request is dropped, and the first sheet stays with its contents.
    window->showAddWord(std::nullopt);
    EXPECT_EQ(window->sheet(), first);
}

TEST_F(AddWordSheetTest, AddingStoresTheWordOrSaysItCouldNot) {
    auto& store = f.openStore();
    // A Chinese word is stored with the script set here, which is checked further down.
    f.store.update([](Preferences& p) { p.chineseScript = ChineseScript::traditional; });
    open(Pane::learning);
    auto* pane = &static_cast<LearningPane&>(window->pane(Pane::learning));
    pane->wordsEditor.buttons->choose(0);  // "Add"
    ASSERT_TRUE(window->sheet());
    auto& reading = sheetControl("Reading");
    auto& word = sheetControl("Word");
    auto& add = sheetControl("Add");
    EXPECT_FALSE(add.enabled);
    // Every keystroke is taken; white space alone keeps Add off.
    auto typed = [&](Control& field, std::string text) { field.text = text, field.editing = true, field.act(); };
    // The word is filled in next, so it is the blank reading alone that keeps Add off.
    typed(reading, " \n");
    typed(word, "\xE5\x9C\x8B");  // 國
    EXPECT_FALSE(add.enabled);
    // Apostrophes are not white space, so the sheet accepts them and the refusal comes from the
    // store.
    typed(reading, "'''");
    EXPECT_TRUE(add.enabled);
    add.click();  // the store refuses a reading of apostrophes only
    EXPECT_EQ(f.dialogs.lastMessage(), "The word could not be added.");
    EXPECT_TRUE(f.dialogs.shown.back().asSheet);
    // A refused word leaves the sheet open with the typed text in it, so the user can correct the
    // reading.
    EXPECT_TRUE(window->sheet());
    EXPECT_EQ(word.text, "\xE5\x9C\x8B");
    typed(reading, " guo ");
    add.click();
    EXPECT_FALSE(window->sheet());
    f.loop.runUntilIdle();
    ASSERT_EQ(store.allWords().size(), 1u);
    auto stored = store.allWords()[0];
    // The spaces typed around "guo" are not stored.
    EXPECT_EQ(stored.reading, "guo");
    EXPECT_EQ(stored.kind, LearnedWord::Kind::user);
    EXPECT_EQ(stored.script, ChineseScript::traditional);
    EXPECT_EQ(pane->wordCount(), 1u);

    // A Japanese word has no script; Cancel adds nothing.
    window->showAddWord(WordDraft{"寿司", "すし", InputMode::japanese});
    sheetControl("Add").click();
    f.loop.runUntilIdle();
    EXPECT_EQ(store.allWords(InputMode::japanese).at(0).script, std::nullopt);
    window->showAddWord(WordDraft{"天ぷら", "てんぷら", InputMode::japanese});
    sheetControl("Cancel").click();
    EXPECT_FALSE(window->sheet());
    // Two words were added, guo and the sushi entry; the cancelled one is missing.
    EXPECT_EQ(store.allWords().size(), 2u);
}

using ImportSheetTest = SheetTest;

// Small files of every import format, each with one word.
struct FormatCase {
    // format and mode are the titles the sheet displays; text and reading are the cells expected
    // in its only row.
    std::string name, bytes, format;
    std::string text, reading, mode;
};

// Builds the files in code, since several need a text encoding or a binary layout that a plain
// literal would not show.
std::vector<FormatCase> formatCases() {
    testing::ScelBuilder cell;
    // The word refers to syllables 0 and 1, so its reading comes out as "nihao".
    cell.syllable(0, "ni").syllable(1, "hao").group({0, 1}, {{"你好"}});
    // Count 2 and the pin are values that a plain import would not produce; the import test looks
    // for them at the end.
    std::vector<LearnedWord> own{LearnedWord::make(0, InputMode::english, "hello", "Hello", LearnedWord::Kind::user, 2,
                                                   true, Date{0}, Date{100})};
    // Expected readings are the normalized ones: "shi jie" becomes "shijie" and "'zhong'guo"
    // becomes "zhongguo", while the apostrophe inside "xi'an" stays.
    return {
        {"own.txt", RavoDictionaryFile::encode(own, {}), "Ravo Dictionary", "Hello", "hello", "English"},
        {"Text Replacements.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>shortcut</key><string>すし</string>"
         "<key>phrase</key><string>寿司</string></dict></array></plist>",
         "Text Replacements", "寿司", "すし", "Japanese"},
        {"ms.txt", testing::utf16LE("!Microsoft IME\r\nにほん\t日本\t地名\r\n"), "Google Japanese Input or Microsoft IME",
         "日本", "にほん", "Japanese"},
        {"atok.txt", testing::encoded("!!ATOK_TANGO_TEXT_HEADER_1\nかな\t仮名\t名詞\n", "windows-31j"), "ATOK", "仮名",
         "かな", "Japanese"},
        {"cell.scel", cell.bytes(), "Sogou Cell Dictionary", "你好", "nihao", "Chinese"},
        {"sogou.txt", testing::encoded("'zhong'guo 中国\n", "gb18030"), "Sogou Text", "中国", "zhongguo", "Chinese"},
        {"mine.dict.yaml", "---\nname: mine\n...\n世界\tshi jie\n", "RIME", "世界", "shijie", "Chinese"},
        {"list.txt", "西安,xi'an\n", "Word List", "西安", "xi'an", "Chinese"},
    };
}

TEST_F(ImportSheetTest, EveryFormatIsPreviewedAndImportedFromADrop) {
    auto& store = f.openStore();
    open();
    auto* pane = &static_cast<DictionariesPane&>(window->pane(Pane::dictionaries));
    // The store is not emptied between files and each file brings a different word, so "New:" is 1
    // every time and the total grows by one.
    std::int64_t added = 0;
    for (const auto& c : formatCases()) {
        SCOPED_TRACE(c.name);
        auto path = file(c.name, c.bytes);
        // A drop anywhere on the pane opens the sheet already reading the file.
        ASSERT_TRUE(FileDropView::performDrop(*window->pane(Pane::dictionaries).view(), {path}));
        ASSERT_TRUE(window->sheet());
        // The file has not been read yet, and Import stays off until a preview exists.
        EXPECT_FALSE(sheetControl("Import").enabled);
        settle();
        EXPECT_EQ(sheetControl("File:").text, c.name);
        EXPECT_EQ(sheetControl("Format:").text, c.format);
        EXPECT_EQ(sheetControl("Words:").text, "1");
        EXPECT_EQ(sheetControl("New:").text, "1");
        // Fetched after settle(), when the preview has its rows.
        auto& table = sheetTable();
        EXPECT_EQ(table.accessibleName, "Words");
        ASSERT_EQ(table.rowCount, 1);
        EXPECT_EQ(cellSummary(*table.cellAt(0, 0)), c.text);
        EXPECT_EQ(cellSummary(*table.cellAt(0, 1)), c.reading);
        EXPECT_EQ(cellSummary(*table.cellAt(0, 2)), c.mode);
        EXPECT_TRUE(sheetControl("Drop Dictionary Files Here").hidden);
        sheetControl("Import").click();
        f.loop.runUntilIdle();
        EXPECT_FALSE(window->sheet());
        EXPECT_EQ(pane->importResult->text, "Added 1 words.");
        ++added;
        EXPECT_EQ(static_cast<std::int64_t>(store.count()), added);
    }
    // The own format restores every field.
    auto hello = store.allWords(InputMode::english).at(0);
    EXPECT_TRUE(hello.pinned);
    EXPECT_EQ(hello.count, 2);
}

TEST_F(ImportSheetTest, SeveralFilesFailuresAndReplacedReads) {
    f.openStore();
    open();
    auto* pane = &static_cast<DictionariesPane&>(window->pane(Pane::dictionaries));
    // With no files the sheet opens on the empty drop well, and there is nothing to import.
    pane->openImportSheet({});
    auto sheet = window->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheetControl("Drop Dictionary Files Here").hidden);
    EXPECT_FALSE(sheetControl("Import").enabled);
    // A second sheet never opens, from the button or from a drop.
    pane->openImportSheet({});
    EXPECT_EQ(window->sheet(), sheet);
    auto words = file("w.txt", "西安,xi'an\n你好,nihao\n");
    auto rime = file("r.dict.yaml", "---\nname: r\n...\n世界\tshi jie\n");
    auto& well = sheetControl("Drop Dictionary Files Here");
    EXPECT_TRUE(well.well);
    EXPECT_FALSE(FileDropView::dragEntered(well, {}));  // text or web addresses
    EXPECT_TRUE(FileDropView::dragEntered(well, {words}));
    EXPECT_TRUE(well.targeted);
    FileDropView::dragExited(well);
    EXPECT_FALSE(well.targeted);
    // Both files make one preview: 2 + 1 = 3 words in the order of the drop, so row 2 is the word
    // from the second file.
    EXPECT_TRUE(FileDropView::performDrop(well, {words, rime}));
    settle();
    EXPECT_EQ(sheetControl("File:").text, "w.txt, r.dict.yaml");
    EXPECT_EQ(sheetControl("Format:").text, "Several Formats");
    EXPECT_EQ(sheetControl("Words:").text, "3");
    auto& table = sheetTable();
    EXPECT_EQ(cellSummary(*table.cellAt(2, 0)), "世界");

    // Not a dictionary: the message in red above the empty well.
    FileDropView::performDrop(*sheet, {file("x.bin", std::string("\x00\x01\x02", 3))});
    settle();
    // A failed read also clears the preview of the files before it.
    EXPECT_EQ(sheetControl("File:").text, "");
    EXPECT_FALSE(sheetControl("The dictionary could not be read.").hidden);
    EXPECT_EQ(sheetControl("The dictionary could not be read.").color, Control::Color::red);
    EXPECT_FALSE(sheetControl("Drop Dictionary Files Here").hidden);
    EXPECT_FALSE(sheetControl("Import").enabled);

    // Nor is a property list nested too deeply, its levels hidden behind comments.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Each level opens an array and then has a closing tag inside a comment. A depth count that
    // took the comment for markup would drop back to zero each time and miss the 200,000 levels.
    for (int i = 0; i < 200'000; ++i) deep += "<array><!--</array>-->";
    for (int i = 0; i < 200'000; ++i) deep += "</array>";
    // A good file is read first, so the empty "File:" below can only come from the nested one.
    FileDropView::performDrop(*sheet, {words});
    settle();
    FileDropView::performDrop(*sheet, {file("Deep.plist", deep + "</plist>")});
    settle();
    EXPECT_EQ(sheetControl("File:").text, "");
    EXPECT_FALSE(sheetControl("The dictionary could not be read.").hidden);

    // Two files of 60,000 words: each alone is allowed, together too many.
    std::string big;
    for (int i = 0; i < 60000; ++i) big += "w" + std::to_string(i) + "\tnihao\n";
    // Both files hold the same words, so the limit applies to the 120,000 entries together and not
    // to the distinct ones.
    auto a = file("a.txt", big), b = file("b.txt", big);
    FileDropView::performDrop(*sheet, {a, b});
    settle();
    EXPECT_FALSE(sheetControl("The dictionary has too many words to import.").hidden);

    // A read replaced by a newer one never shows.
    FileDropView::performDrop(*sheet, {a});
    // There is no settle() between the two drops, so the second arrives before the first result
    // could be shown.
    FileDropView::performDrop(*sheet, {rime});
    settle();
    EXPECT_EQ(sheetControl("File:").text, "r.dict.yaml");
    EXPECT_EQ(sheetControl("Words:").text, "1");
    sheetControl("Cancel").click();
    EXPECT_FALSE(window->sheet());
    // None of the previews wrote to the store; only Import does.
    EXPECT_EQ(f.learned->count(), 0u);
}

TEST_F(ImportSheetTest, ChooseFilesReadsWhatThePanelGives) {
    f.openStore();
    // The file below holds this same word, which is why "New:" shows 0 there.
    f.learned->addUserWord("nihao", "你好", InputMode::chinese, std::nullopt);
    open();
    static_cast<DictionariesPane&>(window->pane(Pane::dictionaries)).openImportSheet({});
    // The panel's answer is queued before the click that asks for it.
    f.dialogs.choices.push_back(std::vector<std::filesystem::path>{file("w.txt", "你好\tnihao\n")});
    sheetControl("Choose Files\xE2\x80\xA6").click();
    ASSERT_EQ(f.dialogs.panels.size(), 1u);
    EXPECT_TRUE(f.dialogs.panels[0].multiple);
    EXPECT_TRUE(f.dialogs.panels[0].allowedTypes.empty());
    // Lets the panel's answer be handled first; settle() starts by waiting for workers, and the
    // read has to be under way by then.
    f.loop.runUntilIdle();
    settle();
    EXPECT_EQ(sheetControl("Words:").text, "1");
    EXPECT_EQ(sheetControl("New:").text, "0");
    EXPECT_TRUE(sheetControl("Import").enabled);  // also with nothing new
}

// The store failing after the first batch: the sheet says the words could
// not be saved and how many were added, not that the file could not be read.
TEST_F(ImportSheetTest, AStoreFailureMidImportSaysHowManyWordsWereAdded) {
    f.openStore();
    open();
    std::string list;
    // Writes i in base 26, lowest digit first, so the readings are all different and made of
    // letters: 0 gives "qa", 26 gives "qab" and 27 gives "qbb". The test for an empty string is
    // what gives 0 its letter.
    for (int i = 0; i < 2500; ++i) {
        std::string letters;
        for (int n = i; n > 0 || letters.empty(); n /= 26) letters += static_cast<char>('a' + n % 26);
        list += "q" + letters + "\t词\n";
    }
    auto* pane = &static_cast<DictionariesPane&>(window->pane(Pane::dictionaries));
    pane->openImportSheet({file("big.txt", list)});
    settle();
    ASSERT_EQ(sheetControl("Words:").text, "2,500");
    sheetControl("Import").click();
    // The click itself writes the first 2,000 words; the other 500 wait for the loop.
    EXPECT_EQ(f.learned->count(), 2000u);  // the first batch is in
    // Placed between the two batches: from here on each insert into the table aborts, so the
    // second batch fails when the loop runs.
    testing::Inspector(f.folder.path() / "Learning" / "learned.sqlite")
        .exec("CREATE TRIGGER fail_words BEFORE INSERT ON words BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    f.loop.runUntilIdle();
    ASSERT_TRUE(window->sheet());
    auto& failure = *window->sheet()->find("The words could not be saved. 2,000 words were added before the failure.");
    EXPECT_FALSE(failure.hidden);
    EXPECT_EQ(window->sheet()->find("The dictionary could not be read."), nullptr);
    EXPECT_FALSE(sheetControl("Import").enabled);
    // The first batch stays, which is why the message has to give its size.
    EXPECT_EQ(f.learned->count(), 2000u);
    EXPECT_EQ(pane->importResult->text, "");
}

TEST(FileDropViewTest, OnlyLocalFilesOfAURIListAreTaken) {
    // Three entries remain: an empty host or localhost means a local file, and percent escapes are
    // decoded. The comment, the web address, the other host, the relative path and the name with a
    // zero byte are dropped. Lines may end in CRLF or LF, and spaces around an entry are ignored.
    auto files = FileDropView::filesOfURIList(
        "# a comment\r\nfile:///home/me/My%20Words.txt\r\nhttps://example.com/x.txt\nfile://localhost/tmp/a\n"
        "file://otherhost/tmp/b\nfile:relative\nfile:///bad%00nul\n  file:///tmp/%E8%AF%8D  \n");
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/home/me/My Words.txt", "/tmp/a", "/tmp/\xE8\xAF\x8D"}));
    std::vector<std::vector<std::filesystem::path>> drops;
    auto target = FileDropView::make(false);
    EXPECT_FALSE(FileDropView::dragEntered(*target, files));  // no callback: refused
    EXPECT_FALSE(target->targeted);
    FileDropView::setOnDrop(*target, [&](std::vector<std::filesystem::path> dropped) { drops.push_back(dropped); });
    EXPECT_TRUE(FileDropView::dragEntered(*target, files));
    EXPECT_TRUE(FileDropView::performDrop(*target, files));
    // The drop ends the highlight that dragEntered() switched on.
    EXPECT_FALSE(target->targeted);
    // An empty drop is refused and never reaches the callback, so only one drop is recorded.
    EXPECT_FALSE(FileDropView::performDrop(*target, {}));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], files);
}

}  // namespace
}  // namespace ravo
