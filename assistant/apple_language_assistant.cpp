/*
 * Asks language models for suggestions, translations and rewrites, and delivers the results on a
 * main loop. Every question becomes an Ask, and respond walks its models until one gives an answer
 * that parses. suggest sends a system model one translation at a time through rewriteWith, and
 * asks any other model for a single structured Suggestion; revise and rewrite ask for
 * Alternatives. suggest and revise build the model list anew through availableModels, so it
 * follows the current preferences. A shared flag ties the Cancellable a caller receives to the
 * token that is checked again just before the completion runs.
 */
#include "assistant/apple_language_assistant.h"

#include "core/log.h"
#include "platform/text.h"

namespace ravo {

using platform::CancellationToken;
using platform::GeneratedContent;
using platform::GenerationSchema;
using platform::LanguageModel;
using ModelList = AppleLanguageAssistant::ModelList;
using Suggestion = AppleLanguageAssistant::Suggestion;
using Alternatives = AppleLanguageAssistant::Alternatives;

namespace {

// These names go into the English prompts. The switch has no default, so a compiler can warn when
// a language is added; the return after it covers values outside the enumeration.
std::string_view languageName(AssistLanguage language) {
    switch (language) {
        case AssistLanguage::chinese: return "Chinese";
        case AssistLanguage::japanese: return "Japanese";
        case AssistLanguage::english: return "English";
    }
    return "English";
}

// One question put to a list of models, each in a fresh session, until one answers.
struct Ask {
    std::string prompt;
    std::string instructions;
    ModelList models;
    CancellationToken cancellation;
};

// Tries the models from `index` on; a failure is logged by its type name only
// (its description may quote the user's text) and the next model is tried.
// A cancelled request never completes: the platform drops its answer.
template <typename Output>
void respond(std::shared_ptr<const Ask> ask, std::size_t index, std::function<void(std::optional<Output>)> done) {
    // Reached when every model has failed, and at once when the list is empty. In that case done
    // runs inside the caller's own call, which is why the public methods wrap their completion in
    // onLoop.
    if (index >= ask->models.size()) {
        done(std::nullopt);
        return;
    }
    auto session = ask->models[index]->makeSession(ask->instructions);
    // The callback captures session without using it, so that it stays referenced while the answer
    // is pending and not just until this function returns.
    session->respond(
        ask->prompt, Output::generationSchema(), true, platform::GenerationOptions{}, ask->cancellation,
        [ask, index, session, done](platform::LanguageModelOutcome<GeneratedContent> outcome) {
            std::optional<Output> answer;
            std::string failure;
            if (const auto* content = std::get_if<GeneratedContent>(&outcome)) {
                // Content that does not fit Output throws, and that counts as a failure of this
                // model just like an error outcome.
                try {
                    answer = Output::fromGeneratedContent(*content);
                } catch (const platform::LanguageModelError& e) {
                    failure = e.typeName();
                }
            } else {
                failure = std::get<platform::LanguageModelError>(outcome).typeName();
            }
            // Any answer that parses ends the walk, even one whose fields are all empty. Only a
            // failure moves on.
            if (answer) {
                done(std::move(answer));
                return;
            }
            Log::app().error("Language model request failed: %{public}s", failure);
            // The same Ask and done are passed along. With two models, failures at index 0 and 1
            // lead to index 2, which reports no answer.
            respond<Output>(ask, index + 1, done);
        });
}

// Calls `completion` on the loop, unless the request was cancelled by then, so
// no caller is ever answered from inside its own call.
template <typename T>
std::function<void(T)> onLoop(platform::MainLoop& loop, CancellationToken cancellation,
                              std::function<void(T)> completion) {
    // The loop is held by reference, so it must outlive every pending request. The token and the
    // completion are copied into the posted task.
    return [&loop, cancellation, completion = std::move(completion)](T value) {
        // Cancellation is tested when the task runs, not when it is posted, so cancelling between
        // the two still silences the completion. The lambda is mutable so that value can be moved
        // out of it.
        loop.post([cancellation, completion, value = std::move(value)]() mutable {
            if (!cancellation.isCancelled()) completion(std::move(value));
        });
    };
}

void rewriteWith(const TextTask& task, const std::string& text, ModelList models, CancellationToken cancellation,
                 std::function<void(std::vector<std::string>)> done) {
    // The Ask is shared because the callbacks of all attempts need it after this function has
    // returned.
    auto ask = std::make_shared<const Ask>(Ask{AppleLanguageAssistant::rewritePrompt(task, text),
                                               std::string(AppleLanguageAssistant::rewriteInstructions),
                                               std::move(models), std::move(cancellation)});
    // Texts are trimmed and blank ones dropped, in the model's order: " Hi " and "  " leave just
    // "Hi". Total failure and nothing but blanks both give an empty list, so done cannot tell them
    // apart.
    respond<Alternatives>(ask, 0, [done = std::move(done)](std::optional<Alternatives> answer) {
        std::vector<std::string> results;
        if (answer)
            for (const auto& t : answer->texts)
                if (auto kept = platform::text::trimmed(t); !kept.empty()) results.push_back(std::move(kept));
        done(std::move(results));
    });
}

using SuggestionsDone = std::function<void(CompositionSuggestions)>;

// The on-device model: one translation of the conversion per language, in turn.
void translateEach(std::shared_ptr<const CompositionRequest> request, std::shared_ptr<LanguageModel> model,
                   CancellationToken cancellation, std::size_t index, CompositionSuggestions collected,
                   SuggestionsDone done) {
    // All languages are done, or none was asked for, in which case no model is called.
    if (index >= request->translations.size()) {
        done(std::move(collected));
        return;
    }
    const auto language = request->translations[index];
    // The next language starts from this callback, so one question runs at a time. The list holds
    // a single model, so a failure here does not pass to another one.
    rewriteWith(TextTask::translate(language), request->conversion, {model}, cancellation,
                [=, collected = std::move(collected)](std::vector<std::string> results) mutable {
                    // Only the first result is kept, the best by the schema's wording. A language
                    // that fails is left out and the rest go on: with Chinese failing and English
                    // succeeding, the map holds English alone.
                    if (!results.empty()) collected.translations[language] = results.front();
                    translateEach(request, model, cancellation, index + 1, std::move(collected), done);
                });
}

// The private cloud model: conversion and translations in one structured answer.
void structuredSuggestion(std::shared_ptr<const CompositionRequest> request, std::shared_ptr<LanguageModel> model,
                          CancellationToken cancellation,
                          std::function<void(std::optional<CompositionSuggestions>)> done) {
    // Only one model is listed, so respond cannot move on by itself. suggestFrom makes that
    // choice, because the next model may need a different kind of question.
    auto ask = std::make_shared<const Ask>(Ask{AppleLanguageAssistant::suggestionPrompt(*request),
                                               std::string(AppleLanguageAssistant::suggestionInstructions),
                                               {std::move(model)}, std::move(cancellation)});
    respond<Suggestion>(ask, 0, [request, done = std::move(done)](std::optional<Suggestion> answer) {
        // No value means the model failed, which is different from a suggestion with nothing in
        // it.
        if (!answer) {
            done(std::nullopt);
            return;
        }
        CompositionSuggestions result;
        // The request is checked as well as the text, so a conversion the model fills in unasked
        // is dropped. An empty one means the input method's conversion already stands.
        if (request->convert && !answer->conversion.empty()) result.conversions.push_back(answer->conversion);
        // Only the requested languages are read, so text in other translation fields is ignored.
        for (auto language : request->translations) {
            const std::string& text = language == AssistLanguage::chinese    ? answer->chinese
                                      : language == AssistLanguage::japanese ? answer->japanese
                                                                             : answer->english;
            if (!text.empty()) result.translations[language] = text;
        }
        done(std::move(result));
    });
}

// The on-device model ends the search with its translations; a private cloud
// model that fails hands over to the next model.
void suggestFrom(std::shared_ptr<const CompositionRequest> request, std::shared_ptr<const ModelList> models,
                 std::size_t index, CancellationToken cancellation, SuggestionsDone done) {
    // With no model left the caller still gets an empty result, unless the request was cancelled.
    if (index >= models->size()) {
        done({});
        return;
    }
    const auto& model = (*models)[index];
    // What translateEach collects is final, even when empty. The convert flag plays no part on
    // this path, so the result holds translations and no conversions.
    if (model->kind() == LanguageModel::Kind::system) {
        translateEach(request, model, cancellation, 0, {}, std::move(done));
        return;
    }
    structuredSuggestion(request, model, cancellation,
                         [=](std::optional<CompositionSuggestions> result) {
                             // An answer that parsed ends the search even if it suggests nothing;
                             // only a missing one tries the next index.
                             if (result) done(std::move(*result));
                             else suggestFrom(request, models, index + 1, cancellation, done);
                         });
}

// The flag starts as not cancelled. It is shared because the token and the Cancellable live
// independently, and atomic so that both may touch it from different threads.
std::shared_ptr<std::atomic<bool>> newFlag() { return std::make_shared<std::atomic<bool>>(false); }

// The empty last member means no guides: a plain text property puts no limit on its value.
GenerationSchema::Property textProperty(std::string name, std::string description) {
    return {std::move(name), std::move(description), GenerationSchema::Type::text, {}};
}

}  // namespace

// Built once on first use and then returned by reference. The property names must match the keys
// used in fromGeneratedContent and generatedContent. The descriptions tell the model to leave a
// field empty when there is nothing to say, and structuredSuggestion relies on that.
const GenerationSchema& Suggestion::generationSchema() {
    static const GenerationSchema schema{
        std::nullopt,
        {textProperty("conversion",
                      "The most natural text for the reading, in the composition's language; empty when the input "
                      "method's conversion is already right."),
         textProperty("japanese", "The conversion translated into Japanese; empty unless asked."),
         textProperty("chinese", "The conversion translated into Simplified Chinese; empty unless asked."),
         textProperty("english", "The conversion translated into English; empty unless asked.")}};
    return schema;
}

// The values are matched to the fields by position. All four are text, so swapping two would
// compile and quietly mix up the languages.
Suggestion Suggestion::fromGeneratedContent(const GeneratedContent& content) {
    return {content.text("conversion"), content.text("japanese"), content.text("chinese"), content.text("english")};
}

// An ordered object keeps the properties in the order the schema lists them, where plain json
// would sort them by name.
GeneratedContent Suggestion::generatedContent() const {
    nlohmann::ordered_json properties = {
        {"conversion", conversion}, {"japanese", japanese}, {"chinese", chinese}, {"english", english}};
    return {std::nullopt, std::move(properties)};
}

// The guide asks for one to three texts. Fewer may reach the caller, since rewriteWith drops blank
// ones.
const GenerationSchema& Alternatives::generationSchema() {
    static const GenerationSchema schema{
        std::nullopt,
        {{"texts", "Results, best first.", GenerationSchema::Type::textList, {platform::GenerationGuide::count(1, 3)}}}};
    return schema;
}

Alternatives Alternatives::fromGeneratedContent(const GeneratedContent& content) { return {content.texts("texts")}; }

GeneratedContent Alternatives::generatedContent() const {
    nlohmann::ordered_json properties = {{"texts", texts}};
    return {std::nullopt, std::move(properties)};
}

AppleLanguageAssistant::AppleLanguageAssistant(const PreferencesStore& preferences,
                                               platform::LanguageModels& models, platform::MainLoop& loop)
    : preferences_(preferences), models_(models), loop_(loop) {}

bool AppleLanguageAssistant::hasPrivateCloudEntitlement(platform::LanguageModels& models) {
    return models.hasEntitlement(std::string(privateCloudEntitlement));
}

// The order is the order of trying: the private cloud model first, then the system model as
// fallback. The list has at most two entries and is empty when the level is off, so requests then
// finish empty without asking a model.
ModelList AppleLanguageAssistant::availableModels() {
    const auto level = preferences_.preferences().languageModel;
    if (level == LanguageModelLevel::off) return {};
    ModelList list;
    if (level == LanguageModelLevel::privateCloudCompute) {
        // Kept once made, even when the program may not use it.
        if (!privateCloud_) privateCloud_ = models_.makePrivateCloudModel();
        // These conditions are checked anew for each list. Once the quota is used up, the same
        // preference yields only the system model, if that is available.
        if (hasPrivateCloudEntitlement(models_) && privateCloud_->isAvailable() &&
            !privateCloud_->quotaUsage().isLimitReached)
            list.push_back(privateCloud_);
    }
    // The system model is added at both remaining levels. The pointer is tested first because
    // there may be none.
    if (auto system = models_.systemModel(); system && system->isAvailable()) list.push_back(std::move(system));
    return list;
}

// Answers for a given level without reading the preferences. The quota is not consulted here, so
// true does not promise a non-empty list from availableModels.
bool AppleLanguageAssistant::isAvailable(LanguageModelLevel level, platform::LanguageModels& models) {
    if (level == LanguageModelLevel::off) return false;
    if (level == LanguageModelLevel::privateCloudCompute && hasPrivateCloudEntitlement(models) &&
        models.makePrivateCloudModel()->isAvailable())
        return true;
    // The private cloud level also gets here when that model cannot be used, so either model is
    // enough for it.
    const auto system = models.systemModel();
    return system && system->isAvailable();
}

platform::Cancellable AppleLanguageAssistant::suggest(const CompositionRequest& request,
                                                      std::function<void(CompositionSuggestions)> completion) {
    // The token and the returned Cancellable share this flag, which is how a caller can stop work
    // that goes on after the return.
    auto flag = newFlag();
    CancellationToken cancellation(flag);
    // The request and the model list are copied into shared objects, as later callbacks read them
    // when the caller's own request may be gone.
    suggestFrom(std::make_shared<const CompositionRequest>(request), std::make_shared<const ModelList>(availableModels()),
                0, cancellation, onLoop(loop_, cancellation, std::move(completion)));
    return platform::Cancellable(flag);
}

platform::Cancellable AppleLanguageAssistant::revise(const TextTask& task, const std::string& text,
                                                     std::function<void(std::vector<std::string>)> completion) {
    auto flag = newFlag();
    rewrite(task, text, availableModels(), CancellationToken(flag), std::move(completion));
    return platform::Cancellable(flag);
}

// The caller supplies the models and the token, so the preferences are not read here; revise
// passes the list they currently allow.
void AppleLanguageAssistant::rewrite(const TextTask& task, const std::string& text, ModelList models,
                                     CancellationToken cancellation,
                                     std::function<void(std::vector<std::string>)> completion) {
    // The token is needed by both arguments, so it is copied, not moved: the order in which
    // arguments are evaluated is unspecified.
    rewriteWith(task, text, std::move(models), cancellation, onLoop(loop_, cancellation, std::move(completion)));
}

std::string AppleLanguageAssistant::suggestionPrompt(const CompositionRequest& request) {
    // Any mode other than Japanese is worded as Chinese with a pinyin reading.
    const bool japanese = request.mode == InputMode::japanese;
    const std::string language = japanese ? "Japanese" : "Chinese";
    std::string prompt = "Input method composition in " + language + ".\n";
    prompt += "Reading (" + std::string(japanese ? "hiragana" : "pinyin") + "): " + request.reading + "\n";
    prompt += "The input method's conversion: " + request.conversion + "\n";
    if (!request.context.empty()) prompt += "Text before the cursor: " + request.context + "\n";
    // The field is always part of the schema, so the model is told to leave it empty when no
    // conversion is wanted.
    if (request.convert) prompt += "Give the most natural " + language + " text for the reading, fitting the text before the cursor.\n";
    else prompt += "Leave the conversion field empty.\n";
    if (request.translations.empty()) {
        prompt += "Leave the translation fields empty.";
    } else {
        prompt += "Translate the conversion into: ";
        // Japanese and English, for example, give "Translate the conversion into: Japanese,
        // English. Leave other translation fields empty."
        for (std::size_t i = 0; i < request.translations.size(); ++i) {
            if (i > 0) prompt += ", ";
            prompt += languageName(request.translations[i]);
        }
        prompt += ". Leave other translation fields empty.";
    }
    return prompt;
}

std::string AppleLanguageAssistant::taskInstruction(const TextTask& task) {
    // This test decides which alternative of the variant is read; std::get throws on the wrong
    // one.
    if (task.isTranslate()) {
        const auto language = std::get<AssistLanguage>(task.value);
        // The note settles the script, giving "Translate the text into Chinese (Simplified
        // Chinese)." Other languages get just their name.
        const std::string note = language == AssistLanguage::chinese ? " (Simplified Chinese)" : "";
        return "Translate the text into " + std::string(languageName(language)) + note + ".";
    }
    // Every style asks to keep the language, so that a rewrite does not turn into a translation.
    switch (std::get<RewriteStyle>(task.value)) {
        case RewriteStyle::fixGrammar:
            return "Fix the grammar, spelling and punctuation of the text, keeping its language, meaning and tone.";
        case RewriteStyle::formal: return "Rewrite the text to be more formal, keeping its language and meaning.";
        case RewriteStyle::casual: return "Rewrite the text to be more casual, keeping its language and meaning.";
        case RewriteStyle::shorter: return "Rewrite the text to be shorter, keeping its language and meaning.";
    }
    // Reached only by a style outside the enumeration, which yields an empty instruction.
    return {};
}

// The instruction comes first, then a blank line and a label, then the text unchanged to the end
// of the prompt.
std::string AppleLanguageAssistant::rewritePrompt(const TextTask& task, std::string_view text) {
    return taskInstruction(task) + "\n\nText:\n" + std::string(text);
}

}  // namespace ravo
