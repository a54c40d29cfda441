// The hub's shared language data: the character language models blended with
// the personal n-grams, the Chinese sentence respelling, the script
// converters, readings of Chinese text and the loanword tables.

#include <sstream>
#include <system_error>

#include "core/text_analysis/foreign_words.h"
#include "core/text_analysis/lexicon.h"
#include "core/log.h"
#include "engines/engine_hub.h"
#include "platform/files.h"
#include "rime/chinese_readings.h"

namespace ravo {
namespace fs = std::filesystem;

namespace {

std::string describe(const std::exception& error) { return error.what(); }

bool isPresent(const fs::path& path) {
    std::error_code ignored;
    // A path that cannot be queried counts as absent; the error_code overload returns false
    // instead of throwing.
    return fs::exists(path, ignored);
}

struct ChineseModel {
    std::shared_ptr<const CharacterLanguageModel> model;
    std::shared_ptr<const PinyinWords> words;
};

// Runs off the main loop: the Chinese model and the pinyin word table, both read mapped.
std::optional<ChineseModel> loadChineseModel(const EngineHubLocations& locations) {
    // A missing model file gives an empty result without a log line. Once it is present, a failure
    // in either the model or the word table drops both, as the respeller is built from the pair.
    const auto file = locations.languageModel(InputMode::chinese);
    if (!file || !isPresent(*file)) return std::nullopt;
    try {
        auto model = std::make_shared<const CharacterLanguageModel>(*file);
        return ChineseModel{std::move(model), std::make_shared<const PinyinWords>(PinyinWords::fromBinaryFile(
                                                  locations.lexicon / Lexicon::pinyinWordsTableFile))};
    } catch (const std::exception& error) {
        Log::engines().error("Chinese language model did not load: %{public}s", describe(error));
        return std::nullopt;
    }
}

// What the configurations of a script look like on disk: a converter that
// failed to open is opened again only once this changes.
std::string configurationStamp(ChineseScript script, const fs::path& openCC) {
    std::ostringstream stamp;
    std::error_code error;
    const auto folderTime = fs::last_write_time(openCC, error);
    // As long as the folder's time cannot be read the stamp stays the same, so a failed converter
    // is not tried again until it can.
    if (error) return "missing";
    stamp << folderTime.time_since_epoch().count();
    for (const auto name : ScriptConverter::chain(script)) {
        const fs::path file = openCC / std::string(name);
        std::error_code e1, e2;
        const auto size = fs::file_size(file, e1);
        const auto time = fs::last_write_time(file, e2);
        // A file that cannot be read contributes zeros. With a chain of a and b and only a
        // present, the stamp has the form `900|a:120:850|b:0:0`; when b arrives with 64 bytes its
        // part changes, and the converter is tried again.
        stamp << '|' << name << ':' << (e1 ? 0 : size) << ':' << (e2 ? 0 : time.time_since_epoch().count());
    }
    return stamp.str();
}

}  // namespace

// Null stands for both an absent file and one that failed to load; only the second is logged.
// japaneseEngine() then starts without a language model.
std::shared_ptr<const CharacterLanguageModel> EngineHub::loadLanguageModel(InputMode mode) const {
    const auto file = locations_.languageModel(mode);
    if (!file || !isPresent(*file)) return nullptr;
    try {
        return std::make_shared<const CharacterLanguageModel>(*file);
    } catch (const std::exception& error) {
        Log::engines().error("Language model %{public}s did not load: %{public}s", file->filename().string(),
                             describe(error));
        return nullptr;
    }
}

std::shared_ptr<PersonalNGrams> EngineHub::personalNGrams(InputMode mode) const {
    // Null when learning is off or there is no store. The result reflects the setting at the time
    // of the call, so apply() hands a new one to the models when the setting changes.
    if (!preferences_.learnsPhrases || !store_) return nullptr;
    return store_->personalNGrams(mode);
}

std::shared_ptr<SentenceRespeller> EngineHub::chineseRespeller() const {
    return chineseRespelling_ ? chineseRespelling_->respeller : nullptr;
}

std::shared_ptr<BlendedLanguageModel> EngineHub::chineseLanguageModel() const {
    return chineseRespelling_ ? chineseRespelling_->model : nullptr;
}

// Gathers the model, word table and decoder for a schema and gives `done` a function that puts
// them in place, or null when there is nothing to put in place. deployChinese() holds that
// function back until librime has succeeded. `done` may run before this returns, as it does when
// the schema is already served.
void EngineHub::prepareRespelling(const RimeSchema& schema, std::function<void(std::function<void()>)> done) {
    if (chineseRespelling_ && chineseRespelling_->schema == schema) return done(nullptr);
    std::weak_ptr<EngineHub> self = weak();
    // What was loaded takes effect only when `publish` runs.
    auto publish = [self, schema](Respelling respelling, std::shared_ptr<const PinyinDecoder> decoder) {
        return [self, schema, respelling = std::move(respelling), decoder = std::move(decoder)]() mutable {
            auto hub = self.lock();
            if (!hub) return;
            respelling.schema = schema;
            hub->chineseRespelling_ = std::move(respelling);
            hub->finishRespelling(schema, std::move(decoder));
        };
    };
    // The decoder comes from the first source that matches the schema: the hub's own decoders, the
    // load prepareChinese() started early, or a new one made on the worker.
    auto withDecoder = [self, schema, done, publish](std::optional<Respelling> respelling) {
        auto hub = self.lock();
        if (!hub) return;
        if (!respelling) return done(nullptr);
        if (hub->decoders_ && hub->decoders_->schema == schema)
            return done(publish(std::move(*respelling), hub->decoders_->scheme));
        const Locations locations = hub->locations_;
        std::optional<std::shared_future<std::optional<PinyinDecoders>>> early;
        if (hub->decodersLoading_ && hub->decodersLoading_->schema == schema) early = hub->decodersLoading_->result;
        // The hub lets go of the early load here; the copy in `early` keeps a matching one
        // reachable for the worker.
        hub->decodersLoading_.reset();
        hub->loop_.runInBackground<std::shared_ptr<const PinyinDecoder>>(
            [schema, locations, early](const platform::CancellationToken&) -> std::shared_ptr<const PinyinDecoder> {
                // If the early load is still running, the wait for it falls on the worker and not
                // on the loop.
                auto decoders = early ? early->get() : makeDecoders(schema, locations);
                return decoders ? decoders->scheme : nullptr;
            },
            [self, respelling, done, publish](std::shared_ptr<const PinyinDecoder> decoder) mutable {
                if (!self.lock()) return;
                // A null decoder is passed on as well; finishRespelling() decides what that means
                // once the function is run.
                done(publish(std::move(*respelling), std::move(decoder)));
            });
    };
    // The model and the word table do not depend on the schema: an earlier respeller serves.
    if (chineseRespelling_) return withDecoder(chineseRespelling_);
    const Locations locations = locations_;
    // The whole respeller is made on the worker: the n-gram object is only
    // held there, and the user words go in as texts copied now (a change
    // meanwhile is written again once Chinese is ready).
    std::vector<std::string> texts;
    // The store is read here on the loop, before the work is handed over, so the worker never goes
    // through it.
    if (store_) {
        for (const auto& word : store_->allWords(InputMode::chinese)) texts.push_back(word.text);
    }
    loop_.runInBackground<std::optional<Respelling>>(
        [locations, personal = personalNGrams(InputMode::chinese), texts = std::move(texts)](
            const platform::CancellationToken&) mutable -> std::optional<Respelling> {
            auto loaded = loadChineseModel(locations);
            if (!loaded) return std::nullopt;
            Respelling made;
            made.model = std::make_shared<BlendedLanguageModel>(loaded->model, std::move(personal));
            made.respeller = std::make_shared<SentenceRespeller>(SentenceRespeller::model(made.model), loaded->words);
            // The texts are moved into the set, which is why the lambda is mutable. Words that
            // share a text under different readings become one entry.
            made.respeller->setUserWords(std::unordered_set<std::string>(std::make_move_iterator(texts.begin()),
                                                                         std::make_move_iterator(texts.end())));
            return made;
        },
        [self, withDecoder](std::optional<Respelling> made) {
            if (!self.lock()) return;
            withDecoder(std::move(made));
        });
}

// Needs chineseRespelling_ to be set, as the publishing function does just before the call. An
// engine that is already open gets the new respelling here; one made later gets it from
// chineseEngine().
void EngineHub::finishRespelling(const RimeSchema& schema, std::shared_ptr<const PinyinDecoder> decoder) {
    if (!decoder) {
        // Engines keep what they had; later ones start without respelling.
        chineseRespelling_.reset();
        return;
    }
    chineseRespelling_->schema = schema;
    chineseRespelling_->decoder = std::move(decoder);
    if (chinese_) installRespelling(*chinese_);
}

void EngineHub::installRespelling(ChineseEngine& engine) {
    if (!chineseRespelling_) return;
    std::shared_ptr<const PinyinDecoder> decoder;
    // A decoder belongs to one schema. If another one is deployed, the engine gets the respeller
    // with a null decoder.
    if (chineseRespelling_->schema == runtime_->schema()) decoder = chineseRespelling_->decoder;
    std::weak_ptr<EngineHub> self = weak();
    // The engine looks converters up through a weak reference, so it does not keep the hub alive;
    // once the hub is gone the lookup gives null.
    engine.setRespelling(ChineseRespelling{chineseRespelling_->respeller, std::move(decoder),
                                           [self](ChineseScript script) -> const ScriptConverter* {
                                               auto hub = self.lock();
                                               return hub ? hub->scriptConverter(script) : nullptr;
                                           }});
}

// Opens each script's converter on first use and keeps it. The pointer returned is owned by
// scriptConverters_, so callers must not delete it; null means the converter could not be opened.
// Cached converters are returned before any stamp is taken, which spares them the disk checks.
const ScriptConverter* EngineHub::scriptConverter(ChineseScript script) {
    if (auto it = scriptConverters_.find(script); it != scriptConverters_.end()) return it->second.get();
    const fs::path openCC = locations_.rimeShared / "opencc";
    // Taken before the opening is tried: if files change during a failing attempt, the next stamp
    // differs from the recorded one and the converter is tried again.
    const std::string stamp = configurationStamp(script, openCC);
    if (auto failed = failedConverters_.find(script); failed != failedConverters_.end()) {
        // Opening a missing or broken configuration is slow and fails again until the data changes.
        if (failed->second.dataStamp == stamp) return nullptr;
        // The data has changed since the failure, so the old record goes; if opening fails again,
        // the new stamp is recorded below.
        failedConverters_.erase(failed);
    }
    ++converterOpenings_;
    auto converter = ScriptConverter::toScript(script, openCC);
    if (!converter) {
        failedConverters_[script] = FailedConverter{stamp};
        return nullptr;
    }
    return (scriptConverters_[script] = std::move(converter)).get();
}

void EngineHub::setChineseScript(ChineseScript script) {
    if (script == chineseScript_) return;
    chineseScript_ = script;
    if (chinese_) {
        chinese_->setScript(script);
        // The result is not needed here: this opens the converter now, so that the first
        // conversion finds it in the map, or records the failure.
        scriptConverter(script);
    }
}

std::optional<std::string> EngineHub::chineseText(const std::string& text) {
    const auto* converter = scriptConverter(chineseScript_);
    // An empty result means no converter, which lets the caller tell it apart from text that
    // conversion left unchanged.
    if (!converter) return std::nullopt;
    return converter->convert(text);
}

std::optional<std::string> EngineHub::simplified(std::string_view text) {
    const auto* converter = scriptConverter(ChineseScript::simplified);
    if (!converter) return std::nullopt;
    return converter->convert(text);
}

std::optional<std::string> EngineHub::text(std::string_view text, ChineseScript script) {
    const auto* converter = scriptConverter(script);
    if (!converter) return std::nullopt;
    return converter->convert(text);
}

std::optional<std::vector<std::string>> EngineHub::syllables(const std::string& text) {
    // The reading is looked up by the simplified form; without a converter the text is looked up
    // as it stands.
    const std::string plain = simplified(text).value_or(text);
    try {
        // The table is mapped for this call only; the strings returned are copies and outlive it.
        // A table that cannot be opened gives an empty result.
        const auto table = platform::MappedFile::open(locations_.lexicon / Lexicon::pinyinWordsFile);
        return ChineseReadings::syllables(plain, table.bytes());
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

std::optional<std::string> EngineHub::pinyin(const std::string& text) {
    const auto found = syllables(text);
    if (!found) return std::nullopt;
    std::string joined;
    // Joined without a separator, so the boundaries are lost: the syllables xi and an give xian,
    // the same as the single syllable xian.
    for (const auto& s : *found) joined += s;
    return joined;
}

// Turns the text's syllables into what the current keyboard would type: codes from the running
// engine for zhuyin, the wanted scheme's keys otherwise. Empty when the syllables, the engine or
// the decoder cannot be had.
std::optional<std::string> EngineHub::chineseReading(const std::string& text) {
    const auto found = syllables(text);
    if (!found) return std::nullopt;
    if (preferences_.chineseKeyboard == ChineseKeyboard::zhuyin) {
        // The cast gives null both when no Chinese engine is open and when the open one is still
        // for another keyboard, which can happen while a new schema is being prepared.
        auto* zhuyin = dynamic_cast<ZhuyinEngine*>(chinese_.get());
        if (!zhuyin) return std::nullopt;
        return zhuyin->codes(text, *found);
    }
    const RimeSchema wanted = wantedSchema();
    std::shared_ptr<const PinyinDecoder> decoder;
    if (decoders_ && decoders_->schema == wanted) {
        decoder = decoders_->scheme;
    } else if (auto made = makeDecoders(wanted, locations_)) {
        // Made on the calling thread for this one answer and not stored in decoders_.
        decoder = made->scheme;
    }
    if (!decoder) return std::nullopt;
    return decoder->keys(*found);
}

std::shared_ptr<const ForeignWords> EngineHub::foreignWords() {
    // The optional records whether loading was tried, apart from the pointer inside it: once
    // load() has returned, it is not called again here. modelDidChange() replaces the value when
    // the loanword dictionary changes, while earlier callers keep the tables they hold.
    if (!foreignWords_) foreignWords_ = ForeignWords::load(locations_.lexicon, locations_.loanwordDictionary());
    return *foreignWords_;
}

}  // namespace ravo
