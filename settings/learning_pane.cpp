/*
 * Turns the model's learned words into a searchable, sortable table and edits the list of programs
 * excluded from learning. reloadWords runs the main path: refreshKeys brings the cached keys up to
 * the model's list, the query filters, one column sorts, and the result lands in rows_ as
 * positions and in rowIds_ as ids. User actions write to the store or the preferences, and the
 * tables are rebuilt when modelDidChange reports a change. rows_ fits just the list it was made
 * from, so a new word list needs reloadWords before word() is used.
 */
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/keyboard/zhuyin_syllable.h"
#include "learning/learned_store.h"
#include "platform/text.h"
#include "settings/panes.h"

namespace ravo {

namespace {
// Indexed by the table's sort column, so the order must match the column titles and widths in
// build() and the cases in wordCell().
constexpr std::string_view columnKeys[] = {"text", "reading", "mode", "count", "lastUsed", "pinned"};
constexpr int lastUsedColumn = 4;

// A query of nothing but blanks becomes empty, which reloadWords takes as "show all words".
std::string trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}
}  // namespace

// What searching and sorting compare, made once per list of words rather than per keystroke.
struct LearningPane::Keys {
    // The model's word generation the folded keys were made for; it means nothing until `built` is
    // true.
    std::uint64_t generation = 0;
    bool built = false;
    // These run parallel to the model's words: entry i belongs to word i.
    std::vector<std::string> shown, text, reading;  // case-folded
    std::vector<std::string> displayReading;         // made when a query first needs it
    std::vector<std::uint32_t> rank;                 // place in the file-name order of `shown`, made on first use
    StandardOrder standard;
    // The costly keys of each word by id, kept across store changes (which
    // mostly touch a word or two) while the field they come from stays the same.
    struct Derived {
        // `reading` is the stored reading that `display` was made from; when the word's reading
        // differs from it, `display` is stale.
        std::optional<std::string> reading, display;
        // Paired the same way: `sortKey` is valid only while `shown` equals the word's shown text.
        std::optional<std::string> shown, sortKey;
        std::uint64_t seen = 0;     // the list the word was last found in
        std::uint32_t position = 0;  // its place in that list
        bool keyChanged = false;     // its sort key was made for that list
    };
    // Entries of deleted words stay until refreshKeys clears the map, so finding an id here
    // doesn't prove that the word still exists; `seen` tells that.
    std::unordered_map<std::int64_t, Derived> derived;
    // The words in the file-name order of the last ranking, by id, so the next
    // list is ranked by merging its few new or changed words into that order.
    std::vector<std::int64_t> rankedIds;
    // Counts the rankings made. It is raised before use, so a new entry's `seen` of 0 never
    // matches a real list.
    std::uint64_t lists = 0;

    void makeRanks(const std::vector<LearnedWord>& words);

    // Creates an empty entry for an id not met before.
    Derived& of(const LearnedWord& word) { return derived[word.id]; }
    const std::string& display(const LearnedWord& word) {
        auto& d = of(word);
        if (!d.display || d.reading != word.reading) {
            d.reading = word.reading;
            d.display = LearningPane::displayReading(word);
        }
        return *d.display;
    }
};

