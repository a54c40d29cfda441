#pragma once
// The language assistant over the platform's language models: the private
// cloud model converts and translates in one structured request, the on-device
// model only translates, one language at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language_assistant.h"
#include "core/preferences_store.h"
#include "platform/language_model/language_model.h"
#include "platform/main_loop.h"

namespace ravo {

class AppleLanguageAssistant final : public LanguageAssistant {
public:
    using ModelList = std::vector<std::shared_ptr<platform::LanguageModel>>;

    static constexpr std::string_view privateCloudEntitlement = "com.apple.developer.private-cloud-compute";
    static constexpr std::string_view suggestionInstructions =
        "You help an input method. Answer only with the fields asked for, with no explanations or quotation marks.";
    static constexpr std::string_view rewriteInstructions =
        "You edit text for the user. Answer only with the resulting text, with no explanations or quotation marks.";

    // The structured answer to a composition request.
    struct Suggestion {
        std::string conversion;
        std::string japanese;
        std::string chinese;
        std::string english;

        static const platform::GenerationSchema& generationSchema();
        // Throws LanguageModelError when a property is missing or not a text.
        static Suggestion fromGeneratedContent(const platform::GeneratedContent& content);
        platform::GeneratedContent generatedContent() const;
        bool operator==(const Suggestion&) const = default;
    };

    // The structured answer to a rewrite or translation: one to three texts, best first.
    struct Alternatives {
        std::vector<std::string> texts;

        static const platform::GenerationSchema& generationSchema();
        static Alternatives fromGeneratedContent(const platform::GeneratedContent& content);
        platform::GeneratedContent generatedContent() const;
        bool operator==(const Alternatives&) const = default;
    };

    // The level is read from `preferences` at the start of every request.
    // `preferences`, `models` and `loop` outlive the assistant; requests in
    // flight do not need the assistant itself.
    AppleLanguageAssistant(const PreferencesStore& preferences, platform::LanguageModels& models,
                           platform::MainLoop& loop);

    platform::Cancellable suggest(const CompositionRequest& request,
                                  std::function<void(CompositionSuggestions)> completion) override;
    platform::Cancellable revise(const TextTask& task, const std::string& text,
                                 std::function<void(std::vector<std::string>)> completion) override;

    // The models a request may use now, for the level currently set: the
    // private cloud model (when chosen, entitled, available and within quota)
    // before the on-device model (when available).
    ModelList availableModels();
    // Whether the level could serve, for the settings window; ignores the quota.
    static bool isAvailable(LanguageModelLevel level, platform::LanguageModels& models);
    static bool hasPrivateCloudEntitlement(platform::LanguageModels& models);

    // Rewrites or translates `text` with the first of `models` that answers;
    // the trimmed, non-empty texts, or none. Completes on the loop unless cancelled.
    void rewrite(const TextTask& task, const std::string& text, ModelList models,
                 platform::CancellationToken cancellation, std::function<void(std::vector<std::string>)> completion);

    // The exact texts sent to a model.
    static std::string suggestionPrompt(const CompositionRequest& request);
    static std::string taskInstruction(const TextTask& task);
    static std::string rewritePrompt(const TextTask& task, std::string_view text);

private:
    const PreferencesStore& preferences_;
    platform::LanguageModels& models_;
    platform::MainLoop& loop_;
    std::shared_ptr<platform::LanguageModel> privateCloud_;
};

}  // namespace ravo
