/*
 * Runs a sample translation and a sample suggestion at each chosen model level and prints what
 * comes back, as a chain of callbacks on the main loop. The start step prints availability and
 * settles which levels to walk. Each level then gets fresh preferences and an assistant, and
 * translation, suggestion and clean-up follow, one begun from the callback of the one before. All
 * state sits in one shared Probe, kept alive by the shared_ptr that each pending callback holds.
 * Whichever way a run ends, its result is posted to the loop.
 */
#include "assistant/language_model_probe.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "assistant/apple_language_assistant.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "platform/uuid.h"

namespace ravo {

namespace {

constexpr std::string_view translationSample = "今日はいい天気ですね。";
constexpr std::string_view directPrompt = "Reply with the single word: ready";

// The reading repeats きしゃ for four different words (貴社, 記者, 汽車, 帰社), so a conversion has to use
// the context. Conversion and two translations are asked for at once.
CompositionRequest compositionSample() {
    return CompositionRequest(InputMode::japanese, "きしゃのきしゃがきしゃできしゃした", "貴社の記者が汽車で帰社した", "",
                              true, {AssistLanguage::chinese, AssistLanguage::english});
}

// The JSON form adds the quotation marks and escapes line breaks, so an answer of several lines
// stays on one report line. The text must be valid UTF-8, or dump() throws.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

std::string listDescription(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? ", " : "") + quoted(texts[i]);
    return out + "]";
}

std::string durationDescription(platform::Duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f seconds", std::chrono::duration<double>(elapsed).count());
    return text;
}

std::string suggestionsDescription(const CompositionSuggestions& s) {
    std::string out = "CompositionSuggestions(conversions: " + listDescription(s.conversions) + ", translations: [";
    bool first = true;
    for (const auto& [language, text] : s.translations) {
        out += (first ? "" : ", ") + std::string(rawValue(language)) + ": " + quoted(text);
        first = false;
    }
    return out + "])";
}

// One run of the probe: its levels in turn, each one's requests strictly one after another.
struct Probe : std::enable_shared_from_this<Probe> {
    Probe(platform::LanguageModels& m, platform::MainLoop& l, std::filesystem::path folder, std::ostream& o,
          std::function<void(bool)> d)
        : models(m), loop(l), defaultsFolder(std::move(folder)), out(o), done(std::move(d)) {}

    platform::LanguageModels& models;
    platform::MainLoop& loop;
    std::filesystem::path defaultsFolder;
    std::ostream& out;
    std::function<void(bool)> done;
    // On-device comes first; start() appends the private cloud level only when the entitlement is
    // there.
    std::vector<LanguageModelLevel> levels{LanguageModelLevel::onDevice};
    std::size_t next = 0;
    // Set by a level that translated and not reset by later ones, so one success decides the
    // result.
    bool translated = false;
    // Never cancelled: the probe waits for every answer.
    platform::CancellationToken cancellation{std::make_shared<std::atomic<bool>>(false)};

    // The level being probed. The probe's stores announce on a centre of their
    // own, so nothing observing the program's preferences hears of them.
    platform::NotificationCenter center;
    // The store refers to the suite and the assistant to the store, so this order destroys each
    // user before what it uses. endLevel() resets them in the same sequence.
    std::unique_ptr<platform::UserDefaults> suite;
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<AppleLanguageAssistant> assistant;

    void line(const std::string& text) { out << text << '\n' << std::flush; }

