#include "app/terminal_host.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <sstream>

#include "core/key_input.h"
#include "frontend/localization.h"
#include "frontend/mode_indicator.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace F = platform::ModifierFlag;

// wrap() compares style codes with this exact spelling to know that no style is in effect, so
// drawn strings must end their styles with it.
constexpr const char* reset = "\x1b[0m";


bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// The scalar at byte `at` of well-formed UTF-8 and its length in bytes.
std::pair<char32_t, std::size_t> nextScalar(std::string_view text, std::size_t at) {
    // The cast matters: where char is signed, a lead byte above 0x7F is negative and would pass
    // for ASCII. 0xE3, for example, gives a length of 3.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 1) return {lead, 1};
    const auto scalars = platform::text::scalars(text.substr(at, length));
    return {scalars.empty() ? U'\uFFFD' : scalars.front(), std::min(length, text.size() - at)};
}

// Cells a scalar takes: none for combining marks, two for wide characters.
int cellsOf(char32_t c) {
    if (c == '\t') return 4;
    if (c < 0x7f) return 1;
    if (isControl(c)) return 1;
    const auto category = u_charType(static_cast<UChar32>(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || c == 0x200D) return 0;
    const auto ea = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return (ea == U_EA_FULLWIDTH || ea == U_EA_WIDE) ? 2 : 1;
}

// The length of the style sequence (ESC [ digits m) at `at`, or 0.
std::size_t styleAt(std::string_view line, std::size_t at) {
    if (!line.substr(at).starts_with("\x1b[")) return 0;
    const auto end = line.find_first_not_of("0123456789;", at + 2);
    return end != std::string_view::npos && line[end] == 'm' ? end + 1 - at : 0;
}

// Cells the text takes on screen, its styles taking none.
int widthOf(std::string_view text) {
    int width = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (const auto style = styleAt(text, at)) {
            at += style;
            continue;
        }
        const auto [scalar, length] = nextScalar(text, at);
        width += cellsOf(scalar);
        at += length;
    }
    return width;
}

// A line in pieces that wrap as words do: each ends after the spaces that follow it.
std::vector<std::string> words(std::string_view line) {
    // For "ab  cd" the pieces are "ab  " and "cd". Spaces that open the line form a piece of their
    // own, so an indent survives.
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (from < line.size()) {
        auto end = line.find(' ', from);
        end = end == std::string_view::npos ? line.size() : line.find_first_not_of(' ', end);
        if (end == std::string_view::npos) end = line.size();
        pieces.emplace_back(line.substr(from, end - from));
        from = end;
    }
    return pieces;
}

}  // namespace

// Lays pieces into rows greedily: a piece that does not fit what is left of the row moves whole to
// the next one. The result has at least one row, even for no pieces.
std::vector<std::string> TerminalHost::wrap(const std::vector<std::string>& pieces, int columns) {
    columns = std::max(columns, 1);
    std::vector<std::string> rows(1);
    int width = 0;
    std::string style;  // the style in effect, carried over to the next row
    auto breakRow = [&] {
        // The style is closed at the row's end and opened again on the next, so it does not run
        // into whatever is drawn between them.
        if (!style.empty()) rows.back() += reset;
        rows.emplace_back(style);
        width = 0;
    };
    for (const auto& piece : pieces) {
        // Spaces at its end may go past the row's end, where they are dropped.
        const auto kept = piece.find_last_not_of(' ');
        // With 10 columns and 6 taken, "abcd  " needs 4 and fits exactly; its two spaces are then
        // dropped at the edge.
        const int needed = kept == std::string::npos ? 0 : widthOf(std::string_view(piece).substr(0, kept + 1));
        if (width > 0 && width + needed > columns) breakRow();
        for (std::size_t at = 0; at < piece.size();) {
            if (const auto length = styleAt(piece, at)) {
                const auto code = piece.substr(at, length);
                // Just the latest code is remembered, so a style that combines attributes has to
                // be one sequence to carry over whole.
                style = code == reset ? std::string() : code;
                rows.back() += code;
                at += length;
                continue;
            }
            const auto [scalar, length] = nextScalar(piece, at);
            const int cells = cellsOf(scalar);
            const bool space = scalar == ' ' && (kept == std::string::npos || at > kept);
            if (width + cells > columns) {
                if (space) {
                    at += length;
                    continue;
                }
                breakRow();  // only a piece wider than a whole row is broken
            }
            if (isControl(scalar))
                rows.back() += "\xEF\xBF\xBD";  // never a control character to the terminal
            else
                rows.back().append(piece, at, length);
            width += cells;
            at += length;
        }
    }
    if (!style.empty()) rows.back() += reset;
    return rows;
}

