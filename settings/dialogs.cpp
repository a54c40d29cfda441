#include "settings/dialogs.h"

namespace ravo {

void showWarning(Dialogs& dialogs, const std::string& message, bool inWindow) {
    dialogs.present({Alert::Style::warning, message, {"OK"}, false, inWindow}, [](int) {});
}

void confirmDestructive(Dialogs& dialogs, const std::string& message, const std::string& button, bool inWindow,
                        std::function<void()> action) {
    dialogs.present({Alert::Style::warning, message, {button, "Cancel"}, true, inWindow},
                    [action = std::move(action)](int choice) {
                        if (choice == 0 && action) action();
                    });
}

}  // namespace ravo