// Fills `rank` so that sorting by text compares two integers instead of two collation keys. Words
// whose text is unchanged are taken over in their previous order, the others are sorted on their
// own, and the two runs are merged.
void LearningPane::Keys::makeRanks(const std::vector<LearnedWord>& words) {
    const std::uint64_t list = ++lists;
    std::vector<const std::string*> keyOf(words.size());
    std::vector<std::uint32_t> fresh;  // new words and words whose text changed
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        auto& d = of(words[i]);
        d.keyChanged = !d.sortKey || d.shown != words[i].shown;
        if (d.keyChanged) {
            d.shown = words[i].shown;
            d.sortKey = standard.sortKey(words[i].shown);
            fresh.push_back(i);
        }
        d.seen = list;
        d.position = i;
        // Pointers into the map stay good while later words are added, because an unordered_map
        // doesn't move its elements when it rehashes.
        keyOf[i] = &*d.sortKey;
    }
    // The keys' first eight bytes as one number; the rest only between equal prefixes.
    std::vector<std::uint64_t> prefix(words.size());
    // The first byte goes into the highest place, so comparing numbers equals comparing bytes: a
    // key of 41 42 gives 0x4142000000000000. Short keys are padded with zeros; if that makes two
    // prefixes equal, `less` compares the whole keys. The cast to unsigned char keeps bytes from
    // 80 up from being sign-extended over the others.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t b = 0; b < 8; ++b)
            prefix[i] = prefix[i] << 8 | (b < keyOf[i]->size() ? static_cast<unsigned char>((*keyOf[i])[b]) : 0);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
        return *keyOf[a] < *keyOf[b];
    };
    // The unchanged words keep the order of the last ranking.
    std::vector<std::uint32_t> order;
    order.reserve(words.size());
    // Ids of deleted words drop out here, because their `seen` is missing or older than this list.
    // Words with a new key are skipped too: their old place may be wrong, and they are already in
    // `fresh`.
    for (auto id : rankedIds) {
        auto found = derived.find(id);
        if (found != derived.end() && found->second.seen == list && !found->second.keyChanged)
            order.push_back(found->second.position);
    }
    if (order.size() + fresh.size() != words.size()) {  // a word twice, or no earlier ranking
        order.resize(words.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), less);
    } else {
        // With 1000 words of which 2 are new, 998 + 2 adds up, so just two words are sorted and
        // the merge is linear. In a first ranking all words are fresh and `order` is empty, which
        // also adds up. std::merge needs both runs sorted by the same `less`.
        std::sort(fresh.begin(), fresh.end(), less);
        std::vector<std::uint32_t> merged(words.size());
        std::merge(order.begin(), order.end(), fresh.begin(), fresh.end(), merged.begin(), less);
        order = std::move(merged);
    }
    rank.assign(words.size(), 0);
    rankedIds.resize(words.size());
    // The rank is the position of the first word with an equal key: sorted keys a, b, b, c get
    // ranks 0, 1, 1, 3.
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i])) current = static_cast<std::uint32_t>(i);
        rank[order[i]] = current;  // equal keys share a rank, so the stable sort keeps their order
        rankedIds[i] = words[order[i]].id;
    }
}

LearningPane::LearningPane(std::shared_ptr<SettingsModel> model)
    : SettingsPane(std::move(model)), search(std::make_shared<Control>(Control::Kind::searchField)),
      keys_(std::make_unique<Keys>()) {}

// Defined here because the unique_ptr can delete Keys only where that type is complete, and the
// header just declares it.
LearningPane::~LearningPane() = default;

// A row outside the table throws from at(), but the position it yields is not checked against the
// model's list.
const LearnedWord& LearningPane::word(std::size_t row) const { return model->words()[rows_.at(row)]; }

// Falls back to the stored reading when the word isn't Chinese or its codes don't parse into
// syllables. Otherwise the syllables are joined by single spaces.
std::string LearningPane::displayReading(const LearnedWord& word) {
    if (word.mode != InputMode::chinese) return word.reading;
    auto syllables = Zhuyin::syllablesOfCodes(word.reading);
    if (!syllables || syllables->empty()) return word.reading;
    std::string out;
    for (const auto& syllable : *syllables) out += (out.empty() ? "" : " ") + syllable.text();
    return out;
}