// Cuts the text into rows of byte ranges, each with the UTF-16 unit it starts at, and finds the
// caret's cell on the way. The caret is given in UTF-16 units; one that falls inside a surrogate
// pair lands on the next scalar.
TerminalHost::Layout TerminalHost::layOut(std::string_view text, int columns, std::int64_t caret) {
    Layout layout;
    layout.rows.push_back({0, 0, 0});
    int column = 0;
    std::int64_t unit = 0;
    bool caretPlaced = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto [scalar, length] = nextScalar(text, at);
        const int cells = scalar == '\n' ? 0 : cellsOf(scalar);
        // The newline takes no cells, so it stays on a full row instead of opening an empty one. A
        // scalar wider than the screen is still put on an empty row, as column > 0 fails there.
        if (column + cells > columns && column > 0) {
            layout.rows.back().end = at;
            layout.rows.push_back({at, at, unit});
            column = 0;
        }
        // Tested after the wrap, so the caret shows where the character after it is drawn: with 3
        // columns, caret 3 in "abcd" gives row 1, column 0.
        if (!caretPlaced && unit >= caret) {
            layout.caretRow = layout.rows.size() - 1;
            layout.caretColumn = column;
            caretPlaced = true;
        }
        at += length;
        unit += scalar >= 0x10000 ? 2 : 1;
        column += cells;
        if (scalar == '\n') {
            // The row keeps its newline inside its range, so a reader of the row has to stop
            // there. Text ending in a newline gets an empty last row for the caret.
            layout.rows.back().end = at;
            layout.rows.push_back({at, at, unit});
            column = 0;
        }
    }
    layout.rows.back().end = text.size();
    // A caret at or past the end goes after the last character; on a full row that is one column
    // beyond the screen, and render() pulls it back.
    if (!caretPlaced) {
        layout.caretRow = layout.rows.size() - 1;
        layout.caretColumn = column;
    }
    return layout;
}

void TextModeIndicator::show(platform::Rect, const std::string& glyph, const std::string& name) {
    shown = {glyph, name};
    // Without this, the timer of an earlier show would hide the new glyph too soon.
    fade_.cancel();
    fade_ = loop_.postAfter(shownFor, [this] { hide(); });
    if (onChange) onChange();
}

void TextModeIndicator::hide() {
    fade_.cancel();
    if (!shown) return;
    shown.reset();
    if (onChange) onChange();
}

std::string TerminalHost::help() {
    return "ravo-term: type into a text buffer through the Ravo input method.\n"
           "\n"
           "Keys that reach the input method as themselves: letters, digits and punctuation,\n"
           "Space, Return, Tab, Backspace (Delete), Escape, the arrows, Home, End, Page Up,\n"
           "Page Down, Forward Delete, F6 to F10, with Shift, Control and Alt as the\n"
           "terminal sends them (Shift+Left and Shift+Right resize the converted clause),\n"
           "and Control with a letter. Sequences that name no key are ignored. Pasted text\n"
           "goes into the buffer as it stands, after what is being composed is committed.\n"
           "\n"
           "Stand-ins for keys a terminal cannot deliver:\n"
           "  F1    a lone tap of Shift (toggles English when that is the English toggle)\n"
           "  F2    Caps Lock, on or off (toggles English when that is the English toggle)\n"
           "  F3    Eisu (twice quickly: the last commit again as romaji)\n"
           "  F4    Kana (twice quickly: the last commit again as kana)\n"
           "  F5    the input menu: modes, Chinese characters, learning, settings;\n"
           "        choose an item by its letter, Escape closes it\n"
           "  F11   Control+. (full- or half-width punctuation in Chinese)\n"
           "  F12   Control+Backspace, which terminals send as a plain Backspace: right after\n"
           "        a commit, takes it back (unlearned) and brings its reading back to convert\n"
           "  With Shift, Control or Alt, F1 to F5, F11 and F12 are themselves.\n"
           "  Control-C or Control-D   quit, whatever came before them\n"
           "\n"
           "Options: --help (this text), --version.\n"
           "Data: the resources named by RAVO_RESOURCES; settings and learned words under\n"
           "the XDG folders (RAVO_HOME puts them all under one folder).\n";
}

