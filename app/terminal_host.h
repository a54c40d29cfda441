#pragma once
// The terminal as a client application: a text buffer with caret and
// selection, its marked text drawn inline with the segment styles (underline
// for input, bold for converted, reverse for the focused segment), the
// candidate page and the mode indicator drawn as text below it. Bytes from the
// terminal become key events through the key decoder; keys a terminal cannot
// deliver have stand-ins. What the input method passes on, the host does
// itself, as an editor would; pasted text goes into the buffer directly.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_environment.h"
#include "app/terminal_keys.h"
#include "platform/input_method/text_buffer.h"

namespace ravo {

// The candidate page as text: what the window would show.
class TextCandidatePanel final : public CandidatePanel {
public:
    std::optional<CandidatePresentation> shown;
    void show(const CandidatePresentation& presentation, const Preferences&, platform::Rect) override {
        shown = presentation;
    }
    void hide() override { shown.reset(); }
    void forgetAnchor() override {}
    std::optional<double> lastPointerEvent() const override { return std::nullopt; }
};

// The indicator as text: its glyph and name, until it fades.
class TextModeIndicator final : public ModeIndicatorPanel {
public:
    static constexpr platform::Duration shownFor = std::chrono::milliseconds(1100);
    explicit TextModeIndicator(platform::MainLoop& loop) : loop_(loop) {}
    std::optional<std::pair<std::string, std::string>> shown;
    std::function<void()> onChange;
    void show(platform::Rect, const std::string& glyph, const std::string& name) override;
    void hide() override;
    void setTextSize(double) override {}

private:
    platform::MainLoop& loop_;
    platform::Cancellable fade_;
};

class TerminalHost {
public:
    static constexpr const char* clientIdentifier = "com.vessmark.ravo-term";
    static constexpr platform::Duration escapeTimeout =
        std::chrono::milliseconds(TerminalKeyDecoder::escapeTimeoutMilliseconds);
    // The stand-ins, as `--help` lists them.
    static std::string help();

    // The loop, the defaults and the folders outlive the host.
    TerminalHost(AppEnvironment::Services services);
    ~TerminalHost();

    // Bytes read from the terminal; false once the user asked to quit
    // (Control-C or Control-D, whatever came before them).
    bool feed(std::string_view bytes);
    // Whether the user asked to quit.
    bool finished() const { return finished_; }
    // Called when something changed without new bytes: an Escape told from a
    // sequence once the escape timeout passed on the loop's clock.
    std::function<void()> onChange;
    // A screen of `columns` by `rows`: the buffer's rows around the caret,
    // the candidate page and the mode below; the cursor is left at the caret.
    std::string render(int columns, int rows) const;
    // The buffer's text as typed so far.
    std::string text() const { return buffer_->text(); }
    std::string markedText() const { return buffer_->markedText(); }

    // The text in rows of `columns` cells (a line break or a full row ends
    // one) and where the caret, a UTF-16 offset, falls.
    struct Layout {
        struct Row {
            std::size_t begin = 0, end = 0;  // bytes of the text, the line break included
            std::int64_t unit = 0;           // the UTF-16 offset of its start
        };
        std::vector<Row> rows;
        std::size_t caretRow = 0;
        int caretColumn = 0;
    };
    static Layout layOut(std::string_view text, int columns, std::int64_t caret);
    // Pieces of a line (candidates, words with their spaces) in rows of
    // `columns` cells: a piece that does not fit the rest of a row starts the
    // next one, spaces past a row's end are dropped, and only a piece wider
    // than a row is broken. A style in effect ends with its row and starts the next.
    static std::vector<std::string> wrap(const std::vector<std::string>& pieces, int columns);
    AppEnvironment& environment() { return *environment_; }
    bool menuOpen() const { return menu_.has_value(); }

private:
    using Key = TerminalKey;
    // False when the input asks to quit.
    bool take(const TerminalInput& input);
    void expireEscape();
    // `edits`: what the input method passes on is the editor's to do.
    void press(const Key& key, bool edits = true);
    void paste(const std::string& text);
    void shiftTap();
    void toggleCapsLock();
    void openMenu();
    void chooseFromMenu(char letter);
    // The editor's own handling of a key the input method passed on.
    void edit(const Key& key);
    // UTF-16 units of the character before or after the offset `at`.
    std::int64_t characterUnits(std::int64_t at, bool before) const;

    std::unique_ptr<TextCandidatePanel> candidates_;
    std::unique_ptr<TextModeIndicator> indicator_;
    std::unique_ptr<AppEnvironment> environment_;
    std::shared_ptr<platform::InputController> controller_;
    std::shared_ptr<platform::TextBuffer> buffer_;
    const platform::EventState& events_;
    platform::MainLoop& loop_;
    TerminalKeyDecoder decoder_;
    platform::Cancellable escapeWait_;
    bool finished_ = false;
    bool capsLock_ = false;
    mutable std::size_t top_ = 0;  // the first buffer row shown
    std::optional<std::vector<platform::MenuItem>> menu_;
    std::string status_;
    std::shared_ptr<platform::Menu> mainMenu_, windowsMenu_;
};

}  // namespace ravo