// An unknown key compares by last use. The "text" case sets up a collator on each call, which is
// costly in a sort; reloadWords compares cached ranks instead, so a changed rule has to be changed
// in both places.
bool LearningPane::precedes(const LearnedWord& a, const LearnedWord& b, std::string_view key) {
    if (key == "text") {
        StandardOrder order;
        return order.sortKey(a.shown) < order.sortKey(b.shown);
    }
    if (key == "reading") return a.reading < b.reading;
    if (key == "mode") return rawValue(a.mode) < rawValue(b.mode);
    if (key == "count") return a.count < b.count;
    if (key == "pinned") return !a.pinned && b.pinned;
    return a.lastUsed < b.lastUsed;
}

void LearningPane::build() {
    // The preference callbacks capture the model rather than the pane, so they don't depend on the
    // pane's lifetime.
    auto m = model;
    form.addWideRow(form.makeCheckbox(
        localized("Learn from typing"), [m] { return m->preferences().learningEnabled; },
        [m](bool on) { m->edit([&](Preferences& p) { p.learningEnabled = on; }); }));
    auto phrases = form.makeCheckbox(
        localized("Learn phrases"), [m] { return m->preferences().learnsPhrases; },
        [m](bool on) { m->edit([&](Preferences& p) { p.learnsPhrases = on; }); });
    form.addWideRow(phrases);
    // Turning learning off disables this checkbox but leaves its stored value alone.
    form.addRefresher([m, phrases = phrases.get()] { phrases->enabled = m->preferences().learningEnabled; });
    // The pane owns its controls, so a strong pointer in their actions would form a cycle and keep
    // the pane alive. weak_from_this also needs the pane to be held by a shared_ptr already, so
    // build() can't do its work from the constructor; with an empty pointer these actions would do
    // nothing.
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LearningPane>(weak.lock()); };
    form.addRow(localized("Forget unused words:"),
                form.makePopup<std::int64_t>(
                    {{localized("After 30 Days"), 30}, {localized("After 90 Days"), 90}, {localized("After 180 Days"), 180}, {localized("After a Year"), 365}, {localized("Never"), 0}},
                    [m] { return m->preferences().learnedWordExpiryDays; },
                    [self](std::int64_t days) {
                        if (auto pane = self()) pane->setExpiryDays(days);
                    }));
    form.addGap();

    search->accessibleName = localized("Words");
    search->continuous = true;  // the list follows every edit of the query
    search->options.clear();
    search->action = [self](Control&) {
        if (auto pane = self()) pane->reloadWords();
    };
    auto& table = *wordsEditor.table;
    table.options = {localized("Word"), localized("Reading"), localized("Mode"), localized("Uses"), localized("Last Used"), localized("Pinned")};
    table.columnWidths = {140, 110, 70, 45, 110, 45};
    table.sortable = true;
    table.sortColumn = lastUsedColumn;
    table.sortAscending = false;
    // The table lives in this pane, so the raw pointer stays valid while it can ask.
    table.cell = [this](int row, int column) { return wordCell(row, column); };
    // This action serves sorting as well as selecting. The sort order is compared with the one
    // last shown, so a mere change of selection updates the buttons without filtering and sorting
    // again.
    table.action = [this](Control& c) {
        if (c.sortColumn != shownSortColumn_ || c.sortAscending != shownSortAscending_) reloadWords();
        updateRemoveButtons();
    };
    wordsEditor.onAdd = [self] {
        if (auto pane = self()) pane->addWord();
    };
    wordsEditor.onRemove = [self] {
        if (auto pane = self()) pane->removeSelectedWords();
    };
    form.addTable(localized("Words:"), search, wordsEditor);
    // The search field keeps its placeholder as its own text; the label names it.
    search->title = localized("Search");

    auto buttons = std::make_shared<Control>(Control::Kind::stack);
    buttons->spacing = 8;
    auto forget = form.makeButton(localized("Forget Last Hour\xE2\x80\xA6"), [self] {
        if (auto pane = self()) pane->forgetLastHour();
    });
    auto deleteAll = form.makeButton(localized("Delete All\xE2\x80\xA6"), [self] {
        if (auto pane = self()) pane->deleteAllWords();
    });
    buttons->add(forget);
    buttons->add(deleteAll);
    form.addWideRow(buttons);
    form.addGap();
    form.addWideRow(SettingsForm::makeLabel(localized("Never learn in:")));
    auto& apps = *appsEditor.table;
    apps.options = {localized("App")};
    apps.columnWidths = {500};
    apps.headerHidden = true;
    apps.accessibleName = localized("Never learn in");
    apps.cell = [this](int row, int column) -> std::shared_ptr<Control> {
        if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= noLearnApps_.size()) return nullptr;
        return appCell(noLearnApps_[row], model->environment().workspace);
    };
    apps.action = [this](Control&) { updateRemoveButtons(); };
    appsEditor.onAdd = [self] {
        if (auto pane = self()) pane->chooseNeverLearnApps();
    };
    appsEditor.onRemove = [self] {
        if (auto pane = self()) pane->removeSelectedApps();
    };
    form.addWideRow(appsEditor.view);
    // A program without an application entry (a terminal program, a script) is named by hand.
    programField = form.makeTextField([this] { return programName_; },
                                      [this](std::string typed) {
                                          // The button follows what programToAdd() would accept,
                                          // not just whether the field has text. addProgramButton
                                          // is assigned further down, so this callback must not
                                          // run before then.
                                          programName_ = std::move(typed);
                                          addProgramButton->enabled = !programToAdd().empty();
                                      });
    programField->continuous = true;
    programField->width = 300;
    programField->accessibleName = localized("Program name");
    addProgramButton = form.makeButton(localized("Add Program"), [self] {
        if (auto pane = self()) pane->addProgramByName();
    });
    addProgramButton->enabled = false;
    auto byName = std::make_shared<Control>(Control::Kind::stack);
    byName->spacing = 8;
    byName->add(programField);
    byName->add(addProgramButton);
    form.addRow(localized("Program:"), byName);

    // Without a store there are no words to edit, so their controls are disabled. The program list
    // stays usable because it lives in the preferences.
    if (!hasStore()) {
        table.enabled = false;
        wordsEditor.buttons->enabled = false;
        search->enabled = false;
        forget->enabled = false;
        deleteAll->enabled = false;
    }
    // Comes after the table and search field are set up, since it reads the query and the sort
    // column from them.
    reloadWords();
    noLearnApps_ = prefs().noLearnApps;
    apps.rowCount = static_cast<int>(noLearnApps_.size());
    updateRemoveButtons();
}