TerminalHost::TerminalHost(AppEnvironment::Services services)
    : candidates_(std::make_unique<TextCandidatePanel>()),
      indicator_(std::make_unique<TextModeIndicator>(services.loop)),
      events_(services.events),
      loop_(services.loop) {
    // These pointers go in before the services are moved into the environment. The panel and the
    // indicator belong to this host, and render() reads what they show.
    services.candidateWindow = candidates_.get();
    services.indicator = indicator_.get();
    environment_ = std::make_unique<AppEnvironment>(std::move(services));
    AppDelegate::finishLaunching(*environment_, {}, mainMenu_, windowsMenu_);
    buffer_ = std::make_shared<platform::TextBuffer>();
    buffer_->bundle = clientIdentifier;
    controller_ = environment_->makeController();
    controller_->activateServer(buffer_);
}

TerminalHost::~TerminalHost() {
    // The timer's callback holds this, so it is cancelled before anything is torn down.
    escapeWait_.cancel();
    if (controller_) {
        controller_->deactivateServer(buffer_);
        controller_->inputControllerWillClose();
    }
}

bool TerminalHost::feed(std::string_view bytes) {
    // A quit key taken in expireEscape() has no return value to report it; the caller of feed()
    // learns of it here.
    if (finished_) return false;
    std::vector<TerminalInput> inputs;
    decoder_.feed(bytes, inputs);
    for (const auto& input : inputs) {
        if (!take(input)) {
            finished_ = true;
            escapeWait_.cancel();
            return false;
        }
    }
    // Bytes that may begin a sequence wait a moment for the rest.
    escapeWait_.cancel();
    // Each call starts the wait afresh, so a sequence arriving byte by byte is not cut short as
    // long as each gap is under escapeTimeout.
    if (decoder_.waiting()) escapeWait_ = loop_.postAfter(escapeTimeout, [this] { expireEscape(); });
    return true;
}

void TerminalHost::expireEscape() {
    std::vector<TerminalInput> inputs;
    decoder_.expire(inputs);
    for (const auto& input : inputs) {
        if (!take(input)) {
            finished_ = true;
            break;
        }
    }
    if (onChange) onChange();
}

bool TerminalHost::take(const TerminalInput& input) {
    if (input.kind == TerminalInput::Kind::paste) {
        if (!menu_) paste(input.text);
        return true;
    }
    const auto& key = input.key;
    // Control-C and Control-D quit from every state, Alt or Shift held or not.
    if ((key.flags & F::control) &&
        (key.code == VirtualKey::ofCharacter('c') || key.code == VirtualKey::ofCharacter('d')))
        return false;
    if (menu_) {
        if (key.flags == 0 && key.code == VirtualKey::escape) {
            menu_.reset();
            status_.clear();
        } else if (const auto& c = key.characters; key.flags == 0 && c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') {
            // A letter past the last item leaves the menu open.
            chooseFromMenu(key.characters[0]);
        }
        return true;  // anything else is not for the menu
    }
    // The stand-ins are the bare function keys; with a modifier they are themselves.
    if (key.flags == 0) {
        switch (key.code) {
            case VirtualKey::f1: shiftTap(); return true;
            case VirtualKey::f2: toggleCapsLock(); return true;
            case VirtualKey::f3: press({VirtualKey::eisu, "", "", 0}); return true;
            case VirtualKey::f4: press({VirtualKey::kana, "", "", 0}); return true;
            case VirtualKey::f5: openMenu(); return true;
            case VirtualKey::f11: press({VirtualKey::ofCharacter('.'), ".", ".", F::control}); return true;
            case VirtualKey::f12: {
                // Terminals send Control+Backspace as a plain Backspace. With
                // nothing to take back the stand-in deletes nothing either.
                const auto backspace = VirtualKey::characters(VirtualKey::deleteKey);
                // False keeps edit() out when the controller declines, else the buffer would lose
                // a character.
                press({VirtualKey::deleteKey, backspace, backspace, F::control}, false);
                return true;
            }
            default: break;
        }
    }
    press(key);
    return true;
}

