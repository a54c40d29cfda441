/*
 * Forwards the framework's calls to the shared front end and turns platform key events into
 * KeyInput. Events and activation carry both the client and the controller itself to the
 * coordinator, while menu choices are first unwrapped to an item and then performed by the menu.
 */
#include "frontend/ravo_input_controller.h"

#include "frontend/front_end_panels.h"
#include "frontend/input_coordinator.h"
#include "frontend/input_menu.h"

namespace ravo {

// Maps seven flags one by one; other bits are dropped.
KeyModifiers keyModifiers(std::uint64_t flags) {
    namespace F = platform::ModifierFlag;
    KeyModifiers m;
    if (flags & F::shift) m.insert(KeyModifiers::shift);
    if (flags & F::control) m.insert(KeyModifiers::control);
    if (flags & F::option) m.insert(KeyModifiers::option);
    if (flags & F::command) m.insert(KeyModifiers::command);
    if (flags & F::capsLock) m.insert(KeyModifiers::capsLock);
    if (flags & F::numericPad) m.insert(KeyModifiers::numericPad);
    if (flags & F::function) m.insert(KeyModifiers::function);
    return m;
}

KeyInput makeKeyInput(const platform::Event& event, bool isJISKeyboard) {
    KeyInput key;
    key.keyCode = event.keyCode;
    key.characters = event.characters.value_or("");
    // Falls back to key.characters, so that field must be set first.
    key.charactersIgnoringModifiers = event.charactersIgnoringModifiers.value_or(key.characters);
    key.modifiers = keyModifiers(event.modifierFlags);
    key.isJISKeyboard = isJISKeyboard;
    return key;
}

bool RavoInputController::handleEvent(const platform::Event* event,
                                      const std::shared_ptr<platform::ClientText>& sender) {
    if (!event || !sender) return false;
    // shared_from_this() requires that a shared_ptr already owns this controller.
    return frontEnd_.coordinator.handle(*event, sender, shared_from_this());
}

void RavoInputController::activateServer(const std::shared_ptr<platform::ClientText>& sender) {
    if (sender) frontEnd_.coordinator.activate(sender, shared_from_this());
}

// Unlike activateServer, this passes a null sender on, as a null pointer.
void RavoInputController::deactivateServer(const std::shared_ptr<platform::ClientText>& sender) {
    frontEnd_.coordinator.deactivate(sender.get());
}

void RavoInputController::commitComposition(const std::shared_ptr<platform::ClientText>& sender) {
    // A commit request counts only when it comes from the coordinator's current client; another
    // client's request must not end the composition in progress.
    const auto& client = frontEnd_.coordinator.client();
    if (client && client->wraps(sender.get())) frontEnd_.coordinator.session().commitComposition();
}

void RavoInputController::inputControllerWillClose() { frontEnd_.coordinator.controllerWillClose(this); }

void RavoInputController::hidePalettes() {
    frontEnd_.candidateWindow.hide();
    frontEnd_.indicator.hide();
    platform::InputController::hidePalettes();
}

std::shared_ptr<platform::Menu> RavoInputController::menu() {
    return std::make_shared<platform::Menu>(frontEnd_.menu.build());
}

void RavoInputController::performMenuAction(const platform::MenuSender& sender) {
    const platform::MenuItem* item = nullptr;
    // The item arrives either directly or in a dictionary under commandMenuItemName. A missing
    // entry or a value of another type leaves `item` null, and nothing is performed.
    if (const auto* dictionary = std::get_if<platform::MenuSenderDictionary>(&sender)) {
        const auto it = dictionary->find(platform::commandMenuItemName);
        if (it != dictionary->end()) item = std::get_if<platform::MenuItem>(&it->second);
    } else if (const auto* direct = std::get_if<platform::MenuItem>(&sender)) {
        item = direct;
    }
    if (item) frontEnd_.menu.perform(*item);
}

}  // namespace ravo
