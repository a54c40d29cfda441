#pragma once
// Dialogs answered from a queue of button indices; every alert shown is kept.

#include <deque>

#include "settings/dialogs.h"

namespace ravo::testing {

class ScriptedDialogs final : public Dialogs {
public:
    std::vector<Alert> shown;
    std::deque<int> answers;  // an empty queue leaves the alert unanswered

    void present(const Alert& alert, std::function<void(int)> completion) override {
        shown.push_back(alert);
        if (answers.empty()) return;
        int answer = answers.front();
        answers.pop_front();
        completion(answer);
    }
};

}  // namespace ravo::testing
