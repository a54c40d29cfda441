// Construction, configuration, the request options and cache, user words, the
// neural model hand-off and the in-memory dictionary.

#include "duskell/duskell_engine.h"

#include <algorithm>

#include "core/keyboard/width_conversion.h"
#include "duskell/homophone_refiner.h"
#include "kanakanji/dictionary/default_dictionary.h"
#include "platform/log.h"
#include "platform/text.h"

namespace ravo {

namespace kk = kanakanji;
namespace text = platform::text;

namespace {

constexpr int requestCandidateCount = 10;
constexpr std::size_t leftSideContextLength = 40;
constexpr float establishedValue = -5.0f;
constexpr float tentativeValue = -8.0f;

kk::ConvertRequestOptions::Metadata metadata() { return {"Ravo"}; }

kk::ConvertRequestOptions::PellornVersionDependentMode v3(std::optional<std::string> leftSideContext) {
    kk::ConvertRequestOptions::PellornV3DependentMode mode;
    mode.leftSideContext = std::move(leftSideContext);
    return {mode};
}

// The default dictionary's word model, read once for every engine; none when
// it was not built or does not read.
std::shared_ptr<const kk::WordModel> defaultWordModel() {
    static const std::shared_ptr<const kk::WordModel> model = []() -> std::shared_ptr<const kk::WordModel> {
        const auto path = kk::DefaultDictionary::dictionaryURL() / "word_model.bin";
        std::error_code error;
        if (!std::filesystem::exists(path, error)) return nullptr;
        try {
            return kk::WordModel::open(path);
        } catch (const kk::WordModelError& e) {
            static const platform::Logger log("com.vessmark.inputmethod.Ravo", "conversion");
            log.error("Word model not read: %{public}s", std::string(e.what()));
            return nullptr;
        }
    }();
    return model;
}

}  // namespace

DuskellEngine::DuskellEngine(Configuration configuration)
    : DuskellEngine(std::move(configuration), kk::DicdataStore::withDefaultDictionary(false)) {
    wordModel_ = defaultWordModel();
    linkWordModel();
}

DuskellEngine::DuskellEngine(Configuration configuration, std::shared_ptr<kk::DicdataStore> dictionary,
                             std::shared_ptr<Requests> requests)
    : converter_(std::make_shared<kk::KanaKanjiConverter>(dictionary)),
      requests_(std::move(requests)),
      dictionary_(std::move(dictionary)),
      configuration_(std::move(configuration)),
      reranking_(measuredReranking()),
      state_(CompositionState::empty()),
      textReplacer_(kk::TextReplacer::withDefaultEmojiDictionary()) {
    applyUserDictionary();
}

// Chosen on the tuning split of the held-out text (sentences and weighted
// clauses through the session): without margins 64.7 % and 89.5 % first,
// with these 66.6 % and 90.4 %. A re-ranking margin of 4 scores 68.3 % on
// that (technical) text but lets the model, which favours kana and the
// spellings of its word list, turn everyday sentences (私は日本人です into
// 二本人, 思って into 重って, 今日は into きょうは). The word model's weight was
// chosen on the everyday development set (first 43.4 % without it, 45.7 % at
// 4, 45.9 % at 6 to 8 with more characters wrong, 45.7 % at 12, 45.3 % at 20); it
// lifts the technical sentences from 70.6 % to 72.4 % and the weighted
// clauses from 91.3 % to 92.0 %. The model inside the search (bigram lifts at
// 0.6, unigrams at 0.4, a word it lacks at -2) lifts the everyday development
// set from 46.4 % to 50.5 % first (characters wrong 10.3 % to 8.9 %) and the
// technical tuning sentences from 74.4 % to 77.6 %; 0.7 for both with -3.5
// scores 50.6 % but turns technical words typed alone (値 to 根: 95.0 % of the
// 300 frequent clause readings, against 97.0 %); lifts alone (no unigrams)
// favour rare words and lose 1 to 5 points, and the re-ranking's word weight
// at 2 or 6 changes nothing measurable beside it. The refiner's re-spellings
// that the word model scores more than half a point (log10) below the
// converter's first are taken only 8 above it: at a margin of 2 alone the
// refiner undid the converter's first on one everyday sentence in six it
// missed (京都 to 教徒, 降る to フル, 家の前 to 家ノ前: its character model is
// counted from technical prose). With the gate the everyday set scores 55.0 %
// first against 51.1 % (characters wrong 7.9 % against 8.8 %), the technical
// sentences 76.8 % against 75.8 %, the 300 frequent clause readings 97.0 %
// against 97.3 %; the margin 8 for every re-spelling scores 55.3 % everyday
// but turns 川 and 漢字 typed alone into 買わ and 幹事 (96.3 % of the 300), the
// gate without the sure margin 55.2 % everyday and 75.3 % technical; gates of
// 0.25 to 0.75 and sure margins of 6 to 12 lie within 1 point of these.
// The refiner's re-spellings into a conversion the re-ranking already scored
// and kept behind the first (最近 to 細菌, 全部 to 前部, 観光 to 刊行: the
// character model is counted from technical prose) need a lead of 6 in the
// re-ranking's score, which a sentence alone cannot get past the margin; words
// alone and a way back to the converter's first are left to the refiner.
// Through the session the everyday set scores 57.25 % against 56.53 %
// (characters wrong 7.40 % against 7.51 %), the technical sentences 78.15 %
// against 78.08 %, the 300 frequent clause readings 96.67 % against 97.00 %
// (なります to 成ります); a lead of 4 scores 57.13 % everyday and 77.90 %
// technical, and leaves the tuning sentences as they were (79.12 % against
// 78.81 % at 6); 8 scores 57.19 % and 77.47 %. Without the character model
// (share 0) the everyday set falls to 54.74 %, the technical sentences to
// 67.77 % and the 300 readings to 95.33 %; at 0.5 and 1.5 the everyday set
// scores 56.47 % and 54.44 %.
DuskellEngine::Reranking DuskellEngine::measuredReranking() {
    return Reranking{12.0f, 2.0f, 1.0f, 4.0f, 0.6f, 0.4f, -2.0f, 0.5f, 8.0f, 1.0f, 6.0f};
}

void DuskellEngine::linkWordModel() {
    kk::Kana2Kanji::WordLinks links;
    if (wordModel_ && reranking_.searchWeight != 0) {
        links.model = wordModel_;
        links.weight = reranking_.searchWeight;
        links.unigram = reranking_.searchUnigram;
        links.unknown = reranking_.searchUnknown;
    }
    converter_->setWordLinks(std::move(links));
}

void DuskellEngine::setReranking(const Reranking& reranking) {
    reranking_ = reranking;
    linkWordModel();
    if (loadedRefiner_) loadedRefiner_->setGuards({reranking_.refinerMargin, reranking_.refinerRareGap, reranking_.modelWeight});
}

DuskellEngine::~DuskellEngine() = default;

const std::vector<DuskellEngine::PhoneticSpelling>& DuskellEngine::phoneticSpellings() {
    static const std::vector<PhoneticSpelling> rows{
        {"は", "ワ", 2.0f}, {"へ", "エ", 2.0f}, {"を", "オ", 2.0f}, {"こんにちは", "コンニチワ", 0.0f},
        {"こんばんは", "コンバンワ", 0.0f}};
    return rows;
}

const std::vector<kk::Roman2KanaTypoRule>& DuskellEngine::singleNTypoRules() {
    static const std::vector<kk::Roman2KanaTypoRule> rules{{"n", "nn", 3.5f}};
    return rules;
}

kk::ConvertRequestOptions DuskellEngine::requestOptions(bool prediction) const {
    auto pellorn = kk::ConvertRequestOptions::PellornMode::off();
    if (configuration_.pellornModel) {
        std::optional<std::string> context;
        if (!leftContext_.empty()) context = text::suffix(leftContext_, leftSideContextLength);
        pellorn = kk::ConvertRequestOptions::PellornMode::on(kk::FileURL::fromPath(configuration_.pellornModel->string()),
                                                             10, false, std::nullopt, v3(std::move(context)));
    }
    return kk::ConvertRequestOptions(requestCandidateCount, configuration_.typoCorrection, prediction, false,
                                     kk::KeyboardLanguage::ja_JP, false, true, true, kk::LearningType::nothing, 0,
                                     false, configuration_.workingDirectory, configuration_.workingDirectory,
                                     textReplacer_, kk::KanaKanjiConverter::defaultSpecialCandidateProviders(),
                                     std::move(pellorn), false, metadata());
}

// Requests.

kk::ConversionResult DuskellEngine::request(const kk::ComposingText& input, const kk::ConvertRequestOptions& options) {
    if (requests_) return requests_->requestCandidates(input, options);
    return converter_->requestCandidates(input, options);
}

void DuskellEngine::stopConverter() {
    converter_->stopComposition();
    if (requests_) requests_->stopComposition();
}

const kk::ConversionResult& DuskellEngine::conversionResult(const kk::ComposingText& input) {
    if (const auto* kept = recentRequests_.find(input)) return *kept;
    auto result = request(input, requestOptions(configuration_.predictions));
    return recentRequests_.add(input, std::move(result));
}

kk::ConversionResult DuskellEngine::conversions(const kk::ComposingText& input) {
    kk::ConversionResult result = conversionResult(input);
    const auto prediction = [](const kk::Candidate& c) { return c.isPrediction; };
    std::erase_if(result.mainResults, prediction);
    std::erase_if(result.firstClauseResults, prediction);
    return result;
}

std::vector<kk::Candidate> DuskellEngine::leadingConversions(const kk::ComposingText& input, std::size_t count) {
    const auto& main = conversionResult(input).mainResults;
    std::vector<kk::Candidate> out;
    out.reserve(std::min(count, main.size()));
    for (const auto& candidate : main) {
        if (out.size() == count) break;
        if (!candidate.isPrediction) out.push_back(candidate);
    }
    return out;
}

// Configuration.

void DuskellEngine::applyUserDictionary() {
    std::vector<kk::DicdataElement> words = userWords_;
    const bool typedByRomaji = !configuration_.kanaInput;
    if (configuration_.phoneticRomaji && typedByRomaji) {
        const auto& phonetic = phoneticWordList();
        words.insert(words.end(), phonetic.begin(), phonetic.end());
    }
    converter_->importDynamicUserDictionary(std::move(words));
    converter_->setAdditionalRoman2KanaTypoRules(configuration_.contextualN && typedByRomaji
                                                     ? singleNTypoRules()
                                                     : std::vector<kk::Roman2KanaTypoRule>{});
    recentRequests_.reset();
}

const std::vector<kk::DicdataElement>& DuskellEngine::phoneticWordList() {
    if (phoneticWords_) return *phoneticWords_;
    kk::KanaKanjiConverter lookup(dictionary_);
    auto options = requestOptions(false);
    options.needTypoCorrection = false;
    options.pellornMode = kk::ConvertRequestOptions::PellornMode::off();
    std::vector<kk::DicdataElement> words;
    for (const auto& row : phoneticSpellings()) {
        kk::ComposingText input;
        input.insertAtCursorPosition(row.word, kk::InputStyle::direct());
        const auto result = lookup.requestCandidates(input, options);
        const std::string ruby = WidthConversion::katakana(row.word);
        const kk::DicdataElement* found = nullptr;
        for (const auto& candidate : result.mainResults) {
            for (const auto& element : candidate.data)
                if (element.word == row.word && element.ruby == ruby) {
                    found = &element;
                    break;
                }
            if (found) break;
        }
        if (found)
            words.emplace_back(row.word, row.pronounced, found->lcid, found->rcid, found->mid,
                               std::min(found->baseValue + found->adjust, 0.0f) - row.penalty, 0.0f);
        lookup.stopComposition();
    }
    phoneticWords_ = std::move(words);
    return *phoneticWords_;
}

void DuskellEngine::update(const Configuration& configuration) {
    const Configuration old = std::exchange(configuration_, configuration);
    recentRequests_.reset();
    dropStalePellorn();
    if (old.phoneticRomaji != configuration_.phoneticRomaji || old.contextualN != configuration_.contextualN ||
        old.kanaInput != configuration_.kanaInput)
        applyUserDictionary();
}

void DuskellEngine::replaceConverter(std::shared_ptr<kk::KanaKanjiConverter> converter) {
    converter_ = std::move(converter);
    recentRequests_.reset();
    linkWordModel();
}

void DuskellEngine::dropStalePellorn() {
    if (!loadedPellorn_ || loadedPellorn_ == configuration_.pellornModel || !state_.isEmpty()) return;
    replaceConverter(std::make_shared<kk::KanaKanjiConverter>(dictionary_));
    loadedPellorn_.reset();
    applyUserDictionary();
}

// User words.

kk::DicdataElement DuskellEngine::dictionaryForm(const UserWord& word) {
    const auto noun = kk::cid(kk::CIDData::一般名詞);
    return kk::DicdataElement(word.text, WidthConversion::katakana(word.reading), noun, noun,
                              kk::mid(kk::MIDData::一般), word.isEstablished ? establishedValue : tentativeValue);
}

void DuskellEngine::setUserWords(const std::vector<UserWord>& words) {
    userWords_.clear();
    userWords_.reserve(words.size());
    for (const auto& word : words) userWords_.push_back(dictionaryForm(word));
    applyUserDictionary();
    if (loadedRefiner_) loadedRefiner_->setUserWords(userWords_);
}

HomophoneRefiner& DuskellEngine::refiner() {
    if (!loadedRefiner_) {
        loadedRefiner_ = std::make_unique<HomophoneRefiner>(dictionary_, requestOptions(false));
        loadedRefiner_->setUserWords(userWords_);
        loadedRefiner_->setGuards({reranking_.refinerMargin, reranking_.refinerRareGap, reranking_.modelWeight});
    }
    return *loadedRefiner_;
}

// The neural model and the in-memory dictionary.

std::future<std::optional<DuskellEngine::PellornConverter>> DuskellEngine::loadPellorn(
    std::filesystem::path model, std::filesystem::path workingDirectory) {
    return std::async(std::launch::async, [model = std::move(model), workingDirectory = std::move(workingDirectory)]()
                                              -> std::optional<PellornConverter> {
        try {
            auto converter = std::make_shared<kk::KanaKanjiConverter>(kk::DicdataStore::withDefaultDictionary(false));
            const auto url = kk::FileURL::fromPath(model.string());
            const kk::ConvertRequestOptions options(
                requestCandidateCount, true, false, false, kk::KeyboardLanguage::ja_JP, false, true, true,
                kk::LearningType::nothing, 0, false, workingDirectory, workingDirectory, kk::TextReplacer::empty(),
                std::nullopt, kk::ConvertRequestOptions::PellornMode::on(url, 10, false, std::nullopt, v3(std::nullopt)),
                false, metadata());
            kk::ComposingText warmUp;
            warmUp.insertAtCursorPosition("あ", kk::InputStyle::direct());
            converter->requestCandidates(warmUp, options);
            converter->stopComposition();
            // The package records exactly this for a model that loaded without error.
            if (converter->pellStatus() != "load " + url.absoluteString) return std::nullopt;
            return PellornConverter{std::move(converter), model};
        } catch (const std::exception&) {
            // A missing default dictionary or a model that failed in use: no model.
            return std::nullopt;
        }
    });
}

std::future<DuskellEngine::MemoryDictionary> DuskellEngine::loadMemoryDictionary() {
    return std::async(std::launch::async, [] { return MemoryDictionary{kk::DicdataStore::withDefaultDictionary(true)}; });
}

void DuskellEngine::adopt(PellornConverter pellorn) {
    converter_->takePellornModel(*pellorn.converter);
    if (requests_) requests_->stopComposition();
    loadedPellorn_ = pellorn.modelFile;
    recentRequests_.reset();
}

void DuskellEngine::adopt(MemoryDictionary dictionary) {
    dictionary_ = std::move(dictionary.store);
    loadedRefiner_.reset();
    auto converter = std::make_shared<kk::KanaKanjiConverter>(dictionary_);
    if (loadedPellorn_) converter->takePellornModel(*converter_);
    replaceConverter(std::move(converter));
    applyUserDictionary();
}

}  // namespace ravo