void TerminalHost::paste(const std::string& text) {
    // As in an editor, pasted text goes into the document, not through the
    // input method; what is being composed is committed first.
    if (buffer_->markedRange().isFound()) controller_->commitComposition(buffer_);
    buffer_->insertText(text, platform::Range::none());
    environment_->session().caretMayHaveMoved();
}

// Offers the key to the controller first; edit() sees it only when handleEvent() returns false and
// edits is true. The Caps Lock flag is added from capsLock_, the state toggleCapsLock() keeps.
void TerminalHost::press(const Key& key, bool edits) {
    platform::Event e;
    e.type = platform::EventType::keyDown;
    e.keyCode = key.code;
    e.characters = key.characters;
    e.charactersIgnoringModifiers = key.charactersIgnoringModifiers;
    e.modifierFlags = key.flags | (capsLock_ ? F::capsLock : 0);
    e.timestamp = events_.uptime();
    if (!controller_->handleEvent(&e, buffer_) && edits) edit(key);
}

// Sends Shift down and Shift up with no key between. The two events go out at once; only the time
// stamps, 0.05 apart, make it a short tap.
void TerminalHost::shiftTap() {
    platform::Event e;
    e.type = platform::EventType::flagsChanged;
    e.keyCode = VirtualKey::shift;
    e.modifierFlags = F::shift | (capsLock_ ? F::capsLock : 0);
    e.timestamp = events_.uptime();
    controller_->handleEvent(&e, buffer_);
    e.modifierFlags = capsLock_ ? F::capsLock : 0;
    e.timestamp += 0.05;
    controller_->handleEvent(&e, buffer_);
}

void TerminalHost::toggleCapsLock() {
    capsLock_ = !capsLock_;
    platform::Event e;
    e.type = platform::EventType::flagsChanged;
    e.keyCode = VirtualKey::capsLock;
    e.modifierFlags = capsLock_ ? F::capsLock : 0;
    e.timestamp = events_.uptime();
    controller_->handleEvent(&e, buffer_);
    status_ = capsLock_ ? "Caps Lock on" : "Caps Lock off";
}

// Flattens the controller's menu into one list, since a letter picks by position: submenu items
// take their parent's place, titled "Parent: Item".
void TerminalHost::openMenu() {
    const auto menu = controller_->menu();
    menu_.emplace();
    for (const auto& item : menu->items) {
        if (item.isSeparator) continue;
        if (item.submenu) {
            for (auto sub : item.submenu->items) {
                if (sub.isSeparator) continue;
                sub.title = item.title + ": " + sub.title;
                menu_->push_back(std::move(sub));
            }
        } else {
            menu_->push_back(item);
        }
    }
    // Letters a to z name the items, so a 27th could not be chosen.
    if (menu_->size() > 26) menu_->resize(26);
}

void TerminalHost::chooseFromMenu(char letter) {
    const auto index = static_cast<std::size_t>(letter - 'a');
    if (!menu_ || index >= menu_->size()) return;
    // A copy, because the reset on the next line destroys the list it comes from.
    const auto item = (*menu_)[index];
    menu_.reset();
    status_.clear();
    controller_->performMenuAction(item);
    if (const auto* settings = environment_->settings(); settings && settings->isVisible()) {
        status_ = std::string("The settings window (") + std::string(SettingsWindowController::title(settings->pane())) +
                  ") is not drawn in a terminal; its settings file is in the configuration folder.";
        environment_->settings()->close();
    }
}

// Gives the length in UTF-16 units of the character beside the caret: 2 for a single scalar
// outside the Basic Multilingual Plane, 0 when there is no text on that side, so that edit() then
// moves by nothing.
std::int64_t TerminalHost::characterUnits(std::int64_t at, bool before) const {
    // A character is read from a short stretch beside the caret, whatever the buffer's length.
    constexpr std::int64_t reach = 64;
    if (before) {
        const auto from = std::max<std::int64_t>(0, at - reach);
        const auto stretch = buffer_->attributedSubstring({from, at - from}).value_or("");
        return static_cast<std::int64_t>(platform::text::utf16Length(platform::text::suffix(stretch, 1)));
    }
    const auto stretch = buffer_->attributedSubstring({at, reach}).value_or("");
    return static_cast<std::int64_t>(platform::text::utf16Length(platform::text::prefix(stretch, 1)));
}

