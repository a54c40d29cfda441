#pragma once
// Dialogs answered from a queue of button indices; every alert shown is kept.

#include <deque>

#include "settings/dialogs.h"

namespace ravo::testing {

class ScriptedDialogs final : public Dialogs {
public:
    std::vector<Alert> shown;
    std::deque<int> answers;  // an empty queue leaves the alert unanswered
    std::vector<FilePanel> panels;
    std::deque<std::vector<std::filesystem::path>> choices;  // an empty queue cancels the panel

    void present(const Alert& alert, std::function<void(int)> completion) override {
        shown.push_back(alert);
        if (answers.empty()) return;
        int answer = answers.front();
        answers.pop_front();
        completion(answer);
    }
    void choose(const FilePanel& panel, std::function<void(std::vector<std::filesystem::path>)> completion) override {
        panels.push_back(panel);
        if (choices.empty()) return;
        auto chosen = std::move(choices.front());
        choices.pop_front();
        completion(std::move(chosen));
    }
};

}  // namespace ravo::testing