void LearningPane::modelDidChange(SettingsModel::Change change) {
    // The pane's own copy is compared with the preferences, so a change to some other preference
    // leaves this table and its selection alone.
    if (change == SettingsModel::Change::preferences && prefs().noLearnApps != noLearnApps_) {
        // The copy is replaced first, because the cells and the selection below are bounded by its
        // size.
        noLearnApps_ = prefs().noLearnApps;
        appsEditor.table->rowCount = static_cast<int>(noLearnApps_.size());
        appsEditor.table->selection = appsEditor.selectedRows(noLearnApps_.size());
        updateRemoveButtons();
    }
    if (change == SettingsModel::Change::words) reloadWords();
}

// Brings the folded keys up to the model's current list and returns at once if its generation is
// unchanged, as it is while the user types a query.
void LearningPane::refreshKeys() {
    auto& keys = *keys_;
    if (keys.built && keys.generation == model->wordsGeneration()) return;
    const auto& words = model->words();
    keys.shown.resize(words.size());
    keys.text.resize(words.size());
    keys.reading.resize(words.size());
    // Display readings and ranks are just emptied. Their size then differs from the word count,
    // which makes reloadWords rebuild them when a query or a sort by text needs them.
    keys.displayReading.clear();
    keys.rank.clear();
    // Words deleted long ago are dropped now and then; nothing points into the map here.
    if (keys.derived.size() > 2 * words.size() + 1024) {
        // For 500 words the limit is 2 * 500 + 1024 = 2024 entries. Without the map every word
        // counts as new in the next ranking, so the old order has no further use.
        keys.derived.clear();
        keys.rankedIds.clear();
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        keys.shown[i] = caseFolded(words[i].shown);
        // Where both texts are the same, the folded form is copied instead of folded a second
        // time.
        keys.text[i] = words[i].text == words[i].shown ? keys.shown[i] : caseFolded(words[i].text);
        keys.reading[i] = caseFolded(words[i].reading);
    }
    keys.generation = model->wordsGeneration();
    keys.built = true;
}