void TerminalHost::edit(const Key& key) {
    const auto selection = buffer_->selectedRange();
    switch (key.code) {
        case VirtualKey::returnKey: buffer_->insertText("\n", platform::Range::none()); return;
        case VirtualKey::tab: buffer_->insertText("\t", platform::Range::none()); return;
        case VirtualKey::deleteKey:
            if (selection.length > 0) {
                buffer_->insertText("", selection);
            } else if (selection.location > 0) {
                const auto units = characterUnits(selection.location, true);
                // Replaces the character before the caret with nothing: caret 5 after a two-unit
                // character gives {3, 2}.
                buffer_->insertText("", {selection.location - units, units});
            }
            return;
        case VirtualKey::left:
        case VirtualKey::right: {
            const bool left = key.code == VirtualKey::left;
            buffer_->moveCaret(selection.location + (left ? -1 : 1) * characterUnits(selection.location, left));
            environment_->session().caretMayHaveMoved();
            return;
        }
        case VirtualKey::home: buffer_->moveCaret(0); return;
        case VirtualKey::end: buffer_->moveCaret(buffer_->length()); return;
        case VirtualKey::escape: return;
        default: break;
    }
    // Shortcuts the editor has none for type nothing.
    if (key.flags & (F::control | F::option | F::command)) return;
    const auto& c = key.characters;
    // The first byte is compared unsigned, as a UTF-8 lead byte can be negative as a char and
    // would then be taken for a control. Empty text is ruled out before its first byte and scalar
    // are read.
    if (!c.empty() && static_cast<unsigned char>(c[0]) >= 0x20 && c != "\x7f" &&
        platform::text::scalars(c).front() < 0xF700)
        buffer_->insertText(c, platform::Range::none());
}

