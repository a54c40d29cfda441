#include "app/terminal_host.h"

#include <unicode/uchar.h>

#include <sstream>

#include "core/key_input.h"
#include "frontend/localization.h"
#include "frontend/mode_indicator.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace F = platform::ModifierFlag;

constexpr const char* reset = "\x1b[0m";

int columnsOf(std::string_view text) {
    int width = 0;
    for (char32_t c : platform::text::scalars(text)) {
        const auto ea = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
        const auto category = u_charType(static_cast<UChar32>(c));
        if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || c == 0x200D) continue;
        width += (ea == U_EA_FULLWIDTH || ea == U_EA_WIDE) ? 2 : 1;
    }
    return width;
}

struct Sequence {
    std::string_view bytes;
    std::uint16_t code;  // 0 for a stand-in named by `standIn`
    char standIn = 0;
};

// Escape sequences of the common terminals; F1 to F5 and F11 are stand-ins.
constexpr Sequence sequences[] = {
    {"\x1b[A", VirtualKey::up},        {"\x1b[B", VirtualKey::down},       {"\x1b[C", VirtualKey::right},
    {"\x1b[D", VirtualKey::left},      {"\x1bOA", VirtualKey::up},         {"\x1bOB", VirtualKey::down},
    {"\x1bOC", VirtualKey::right},     {"\x1bOD", VirtualKey::left},       {"\x1b[H", VirtualKey::home},
    {"\x1b[F", VirtualKey::end},       {"\x1b[1~", VirtualKey::home},      {"\x1b[4~", VirtualKey::end},
    {"\x1b[5~", VirtualKey::pageUp},   {"\x1b[6~", VirtualKey::pageDown},  {"\x1b[3~", VirtualKey::forwardDelete},
    {"\x1b[17~", VirtualKey::f6},      {"\x1b[18~", VirtualKey::f7},       {"\x1b[19~", VirtualKey::f8},
    {"\x1b[20~", VirtualKey::f9},      {"\x1b[21~", VirtualKey::f10},      {"\x1bOP", 0, 's'},
    {"\x1bOQ", 0, 'c'},                {"\x1bOR", 0, 'e'},                 {"\x1bOS", 0, 'k'},
    {"\x1b[11~", 0, 's'},              {"\x1b[12~", 0, 'c'},               {"\x1b[13~", 0, 'e'},
    {"\x1b[14~", 0, 'k'},              {"\x1b[15~", 0, 'm'},               {"\x1b[23~", 0, 'p'},
};

}  // namespace

void TextModeIndicator::show(platform::Rect, const std::string& glyph, const std::string& name) {
    shown = {glyph, name};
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
           "Page Down, Forward Delete, F6 to F10, and Control with a letter.\n"
           "\n"
           "Stand-ins for keys a terminal cannot deliver:\n"
           "  F1    a lone tap of Shift (toggles English when that is the English toggle)\n"
           "  F2    Caps Lock, on or off (toggles English when that is the English toggle)\n"
           "  F3    Eisu (twice quickly: the last commit again as romaji)\n"
           "  F4    Kana (twice quickly: the last commit again as kana)\n"
           "  F5    the input menu: modes, Chinese characters, learning, settings;\n"
           "        choose an item by its letter, Escape closes it\n"
           "  F11   Control+. (full- or half-width punctuation in Chinese)\n"
           "  Control-C or Control-D   quit\n"
           "\n"
           "Options: --help (this text), --version.\n"
           "Data: the resources named by RAVO_RESOURCES; settings and learned words under\n"
           "the XDG folders (RAVO_HOME puts them all under one folder).\n";
}

TerminalHost::TerminalHost(AppEnvironment::Services services)
    : candidates_(std::make_unique<TextCandidatePanel>()),
      indicator_(std::make_unique<TextModeIndicator>(services.loop)),
      events_(services.events) {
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
    if (controller_) {
        controller_->deactivateServer(buffer_);
        controller_->inputControllerWillClose();
    }
}