// Rebuilds the visible rows after a change of words, query or sort order. The keys must be
// refreshed first, because the filter and the sort index them by position in the current list.
void LearningPane::reloadWords() {
    refreshKeys();
    const auto& words = model->words();
    auto& keys = *keys_;
    auto& table = *wordsEditor.table;

    // Step 1 and 2: the query filters, keeping the model's order.
    const std::string query = trimmedSpacesAndTabs(search->text);
    std::vector<std::uint32_t> rows;
    rows.reserve(words.size());
    if (query.empty()) {
        for (std::uint32_t i = 0; i < words.size(); ++i) rows.push_back(i);
    } else {
        const std::string folded = caseFolded(query);
        // The conversion to display readings waits for the first query on this list; later
        // keystrokes reuse it. Words kept from an earlier list take their reading from
        // Keys::display without converting again.
        if (keys.displayReading.size() != words.size()) {
            keys.displayReading.resize(words.size());
            for (std::size_t i = 0; i < words.size(); ++i) keys.displayReading[i] = keys.display(words[i]);
        }
        // The first three keys are folded and so are compared with the folded query. Display
        // readings are not folded, so they are compared with the query as typed.
        for (std::uint32_t i = 0; i < words.size(); ++i)
            if (keys.shown[i].find(folded) != std::string::npos || keys.text[i].find(folded) != std::string::npos ||
                keys.reading[i].find(folded) != std::string::npos ||
                keys.displayReading[i].find(query) != std::string::npos)
                rows.push_back(i);
    }

    // Step 3: one stable sort by the first descriptor.
    if (table.sortColumn >= 0 && table.sortColumn < static_cast<int>(std::size(columnKeys))) {
        // A sort column outside 0 to 5 skips this block and leaves the rows in the model's order.
        const std::string_view key = columnKeys[table.sortColumn];
        const bool ascending = table.sortAscending;
        // Descending order swaps the arguments instead of reversing the result, so equal rows keep
        // the model's order both ways. For counts 5, 3, 5 in rows 0, 1, 2, ascending gives 1, 0, 2
        // and descending gives 0, 2, 1.
        auto by = [&](auto less) {
            if (ascending) std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) { return less(a, b); });
            else std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) { return less(b, a); });
        };
        if (key == "text") {
            if (keys.rank.size() != words.size()) keys.makeRanks(words);
            by([&](std::uint32_t a, std::uint32_t b) { return keys.rank[a] < keys.rank[b]; });
        } else if (key == "reading") {
            by([&](std::uint32_t a, std::uint32_t b) { return words[a].reading < words[b].reading; });
        } else if (key == "mode") {
            by([&](std::uint32_t a, std::uint32_t b) { return rawValue(words[a].mode) < rawValue(words[b].mode); });
        } else if (key == "count") {
            by([&](std::uint32_t a, std::uint32_t b) { return words[a].count < words[b].count; });
        } else if (key == "pinned") {
            by([&](std::uint32_t a, std::uint32_t b) { return !words[a].pinned && words[b].pinned; });
        } else {
            by([&](std::uint32_t a, std::uint32_t b) { return words[a].lastUsed < words[b].lastUsed; });
        }
    }
    // Remembered so that the table's action can tell a new sort order from a new selection.
    shownSortColumn_ = table.sortColumn;
    shownSortAscending_ = table.sortAscending;

    // Steps 4 and 5: the selection follows the words, by id.
    // The model may hold a new list already: the old rows are known by their ids.
    std::unordered_set<std::int64_t> selected;
    // Must run before rowIds_ is overwritten below. With old ids 7, 9, 4 and row 1 selected, id 9
    // is kept; if the new rows are 9, 7, the selection becomes row 0. A selected word that the
    // query now hides drops out of the selection.
    for (int row : table.selection)
        if (row >= 0 && static_cast<std::size_t>(row) < rowIds_.size()) selected.insert(rowIds_[row]);
    rows_ = std::move(rows);
    rowIds_.resize(rows_.size());
    for (std::size_t row = 0; row < rows_.size(); ++row) rowIds_[row] = words[rows_[row]].id;
    table.rowCount = static_cast<int>(rows_.size());
    table.selection.clear();
    if (!selected.empty())
        for (std::size_t row = 0; row < rows_.size(); ++row)
            if (selected.contains(rowIds_[row])) table.selection.push_back(static_cast<int>(row));
    // Last, because it checks the new selection against the new number of rows.
    updateRemoveButtons();
}

