#pragma once
// The platform's language models: an on-device system model and a private
// cloud model, sessions with instructions, plain-text and structured answers.
// This platform has no such models: the default services report themselves
// unavailable, and a scripted stand-in (scripted_language_models.h) answers
// from rules in tests or when a person names its rule file.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/main_loop.h"

namespace platform {

// A failed request. Only `typeName` may be logged: the description can quote
// the request's text.
class LanguageModelError : public std::runtime_error {
public:
    LanguageModelError(std::string typeName, const std::string& description)
        : std::runtime_error(description), typeName_(std::move(typeName)) {}
    const std::string& typeName() const { return typeName_; }
    std::string description() const { return what(); }

private:
    std::string typeName_;
};

// A request's result: the answer or the error it failed with.
template <typename T>
using LanguageModelOutcome = std::variant<T, LanguageModelError>;

struct ModelAvailability {
    bool isAvailable = false;
    std::string reason;  // why not, when unavailable

    // "available", or "unavailable (<reason>)".
    std::string description() const;
    bool operator==(const ModelAvailability&) const = default;
};

struct QuotaUsage {
    bool isLimitReached = false;
    bool operator==(const QuotaUsage&) const = default;
};

enum class SamplingMode { greedy, random };

// Unset fields leave the platform's defaults.
struct GenerationOptions {
    std::optional<SamplingMode> samplingMode;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
    bool operator==(const GenerationOptions&) const = default;
};

struct GenerationGuide {
    std::size_t minimumCount = 0;
    std::size_t maximumCount = 0;
    static GenerationGuide count(std::size_t minimum, std::size_t maximum) { return {minimum, maximum}; }
    bool operator==(const GenerationGuide&) const = default;
};

// The shape a structured answer must have.
struct GenerationSchema {
    enum class Type { text, textList };
    struct Property {
        std::string name;
        std::string description;
        Type type = Type::text;
        std::vector<GenerationGuide> guides;
        bool operator==(const Property&) const = default;
    };
    std::optional<std::string> description;
    std::vector<Property> properties;
    bool operator==(const GenerationSchema&) const = default;
};

// A structured answer: an object of properties, in the schema's order.
struct GeneratedContent {
    std::optional<std::string> identifier;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();

    // The property as text, or as a list of texts; a missing or mistyped
    // property throws LanguageModelError "DecodingFailure".
    std::string text(const std::string& property) const;
    std::vector<std::string> texts(const std::string& property) const;
    bool operator==(const GeneratedContent&) const = default;
};

class LanguageModelSession;

class LanguageModel {
public:
    enum class Kind { system, privateCloudCompute };

    virtual ~LanguageModel() = default;
    virtual Kind kind() const = 0;
    virtual ModelAvailability availability() const = 0;
    bool isAvailable() const { return availability().isAvailable; }
    // How much of the user's request quota is used; the system model has none.
    virtual QuotaUsage quotaUsage() const { return {}; }
    // A new session with no history and no tools.
    virtual std::shared_ptr<LanguageModelSession> makeSession(std::optional<std::string> instructions) const = 0;
};

// One conversation with a model. Completions run later on the main loop, and
// never once `cancellation` is cancelled.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    virtual void respond(const std::string& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
                         const GenerationOptions& options, CancellationToken cancellation,
                         std::function<void(LanguageModelOutcome<GeneratedContent>)> completion) = 0;
    virtual void respond(const std::string& prompt, const GenerationOptions& options,
                         CancellationToken cancellation,
                         std::function<void(LanguageModelOutcome<std::string>)> completion) = 0;
};

// The platform's language-model services.
class LanguageModels {
public:
    virtual ~LanguageModels() = default;
    // Whether this system offers language models at all (an older system does not).
    virtual bool isSupported() const = 0;
    // The shared on-device model.
    virtual std::shared_ptr<LanguageModel> systemModel() = 0;
    // A new private cloud model handle.
    virtual std::shared_ptr<LanguageModel> makePrivateCloudModel() = 0;
    // True when the program holds the named entitlement with the value true.
    // Asked once per name; entitlements do not change while the program runs.
    bool hasEntitlement(const std::string& name);

protected:
    // The entitlement's value, if the program has one.
    virtual std::optional<nlohmann::json> entitlementValue(const std::string& name) const = 0;

private:
    std::mutex mutex_;
    std::map<std::string, bool, std::less<>> entitlements_;
};

// This platform's services: supported, every model unavailable, no entitlements.
// Requests (which no caller should make of an unavailable model) fail on `loop`.
class UnavailableLanguageModels final : public LanguageModels {
public:
    static constexpr std::string_view reason = "no language model on this platform";
    // `loop` outlives the services.
    explicit UnavailableLanguageModels(MainLoop& loop) : loop_(loop) {}
    bool isSupported() const override { return true; }
    std::shared_ptr<LanguageModel> systemModel() override;
    std::shared_ptr<LanguageModel> makePrivateCloudModel() override;

protected:
    std::optional<nlohmann::json> entitlementValue(const std::string&) const override { return std::nullopt; }

private:
    MainLoop& loop_;
    std::shared_ptr<LanguageModel> system_;
};

// The environment variable that names a rule file for the scripted models.
inline constexpr std::string_view languageModelScriptVariable = "RAVO_LANGUAGE_MODEL_SCRIPT";

// The services the program uses: the scripted models when a rule file is named
// (by `scriptOption`, else by the environment variable), else the unavailable
// ones. A named file that cannot be read throws (FileError, LanguageModelError):
// a person who asked for the script is told, not silently given no model.
struct ChosenLanguageModels {
    std::unique_ptr<LanguageModels> models;
    std::optional<std::string> script;  // the rule file in use
};
ChosenLanguageModels chooseLanguageModels(MainLoop& loop, std::optional<std::string> scriptOption);

}  // namespace platform