bool TerminalHost::feed(std::string_view bytes) {
    std::string input = pending_ + std::string(bytes);
    pending_.clear();
    std::size_t i = 0;
    while (i < input.size()) {
        const std::string_view rest = std::string_view(input).substr(i);
        const unsigned char c = static_cast<unsigned char>(rest[0]);
        if (c == 0x03 || c == 0x04) return false;
        if (menu_) {
            if (c == 0x1b && rest.size() == 1) {
                menu_.reset();
                status_.clear();
            } else if (c >= 'a' && c <= 'z') {
                chooseFromMenu(static_cast<char>(c));
            }
            // Anything else (a stray sequence) is dropped with the rest of this read.
            if (c == 0x1b) break;
            ++i;
            continue;
        }
        if (c == 0x1b) {
            if (rest.size() == 1) {
                press({VirtualKey::escape, VirtualKey::characters(VirtualKey::escape)});
                ++i;
                continue;
            }
            bool matched = false;
            for (const auto& s : sequences) {
                if (!rest.starts_with(s.bytes)) continue;
                matched = true;
                i += s.bytes.size();
                switch (s.standIn) {
                    case 0: press({s.code, VirtualKey::characters(s.code)}); break;
                    case 's': shiftTap(); break;
                    case 'c': toggleCapsLock(); break;
                    case 'e': press({VirtualKey::eisu, ""}); break;
                    case 'k': press({VirtualKey::kana, ""}); break;
                    case 'm': openMenu(); break;
                    case 'p': press({VirtualKey::ofCharacter('.'), ".", F::control}); break;
                }
                break;
            }
            if (matched) continue;
            // An unknown or cut sequence: keep a short tail for the next read, drop a long one.
            if (rest.size() < 6 && (rest[1] == '[' || rest[1] == 'O')) {
                pending_ = std::string(rest);
                break;
            }
            press({VirtualKey::escape, VirtualKey::characters(VirtualKey::escape)});
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            press({VirtualKey::returnKey, VirtualKey::characters(VirtualKey::returnKey)});
        } else if (c == 0x7f || c == 0x08) {
            press({VirtualKey::deleteKey, VirtualKey::characters(VirtualKey::deleteKey)});
        } else if (c == '\t') {
            press({VirtualKey::tab, VirtualKey::characters(VirtualKey::tab)});
        } else if (c < 0x20) {
            const char letter = static_cast<char>('a' + c - 1);
            press({VirtualKey::ofCharacter(letter), std::string(1, static_cast<char>(c)), F::control});
        } else {
            // One whole UTF-8 character; a cut one waits for the next read.
            const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (rest.size() < length) {
                pending_ = std::string(rest);
                break;
            }
            const std::string character(rest.substr(0, length));
            Key key{c < 0x80 ? VirtualKey::ofCharacter(static_cast<char>(c)) : std::uint16_t{0xFFFF}, character};
            if (c >= 'A' && c <= 'Z') key.flags |= F::shift;
            if (c == ' ') key.code = VirtualKey::space;
            press(key);
            i += length;
            continue;
        }
        ++i;
    }
    return true;
}

void TerminalHost::press(const Key& key) {
    platform::Event e;
    e.type = platform::EventType::keyDown;
    e.keyCode = key.code;
    e.characters = key.characters;
    std::string ignoring = key.characters;
    if (key.flags & F::control && key.code != 0xFFFF && key.characters.size() == 1 &&
        static_cast<unsigned char>(key.characters[0]) < 0x20)
        ignoring = std::string(1, static_cast<char>('a' + key.characters[0] - 1));
    if (key.code == VirtualKey::ofCharacter('.') && key.flags & F::control) ignoring = ".";
    e.charactersIgnoringModifiers = ignoring;
    e.modifierFlags = key.flags | (capsLock_ ? F::capsLock : 0);
    e.timestamp = events_.uptime();
    if (!controller_->handleEvent(&e, buffer_)) edit(key);
}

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
    if (menu_->size() > 26) menu_->resize(26);
}

