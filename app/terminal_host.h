#pragma once
// The terminal as a client application: a text buffer with caret and
// selection, its marked text drawn inline with the segment styles (underline
// for input, bold for converted, reverse for the focused segment), the
// candidate page and the mode indicator drawn as text below it. Bytes from the
// terminal become key events; keys a terminal cannot deliver have stand-ins.
// What the input method passes on, the host does itself, as an editor would.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_environment.h"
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
    // The stand-ins, as `--help` lists them.
    static std::string help();

    // The loop, the defaults and the folders outlive the host.
    TerminalHost(AppEnvironment::Services services);
    ~TerminalHost();

    // Bytes read from the terminal; false once the user asked to quit.
    bool feed(std::string_view bytes);
    // The whole screen, with the cursor left at the caret.
    std::string render(int columns) const;
    // The buffer's text as typed so far.
    std::string text() const { return buffer_->text(); }
    AppEnvironment& environment() { return *environment_; }
    bool menuOpen() const { return menu_.has_value(); }

private:
    struct Key {
        std::uint16_t code;
        std::string characters;
        std::uint64_t flags = 0;
    };
    void press(const Key& key);
    void shiftTap();
    void toggleCapsLock();
    void openMenu();
    void chooseFromMenu(char letter);
    // The editor's own handling of a key the input method passed on.
    void edit(const Key& key);

    std::unique_ptr<TextCandidatePanel> candidates_;
    std::unique_ptr<TextModeIndicator> indicator_;
    std::unique_ptr<AppEnvironment> environment_;
    std::shared_ptr<platform::InputController> controller_;
    std::shared_ptr<platform::TextBuffer> buffer_;
    const platform::EventState& events_;
    bool capsLock_ = false;
    std::string pending_;  // an escape sequence or UTF-8 character cut by a read
    std::optional<std::vector<platform::MenuItem>> menu_;
    std::string status_;
    std::shared_ptr<platform::Menu> mainMenu_, windowsMenu_;
};

}  // namespace ravo