// Builds the whole screen top down: header, rule, buffer rows, footer. Header and footer are
// measured first and the buffer takes the rows they leave, so the total is exactly rows. The
// scroll position top_ is kept from one call to the next.
std::string TerminalHost::render(int columns, int rows) const {
    columns = std::max(columns, 10);
    rows = std::max(rows, 6);
    const auto& session = environment_->session();
    // Every line wraps at the screen's width, a word or a candidate kept whole.
    std::vector<std::string> footer;
    auto add = [&](const std::vector<std::string>& pieces) {
        for (auto& row : wrap(pieces, columns)) footer.push_back(std::move(row));
    };
    // The candidate page below the buffer.
    if (const auto& page = candidates_->shown) {
        std::vector<std::string> pieces{" "};
        const auto labels = page->labels();
        for (std::size_t k = 0; k < page->candidates.size(); ++k) {
            const auto& candidate = page->candidates[k];
            const bool highlighted = page->highlightedIndex && *page->highlightedIndex == static_cast<int>(k);
            // The style is closed before the trailing space, so the highlight covers the candidate
            // alone, and wrap() can drop the space at the edge.
            pieces.push_back((highlighted ? "\x1b[7m" : "") + labels[k] + "." + candidate.text +
                             (candidate.annotation ? " " + *candidate.annotation : "") + (highlighted ? reset : "") +
                             " ");
        }
        if (page->hasPreviousPage) pieces.emplace_back("< ");
        if (page->hasNextPage) pieces.emplace_back("> ");
        add(pieces);
    } else {
        footer.emplace_back();
    }
    // The indicator while it shows, else the mode in a quieter form (Katakana is Japanese's own).
    std::string modeLine;
    if (indicator_->shown)
        modeLine = "\x1b[7m " + indicator_->shown->first + " \x1b[0m " + indicator_->shown->second;
    else
        modeLine = "[" + displayName(session.mode()) +
                   (session.mode() == InputMode::japanese && session.typesKatakana() ? " (Katakana)" : "") + "]";
    if (!status_.empty()) modeLine += "  " + status_;
    add(words(modeLine));
    if (menu_) {
        add(words("Input menu (a letter chooses, Escape closes; F12 takes the last commit back):"));
        for (std::size_t k = 0; k < menu_->size(); ++k) {
            const auto& item = (*menu_)[k];
            add(words(std::string("  ") + static_cast<char>('a' + k) + "  " + (item.checked ? "* " : "  ") +
                      item.title));
        }
    }
    auto header = wrap(words("\x1b[7m ravo-term \x1b[0m F1 Shift tap  F2 Caps Lock  F3 Eisu  F4 Kana  "
                                   "F5 menu  F11 Ctrl+.  F12 undo  Ctrl-C quit"),
                             columns);
    // At least one row of the buffer stays on the screen.
    header.resize(std::min(header.size(), static_cast<std::size_t>(rows - 3)));
    const auto above = static_cast<int>(header.size()) + 1;
    // Cuts from the bottom, so a long menu loses its last items first. With 24 rows and a header
    // of 2, above is 3 and the footer may take 20.
    footer.resize(std::min(footer.size(), static_cast<std::size_t>(std::max(0, rows - above - 1))));

    // The buffer in rows of the screen's width, scrolled to keep the caret in view.
    const auto text = buffer_->text();
    const auto layout = layOut(text, columns, buffer_->selectedRange().location);
    const auto textRows = static_cast<std::size_t>(std::max(1, rows - above - static_cast<int>(footer.size())));
    const std::size_t caretRow = layout.caretRow;
    // Scrolls by as little as shows the caret: with 5 text rows and top_ 0, caret row 7 gives top_
    // 3, showing rows 3 to 7.
    if (caretRow < top_) top_ = caretRow;
    if (caretRow >= top_ + textRows) top_ = caretRow - textRows + 1;
    top_ = std::min(top_, layout.rows.size() - 1);

    std::ostringstream out;
    // Each line is cleared before it is drawn: clearing after a full line would take its last cell.
    out << "\x1b[H";
    // The line break comes before each row but the first and never after the last, since one on
    // the bottom row would scroll the screen.
    for (std::size_t r = 0; r < header.size(); ++r) out << (r > 0 ? "\r\n" : "") << "\x1b[K" << header[r];
    out << "\r\n\x1b[K" << std::string(static_cast<std::size_t>(columns), '-');
    const auto marked = buffer_->markedRange();
    const auto& runs = buffer_->markedAttributes().runs;
    for (std::size_t r = top_; r < top_ + textRows; ++r) {
        out << "\r\n\x1b[K";
        if (r >= layout.rows.size()) continue;
        const auto& row = layout.rows[r];
        // Counts UTF-16 units beside the byte position, because the marked range and its runs are
        // given in units.
        std::int64_t unit = row.unit;
        for (std::size_t at = row.begin; at < row.end;) {
            const auto [scalar, length] = nextScalar(text, at);
            const auto piece = std::string_view(text).substr(at, length);
            at += length;
            const auto here = unit;
            unit += scalar >= 0x10000 ? 2 : 1;
            // The range may hold the newline; sent on, it would upset the count of rows.
            if (scalar == '\n') break;
            std::string style;
            if (marked.isFound() && here >= marked.location && here < marked.end()) {
                style = "\x1b[4m";
                // Runs are placed relative to the start of the marked text. Where runs overlap,
                // the last one with a style wins; with none, the plain underline stays.
                for (const auto& run : runs) {
                    if (here < marked.location + run.range.location || here >= marked.location + run.range.end())
                        continue;
                    const auto u = run.attributes.find("underline");
                    if (run.attributes.contains("focus"))
                        style = "\x1b[7m";
                    else if (u != run.attributes.end() && u->second == "thick")
                        style = "\x1b[1m";
                }
            }
            out << style;
            if (scalar == '\t')
                out << "    ";
            else if (isControl(scalar))
                out << "\xEF\xBF\xBD";  // never a control character to the terminal
            else
                out << piece;
            if (!style.empty()) out << reset;
        }
    }
    for (const auto& line : footer) out << "\r\n\x1b[K" << line;
    out << "\x1b[J";
    // Terminal rows and columns count from 1. With above 3 and the caret on the first row shown,
    // the cursor goes to row 4; a caret past a full row stays in the last column.
    out << "\x1b[" << (caretRow - top_ + static_cast<std::size_t>(above) + 1) << ";" << (std::min(layout.caretColumn, columns - 1) + 1) << "H";
    return out.str();
}

}  // namespace ravo
