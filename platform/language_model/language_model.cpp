/*
 * Chooses between scripted models and ones that refuse every request, and holds the parts both
 * share: reading structured answers and caching entitlements. A service hands out models, a model
 * makes sessions, and a session posts its outcome to the main loop. With the refusing kind that
 * outcome is the same error for text and structured requests alike.
 */
#include "platform/language_model/language_model.h"

#include <cstdlib>

#include "platform/language_model/scripted_language_models.h"

namespace platform {

std::string ModelAvailability::description() const {
    return isAvailable ? "available" : "unavailable (" + reason + ")";
}

namespace {
// The message quotes the property's name but not its value, so the model's answer stays out of the
// error.
LanguageModelError decodingFailure(const std::string& property, const char* wanted) {
    return LanguageModelError("DecodingFailure", "the property \"" + property + "\" is not " + wanted);
}
}  // namespace

std::string GeneratedContent::text(const std::string& property) const {
    // Properties may hold a value that is not an object; that case takes the end iterator and so
    // fails like a missing property.
    auto it = properties.is_object() ? properties.find(property) : properties.end();
    if (it == properties.end() || !it->is_string()) throw decodingFailure(property, "a text");
    return it->get<std::string>();
}

std::vector<std::string> GeneratedContent::texts(const std::string& property) const {
    auto it = properties.is_object() ? properties.find(property) : properties.end();
    if (it == properties.end() || !it->is_array()) throw decodingFailure(property, "a list of texts");
    std::vector<std::string> result;
    for (const auto& item : *it) {
        // One item of another type fails the whole list, so a caller gets no partial result. An
        // empty list passes and gives an empty vector.
        if (!item.is_string()) throw decodingFailure(property, "a list of texts");
        result.push_back(item.get<std::string>());
    }
    return result;
}

bool LanguageModels::hasEntitlement(const std::string& name) {
    // The lock is held while entitlementValue runs, so an override must not call hasEntitlement:
    // the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (auto it = entitlements_.find(name); it != entitlements_.end()) return it->second;
    const auto value = entitlementValue(name);
    const bool granted = value && value->is_boolean() && value->get<bool>();
    // Refusals are cached as well, whether the value was absent, false or not a boolean.
    entitlements_.emplace(name, granted);
    return granted;
}

namespace {

class UnavailableSession final : public LanguageModelSession {
public:
    explicit UnavailableSession(MainLoop& loop) : loop_(loop) {}
    void respond(const std::string&, const GenerationSchema&, bool, const GenerationOptions&,
                 CancellationToken cancellation,
                 std::function<void(LanguageModelOutcome<GeneratedContent>)> completion) override {
        fail(std::move(cancellation), std::move(completion));
    }
    void respond(const std::string&, const GenerationOptions&, CancellationToken cancellation,
                 std::function<void(LanguageModelOutcome<std::string>)> completion) override {
        fail(std::move(cancellation), std::move(completion));
    }

private:
    template <typename T>
    void fail(CancellationToken cancellation, std::function<void(LanguageModelOutcome<T>)> completion) {
        // Posting keeps the completion from running inside respond. The task captures no session,
        // so the caller may drop it at once, and cancellation is tested when the task runs, so a
        // cancel made in between still silences it.
        loop_.post([cancellation, completion = std::move(completion)] {
            if (cancellation.isCancelled()) return;
            completion(LanguageModelError("ModelNotAvailable", std::string(UnavailableLanguageModels::reason)));
        });
    }
    MainLoop& loop_;
};

class UnavailableModel final : public LanguageModel {
public:
    UnavailableModel(MainLoop& loop, Kind kind) : loop_(loop), kind_(kind) {}
    Kind kind() const override { return kind_; }
    ModelAvailability availability() const override {
        return {false, std::string(UnavailableLanguageModels::reason)};
    }
    std::shared_ptr<LanguageModelSession> makeSession(std::optional<std::string>) const override {
        return std::make_shared<UnavailableSession>(loop_);
    }

private:
    MainLoop& loop_;
    Kind kind_;
};

}  // namespace

std::shared_ptr<LanguageModel> UnavailableLanguageModels::systemModel() {
    // Made on first use and then kept, so later calls return the same object, while each private
    // cloud call makes a new one.
    if (!system_) system_ = std::make_shared<UnavailableModel>(loop_, LanguageModel::Kind::system);
    return system_;
}

std::shared_ptr<LanguageModel> UnavailableLanguageModels::makePrivateCloudModel() {
    return std::make_shared<UnavailableModel>(loop_, LanguageModel::Kind::privateCloudCompute);
}

ChosenLanguageModels chooseLanguageModels(MainLoop& loop, std::optional<std::string> scriptOption) {
    std::optional<std::string> script = std::move(scriptOption);
    if (!script) {
        const char* named = std::getenv(std::string(languageModelScriptVariable).c_str());
        // An empty variable counts as unset. An empty scriptOption does not: it is taken as a file
        // name and skips the variable.
        if (named != nullptr && *named != '\0') script = named;
    }
    if (!script) return {std::make_unique<UnavailableLanguageModels>(loop), std::nullopt};
    return {std::make_unique<ScriptedLanguageModels>(loop, ScriptedLanguageModels::Script::load(*script)), script};
}

}  // namespace platform
