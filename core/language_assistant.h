#pragma once
// Values exchanged with the language assistant, and its interface.

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/coding.h"
#include "core/key_input.h"
#include "platform/main_loop.h"

namespace ravo {

enum class LanguageModelLevel { off, onDevice, privateCloudCompute };
RAVO_ENUM_CASES(LanguageModelLevel, RAVO_ENUM_CASE(LanguageModelLevel, off),
                RAVO_ENUM_CASE(LanguageModelLevel, onDevice),
                RAVO_ENUM_CASE(LanguageModelLevel, privateCloudCompute));

enum class AssistLanguage { chinese, japanese, english };
RAVO_ENUM_CASES(AssistLanguage, RAVO_ENUM_CASE(AssistLanguage, chinese),
                RAVO_ENUM_CASE(AssistLanguage, japanese), RAVO_ENUM_CASE(AssistLanguage, english));

enum class RewriteStyle { fixGrammar, formal, casual, shorter };
RAVO_ENUM_CASES(RewriteStyle, RAVO_ENUM_CASE(RewriteStyle, fixGrammar), RAVO_ENUM_CASE(RewriteStyle, formal),
                RAVO_ENUM_CASE(RewriteStyle, casual), RAVO_ENUM_CASE(RewriteStyle, shorter));

// What to do with a selected text: translate it, or rewrite it in a style.
struct TextTask {
    std::variant<AssistLanguage, RewriteStyle> value;

    static TextTask translate(AssistLanguage to) { return {to}; }
    static TextTask rewrite(RewriteStyle style) { return {style}; }
    bool isTranslate() const { return value.index() == 0; }
    bool operator==(const TextTask&) const = default;
};

struct CompositionRequest {
    static constexpr std::size_t contextLimit = 40;

    InputMode mode;
    std::string reading;
    std::string conversion;
    std::string context;
    bool convert;
    std::vector<AssistLanguage> translations;

    // Keeps only the last `contextLimit` characters of the context.
    CompositionRequest(InputMode mode, std::string reading, std::string conversion, std::string_view context,
                       bool convert, std::vector<AssistLanguage> translations);

    bool operator==(const CompositionRequest& other) const;
};

struct CompositionSuggestions {
    std::vector<std::string> conversions;
    std::map<AssistLanguage, std::string> translations;

    bool isEmpty() const { return conversions.empty() && translations.empty(); }
    bool operator==(const CompositionSuggestions&) const = default;
};

// The assistant answers later, on the main loop; cancelling the returned
// handle means the completion is never called. An assistant that cannot answer
// completes with an empty answer.
class LanguageAssistant {
public:
    virtual ~LanguageAssistant() = default;
    virtual platform::Cancellable suggest(const CompositionRequest& request,
                                          std::function<void(CompositionSuggestions)> completion) = 0;
    virtual platform::Cancellable revise(const TextTask& task, const std::string& text,
                                         std::function<void(std::vector<std::string>)> completion) = 0;
};

}  // namespace ravo

template <>
struct std::hash<ravo::TextTask> {
    std::size_t operator()(const ravo::TextTask& t) const noexcept;
};