// Makes the control for one cell, or none for a row or column outside the table.
std::shared_ptr<Control> LearningPane::wordCell(int row, int column) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    const LearnedWord& w = word(row);
    switch (column) {
        case 0: return textCell(w.shown);
        case 1: return textCell(displayReading(w), true);
        case 2: return textCell(localized(displayName(w.mode)), true);
        case 3: return textCell(formatInteger(w.count), true);
        case 4: return textCell(relativeDate(w.lastUsed, Date::now(*model->environment().clock)), true);
        case 5: {
            auto box = std::make_shared<Control>(Control::Kind::checkbox);
            box->accessibleName = localized("Pinned");
            box->on = w.pinned;
            // Follows the table, which build() disables when there is no store to pin in.
            box->enabled = wordsEditor.table->enabled;
            std::weak_ptr<SettingsPane> weak = weak_from_this();
            // Holds the word's id rather than its row, since sorting or searching may put another
            // word in this row before the box is clicked.
            box->action = [weak, id = w.id](Control& c) {
                if (auto pane = std::static_pointer_cast<LearningPane>(weak.lock())) pane->pinToggled(c.on, id);
            };
            return box;
        }
        default: return nullptr;
    }
}

// Has to be called after any change to either table's selection or row count; it covers both
// tables, so callers needn't say which one changed.
void LearningPane::updateRemoveButtons() {
    wordsEditor.setRemoveEnabled(!wordsEditor.selectedRows(rows_.size()).empty());
    appsEditor.setRemoveEnabled(!appsEditor.selectedRows(noLearnApps_.size()).empty());
}

// Saves the new expiry directly unless the store reports words that it would delete; in that case
// the preference changes only in the confirmation's callback.
void LearningPane::setExpiryDays(std::int64_t days) {
    auto m = model;
    auto* store = m->store();
    if (store && store->expiringCount(static_cast<int>(days)) > 0) {
        // The preference still has its old value here, so the refresh puts the popup back to it,
        // and a cancelled dialog leaves nothing to undo.
        form.refresh();
        confirmDestructive(dialogs(),
                           localized("Delete learned words not used in the last %s days?", {std::to_string(days)}), localized("Delete"),
                           inWindow, [m, days] { m->edit([&](Preferences& p) { p.learnedWordExpiryDays = days; }); });
        return;
    }
    m->edit([&](Preferences& p) { p.learnedWordExpiryDays = days; });
}

void LearningPane::removeSelectedWords() {
    std::vector<std::int64_t> ids;
    // Goes by rowIds_, the ids of the rows on display, because the model may already hold a newer
    // list in which the same positions mean other words.
    for (int row : wordsEditor.selectedRows(rowIds_.size())) ids.push_back(rowIds_[row]);
    if (auto* store = model->store(); store && !ids.empty()) store->deleteWords(ids);
}

