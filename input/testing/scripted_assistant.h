/*
 * Stores each call with its completion instead of replying, so a test picks the moment and the
 * order of the replies. For suggestions, one atomic flag is shared by the stored entry and the
 * returned handle, and answer reads it before replying.
 */
#pragma once
// A language assistant that answers when the test says so.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/language_assistant.h"

namespace ravo::testing {

// Answers when the test says so; a cancelled request is never answered.
class ScriptedAssistant final : public LanguageAssistant {
public:
    struct Pending {
        CompositionRequest request;
        std::function<void(CompositionSuggestions)> completion;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    std::vector<Pending> suggestions;
    std::vector<std::pair<std::string, std::function<void(std::vector<std::string>)>>> revisions;

    platform::Cancellable suggest(const CompositionRequest& request,
                                  std::function<void(CompositionSuggestions)> completion) override {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        suggestions.push_back({request, std::move(completion), flag});
        return platform::Cancellable(flag);
    }
    // Revisions carry no cancel flag and the handle is empty; a test calls the stored completion
    // itself.
    platform::Cancellable revise(const TextTask&, const std::string& text,
                                 std::function<void(std::vector<std::string>)> completion) override {
        revisions.emplace_back(text, std::move(completion));
        return {};
    }
    // An index that was not asked for throws std::out_of_range. Entries stay in the list, so
    // indices keep their meaning after an answer.
    void answer(std::size_t i, CompositionSuggestions s) {
        if (!*suggestions.at(i).cancelled) suggestions.at(i).completion(std::move(s));
    }
};

}  // namespace ravo::testing
