#pragma once
// Dialogs answered from a queue of button indices and a queue of panel
// choices; every alert and panel shown is kept.

#include <deque>

#include "settings/dialogs.h"

namespace ravo::testing {

class ScriptedDialogs final : public Dialogs {
public:
    std::vector<Alert> shown;
    std::deque<int> answers;  // an empty queue leaves the alert unanswered
    std::vector<FilePanel> panels;
    // What the next panels return; an empty queue, or none, cancels the panel.
    std::deque<std::optional<std::vector<std::filesystem::path>>> choices;

    void present(const Alert& alert, std::function<void(int)> completion) override {
        shown.push_back(alert);
        if (answers.empty()) return;
        int answer = answers.front();
        answers.pop_front();
        completion(answer);
    }
    void runPanel(const FilePanel& panel, std::function<void(std::vector<std::filesystem::path>)> completion) override {
        panels.push_back(panel);
        if (choices.empty()) return;
        auto choice = std::move(choices.front());
        choices.pop_front();
        if (choice) completion(std::move(*choice));
    }
    std::vector<std::pair<std::string, std::string>> texts;  // title and text of each text window
    void showText(const std::string& title, const std::string& text) override { texts.emplace_back(title, text); }
    // The message of the last alert, empty without one.
    std::string lastMessage() const { return shown.empty() ? std::string{} : shown.back().message; }
};

}  // namespace ravo::testing