void LearningPane::forgetLastHour() {
    auto m = model;
    confirmDestructive(dialogs(), localized("Forget what was learned in the last hour?"), localized("Forget"), inWindow, [m] {
        // 3600 seconds are the hour named in the question. The store is looked up when the user
        // confirms, not when the dialog opens.
        if (auto* store = m->store()) store->forget(3600);
    });
}

void LearningPane::deleteAllWords() {
    auto m = model;
    confirmDestructive(dialogs(), localized("Delete all learned and added words, and learned phrases?"), localized("Delete All"), inWindow,
                       [m] {
                           if (auto* store = m->store()) store->deleteAll(std::nullopt);
                       });
}

void LearningPane::pinToggled(bool on, std::int64_t id) {
    if (auto* store = model->store()) store->setPinned(on, id);
}

void LearningPane::addWord() {
    // The sheet needs a window to attach to, so without one the call does nothing.
    if (!inWindow || !window) return;
    auto sheet = std::make_shared<AddWordSheet>(model, std::nullopt);
    sheet->window = window;
    window->beginSheet(sheet->view, sheet);
}

void LearningPane::chooseNeverLearnApps() {
    // The choice may arrive after the pane is gone; the weak pointer then drops it.
    std::weak_ptr<SettingsPane> weak = weak_from_this();
    chooseApps(dialogs(), inWindow, [weak](std::vector<std::string> chosen) {
        if (auto pane = std::static_pointer_cast<LearningPane>(weak.lock())) pane->addNeverLearnApps(chosen);
    });
}

void LearningPane::addNeverLearnApps(const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers) {
        // Read again on each pass rather than held across the edit below, which changes this list.
        const auto& apps = prefs().noLearnApps;
        if (std::find(apps.begin(), apps.end(), identifier) != apps.end()) continue;
        model->edit([&](Preferences& p) { p.noLearnApps.push_back(identifier); });
    }
}

// Returns the name to add, or an empty string when the input can't be used; the button and
// addProgramByName both rely on that. "/usr/bin/vim" gives "vim", while "/usr/bin/" ends in a
// slash and gives nothing.
std::string LearningPane::programToAdd() const {
    std::string name = platform::text::trimmed(programName_);
    // A path names its program by its last part, as a running program is named.
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    // The limit counts bytes, not characters, so a name in UTF-8 reaches it with fewer than 255
    // characters if some take several bytes.
    if (name.size() > 255) return {};
    // Control characters are refused. The loop variable is unsigned so that UTF-8 bytes from 80 up
    // don't turn negative and fail the first test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return {};
    return name;
}

void LearningPane::addProgramByName() {
    const auto name = programToAdd();
    if (name.empty()) return;
    auto* workspace = model->environment().workspace;
    // The list holds identifiers, so the typed name is translated by the workspace if there is one
    // and stored as it is otherwise.
    addNeverLearnApps({workspace ? workspace->applicationIdentifier(name) : name});
    // The field empties for the next name, even while it has the focus.
    programName_.clear();
    programField->text.clear();
    programField->editing = false;
    addProgramButton->enabled = false;
}

void LearningPane::removeSelectedApps() {
    // The names are copied out before the edit, since the change it causes may replace
    // noLearnApps_. Removing by name rather than by row also stays right if the preferences list
    // differs from the one on display.
    std::vector<std::string> chosen;
    for (int row : appsEditor.selectedRows(noLearnApps_.size())) chosen.push_back(noLearnApps_[row]);
    if (chosen.empty()) return;
    model->edit([&](Preferences& p) {
        std::erase_if(p.noLearnApps, [&](const std::string& app) {
            return std::find(chosen.begin(), chosen.end(), app) != chosen.end();
        });
    });
}

}  // namespace ravo