void TerminalHost::chooseFromMenu(char letter) {
    const auto index = static_cast<std::size_t>(letter - 'a');
    if (!menu_ || index >= menu_->size()) return;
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

void TerminalHost::edit(const Key& key) {
    const auto selection = buffer_->selectedRange();
    switch (key.code) {
        case VirtualKey::returnKey: buffer_->insertText("\n", platform::Range::none()); return;
        case VirtualKey::tab: buffer_->insertText("\t", platform::Range::none()); return;
        case VirtualKey::deleteKey:
            if (selection.length > 0) {
                buffer_->insertText("", selection);
            } else if (selection.location > 0) {
                const auto before = buffer_->attributedSubstring({0, selection.location}).value_or("");
                const auto last = platform::text::suffix(before, 1);
                const auto units = static_cast<std::int64_t>(platform::text::utf16Length(last));
                buffer_->insertText("", {selection.location - units, units});
            }
            return;
        case VirtualKey::left:
        case VirtualKey::right: {
            const auto text = buffer_->text();
            auto at = static_cast<std::size_t>(platform::text::characterIndex(text, static_cast<std::size_t>(selection.location)));
            const auto count = platform::text::characterCount(text);
            if (key.code == VirtualKey::left && at > 0) --at;
            if (key.code == VirtualKey::right && at < count) ++at;
            buffer_->moveCaret(static_cast<std::int64_t>(platform::text::utf16Offset(text, at)));
            environment_->session().caretMayHaveMoved();
            return;
        }
        case VirtualKey::home: buffer_->moveCaret(0); return;
        case VirtualKey::end: buffer_->moveCaret(buffer_->length()); return;
        case VirtualKey::escape: return;
        default: break;
    }
    if (key.flags & F::control) return;
    const auto& c = key.characters;
    if (!c.empty() && static_cast<unsigned char>(c[0]) >= 0x20 && c != "\x7f" &&
        platform::text::scalars(c).front() < 0xF700)
        buffer_->insertText(c, platform::Range::none());
}

std::string TerminalHost::render(int columns) const {
    std::ostringstream out;
    const auto& session = environment_->session();
    out << "\x1b[H\x1b[2J";
    out << "\x1b[7m ravo-term \x1b[0m F1 Shift tap  F2 Caps Lock  F3 Eisu  F4 Kana  F5 menu  F11 Ctrl+.  Ctrl-C quit\r\n";
    out << std::string(static_cast<std::size_t>(std::max(columns, 10)), '-') << "\r\n";
    // The buffer, its marked text styled by the runs the input method gave.
    const auto text = platform::text::toUTF16(buffer_->text());
    const auto marked = buffer_->markedRange();
    const auto& runs = buffer_->markedAttributes().runs;
    const auto caret = buffer_->selectedRange().location;
    int row = 2, column = 0, caretRow = 2, caretColumn = 0;
    std::int64_t i = 0;
    const auto n = static_cast<std::int64_t>(text.size());
    while (i <= n) {
        if (i == caret) {
            caretRow = row;
            caretColumn = column;
        }
        if (i == n) break;
        // The extent of one scalar.
        std::int64_t next = i + ((text[static_cast<std::size_t>(i)] >= 0xD800 && text[static_cast<std::size_t>(i)] < 0xDC00 && i + 1 < n) ? 2 : 1);
        const auto piece = platform::text::fromUTF16(std::u16string_view(text).substr(static_cast<std::size_t>(i), static_cast<std::size_t>(next - i)));
        if (piece == "\n") {
            out << "\r\n";
            ++row;
            column = 0;
            i = next;
            continue;
        }
        std::string style;
        if (marked.isFound() && i >= marked.location && i < marked.end()) {
            style = "\x1b[4m";
            for (const auto& run : runs) {
                if (i < marked.location + run.range.location || i >= marked.location + run.range.end()) continue;
                const auto u = run.attributes.find("underline");
                const bool focus = run.attributes.contains("focus");
                if (focus)
                    style = "\x1b[7m";
                else if (u != run.attributes.end() && u->second == "thick")
                    style = "\x1b[1m";
            }
        }
        out << style << (piece == "\t" ? "    " : piece) << (style.empty() ? "" : reset);
        column += piece == "\t" ? 4 : columnsOf(piece);
        i = next;
    }
    out << "\r\n";
    // The candidate page below the caret line.
    if (const auto& page = candidates_->shown) {
        std::string line = " ";
        const auto labels = page->labels();
        for (std::size_t k = 0; k < page->candidates.size(); ++k) {
            const auto& candidate = page->candidates[k];
            const bool highlighted = page->highlightedIndex && *page->highlightedIndex == static_cast<int>(k);
            line += (highlighted ? "\x1b[7m" : "") + labels[k] + "." + candidate.text +
                    (candidate.annotation ? " " + *candidate.annotation : "") + (highlighted ? reset : "") + " ";
        }
        if (page->hasPreviousPage) line += "< ";
        if (page->hasNextPage) line += "> ";
        out << line << "\r\n";
    } else {
        out << "\r\n";
    }
    // The indicator while it shows, else the mode in a quieter form.
    const std::string mode = displayName(session.mode()) + (session.typesKatakana() ? " (Katakana)" : "");
    if (indicator_->shown)
        out << "\x1b[7m " << indicator_->shown->first << " \x1b[0m " << indicator_->shown->second;
    else
        out << "[" << mode << "]";
    if (!status_.empty()) out << "  " << status_;
    out << "\r\n";
    if (menu_) {
        out << "Input menu (a letter chooses, Escape closes):\r\n";
        for (std::size_t k = 0; k < menu_->size(); ++k) {
            const auto& item = (*menu_)[k];
            out << "  " << static_cast<char>('a' + k) << "  " << (item.checked ? "* " : "  ") << item.title << "\r\n";
        }
    }
    out << "\x1b[" << (caretRow + 1) << ";" << (caretColumn + 1) << "H";
    return out.str();
}

}  // namespace ravo
