#pragma once
// The controller the input method framework makes per client session. It
// keeps nothing: every call goes to the one coordinator and menu of the
// process. Also how a platform key event becomes the session's KeyInput.

#include <memory>

#include "core/key_input.h"
#include "platform/input_method/input_method.h"

namespace ravo {

class InputCoordinator;
class InputMenu;
class CandidatePanel;
class ModeIndicatorPanel;

// The long-lived objects a controller forwards to; the composition root owns them.
struct FrontEnd {
    InputCoordinator& coordinator;
    InputMenu& menu;
    CandidatePanel& candidateWindow;
    ModeIndicatorPanel& indicator;
};

KeyModifiers keyModifiers(std::uint64_t flags);
KeyInput makeKeyInput(const platform::Event& event, bool isJISKeyboard);

class RavoInputController final : public platform::InputController,
                                  public std::enable_shared_from_this<RavoInputController> {
public:
    static constexpr const char* className = "RavoInputController";

    // The front end outlives every controller.
    explicit RavoInputController(FrontEnd& frontEnd) : frontEnd_(frontEnd) {}

    bool handleEvent(const platform::Event* event, const std::shared_ptr<platform::ClientText>& sender) override;
    void activateServer(const std::shared_ptr<platform::ClientText>& sender) override;
    void deactivateServer(const std::shared_ptr<platform::ClientText>& sender) override;
    void commitComposition(const std::shared_ptr<platform::ClientText>& sender) override;
    void inputControllerWillClose() override;
    void hidePalettes() override;
    std::shared_ptr<platform::Menu> menu() override;
    void performMenuAction(const platform::MenuSender& sender) override;

private:
    FrontEnd& frontEnd_;
};

}  // namespace ravo