    void start() {
        if (!models.isSupported()) {
            line("This system offers no language model.");
            finish();
            return;
        }
        line("On this computer: " + models.systemModel()->availability().description());
        if (!AppleLanguageAssistant::hasPrivateCloudEntitlement(models)) {
            line("Cloud model: not available here");
            if (!AppleLanguageAssistant::isAvailable(LanguageModelLevel::onDevice, models)) return finish();
            probeNextLevel();
            return;
        }
        auto privateCloud = models.makePrivateCloudModel();
        line("Cloud model: " + privateCloud->availability().description() +
             ", quota limit reached: " + (privateCloud->quotaUsage().isLimitReached ? "true" : "false"));
        // Neither model can answer: the availability lines say all there is.
        if (!privateCloud->isAvailable() && !AppleLanguageAssistant::isAvailable(LanguageModelLevel::onDevice, models))
            return finish();
        levels.push_back(LanguageModelLevel::privateCloudCompute);
        // This request bypasses the assistant, so the report can show the model's own error
        // description. It is sent even when the cloud model is unavailable, provided the on-device
        // model can serve. The callback holds its own copy of the session handle until the answer
        // arrives.
        auto session = privateCloud->makeSession(std::nullopt);
        session->respond(std::string(directPrompt), platform::GenerationOptions{}, cancellation,
                         [self = shared_from_this(), session](platform::LanguageModelOutcome<std::string> outcome) {
                             const auto* text = std::get_if<std::string>(&outcome);
                             self->line("Cloud model direct: " +
                                        (text ? *text : std::get<platform::LanguageModelError>(outcome).description()));
                             self->probeNextLevel();
                         });
    }

    void probeNextLevel() {
        if (next >= levels.size()) {
            finish();
            return;
        }
        // The index moves on before anything can fail, so the retry after a folder error takes the
        // next level and the recursion ends.
        const auto level = levels[next++];
        const std::string name = "ravo-probe-" + platform::makeUUID();
        std::error_code error;
        std::filesystem::create_directories(defaultsFolder, error);
        if (error) {
            probeNextLevel();
            return;
        }
        suite = std::make_unique<platform::UserDefaults>(name, defaultsFolder);
        store = std::make_unique<PreferencesStore>(*suite, std::vector<std::string>{"en"}, center);
        store->update([level](Preferences& p) { p.languageModel = level; });
        assistant = std::make_unique<AppleLanguageAssistant>(*store, models, loop);
        line("— " + std::string(rawValue(level)));

        // Timed on the loop's clock, so under a manual clock the figure is virtual time.
        const auto started = loop.clock().now();
        // At the private cloud level the list can also hold the on-device model as fallback, so
        // the translation may come from either.
        assistant->rewrite(TextTask::translate(AssistLanguage::english), std::string(translationSample),
                           assistant->availableModels(), cancellation,
                           [self = shared_from_this(), started](std::vector<std::string> texts) {
                               const auto elapsed = self->loop.clock().now() - started;
                               self->line("  translate: " + listDescription(texts) + " (" +
                                          durationDescription(elapsed) + ")");
                               if (!texts.empty()) self->translated = true;
                               self->suggest();
                           });
    }

    void suggest() {
        assistant->suggest(compositionSample(), [self = shared_from_this()](CompositionSuggestions suggestions) {
            self->line("  suggestions: " + suggestionsDescription(suggestions));
            self->endLevel();
        });
    }

    void endLevel() {
        // The paths are copied while the suite still exists, and the files go only after the
        // objects using them. This runs inside the assistant's own callback, which is allowed
        // because its requests do not need the assistant.
        const auto file = suite->file(), lock = suite->lockFile();
        assistant.reset();
        store.reset();
        suite.reset();
        std::error_code ignored;  // tidy-up: nothing to report if it is already gone
        std::filesystem::remove(file, ignored);
        std::filesystem::remove(lock, ignored);
        probeNextLevel();
    }

    void finish() {
        // Posting keeps the callback from running inside probeLanguageModels(). The lambda takes
        // copies rather than the Probe, which may be gone by then.
        auto callback = std::move(done);
        const bool result = translated;
        loop.post([callback, result] { callback(result); });
    }
};

}  // namespace

void probeLanguageModels(platform::LanguageModels& models, platform::MainLoop& loop,
                         const std::filesystem::path& defaultsFolder, std::ostream& out,
                         std::function<void(bool)> done) {
    std::make_shared<Probe>(models, loop, defaultsFolder, out, std::move(done))->start();
}

int runLanguageModelProbe(platform::LanguageModels& models, platform::MainLoop& loop,
                          const std::filesystem::path& defaultsFolder, std::ostream& out) {
    bool translated = false;
    // Posted so that the probe starts, and quit() is called, while run() is active. The captured
    // locals stay valid because this function waits in run().
    loop.post([&] {
        probeLanguageModels(models, loop, defaultsFolder, out, [&](bool result) {
            translated = result;
            loop.quit();
        });
    });
    loop.run();
    return translated ? 0 : 1;
}

}  // namespace ravo
