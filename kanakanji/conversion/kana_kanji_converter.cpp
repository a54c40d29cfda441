/*
 * Turns typed kana or roman input into kanji candidates, keeping enough state between requests
 * that a small edit does not need a whole new lattice. A request first brings the dictionary state
 * in line with its options, then gets a lattice from the neural loop or from one of the
 * dictionary-based builds, and hands it to result assembly. The remembered input and the kept
 * lattice describe the same composition and have to change together; ending a composition clears
 * both. Learning runs beside this: committed words go to the learning memory, and the last one is
 * remembered as context for the next.
 */
#include "kanakanji/conversion/kana_kanji_converter.h"

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/converter_utils.h"
#include "kanakanji/dictionary/default_dictionary.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "kanakanji/log.h"
#include "platform/text.h"

namespace kanakanji {

const SpecialCandidateProviders& KanaKanjiConverter::defaultSpecialCandidateProviders() {
    // Built once, on the first call, and shared by reference afterwards, so callers must not
    // expect a fresh list.
    static const SpecialCandidateProviders providers = {
        SpecialCandidateProvider::calendar(),       SpecialCandidateProvider::emailAddress(),
        SpecialCandidateProvider::unicode(),        SpecialCandidateProvider::version(),
        SpecialCandidateProvider::timeExpression(), SpecialCandidateProvider::commaSeparatedNumber()};
    return providers;
}

// The store pointer is copied into the converter rather than moved, because it is dereferenced
// again to prepare the dictionary state; a null store is therefore not allowed. The languages none
// and ja_JP start out marked as initialized, since they have no word list to warm up.
KanaKanjiConverter::KanaKanjiConverter(std::shared_ptr<DicdataStore> dicdataStore,
                                       std::shared_ptr<platform::SpellChecker> checker)
    : converter_{dicdataStore, {}},
      checker_{std::move(checker)},
      checkerInitialized_{{KeyboardLanguage::none, true}, {KeyboardLanguage::ja_JP, true}},
      dicdataStoreState_(dicdataStore->prepareState()) {}

KanaKanjiConverter::KanaKanjiConverter(const std::filesystem::path& dictionaryURL, bool preloadDictionary)
    : KanaKanjiConverter(std::make_shared<DicdataStore>(dictionaryURL, preloadDictionary)) {}

std::unique_ptr<KanaKanjiConverter> KanaKanjiConverter::withDefaultDictionary(bool preloadDictionary) {
    return std::make_unique<KanaKanjiConverter>(DicdataStore::withDefaultDictionary(preloadDictionary));
}

KanaKanjiConverter::~KanaKanjiConverter() = default;

// Requests.

std::optional<Kana2Kanji::Result> KanaKanjiConverter::startRequest(const ComposingText& inputData,
                                                                  const ConvertRequestOptions& options) {
    // Returning here leaves the learning memory, the dictionary state and the kept lattice as they
    // were.
    if (inputData.convertTarget.empty()) return std::nullopt;
    // The reset comes before the lattice is built, so this very request already converts without
    // the old learned words.
    if (options.shouldResetMemory) {
        dicdataStoreState_->learningMemoryManager.reset();
        runLearningOperation();
    }
    dicdataStoreState_->updateFromOptions(options);
    return buildLatticeForInput(inputData, options);
}

ConversionResult KanaKanjiConverter::requestCandidates(const ComposingText& inputData,
                                                       const ConvertRequestOptions& options) {
    auto built = startRequest(inputData, options);
    if (!built) return {};
    // Just the lattice is given away here. The end node is passed by reference and stays owned by
    // the local result, which lives until assembly returns.
    return assembleConversionResult(inputData, *built->eos, std::move(built->lattice), options);
}

std::vector<std::vector<DicdataElement>> KanaKanjiConverter::requestSpellings(const ComposingText& inputData,
                                                                              std::string_view reading,
                                                                              const ConvertRequestOptions& options) {
    // Takes the same path as a candidate request, so it also moves the remembered input and
    // lattice forward, and the two kinds of request can be mixed within one composition.
    auto built = startRequest(inputData, options);
    if (!built) return {};
    return assembleSpellings(inputData, *built->eos, std::move(built->lattice), options, reading);
}

// Tries the neural loop first, then picks the cheapest dictionary build that fits: from scratch
// with no remembered input, reuse for equal input, shrinking after a commit, and otherwise an
// update after an edit. The chosen way is recorded in lastBuild_, which the next call reads to
// learn who made the kept lattice.
std::optional<Kana2Kanji::Result> KanaKanjiConverter::buildLatticeForInput(const ComposingText& inputData,
                                                                          const ConvertRequestOptions& options) {
    // A lattice the neural loop made shares its nodes with the loop's cache.
    const bool keptLatticeFromLoop = lastBuild_ == LatticeBuild::neural;
    // Must follow the line above, which needs the value left by the previous call.
    lastBuild_ = LatticeBuild::none;
    if (inputData.convertTarget.empty()) return std::nullopt;
    const bool needTypoCorrection = options.needTypoCorrection.value_or(false);
    const auto& pellorn = options.pellornMode;
    auto& services = NeuralConversionServices::shared();
    // The model is asked for even where no neural loop is built in, so that a
    // failed load shows in pellStatus; conversion then stays on the lattice.
    if (pellorn.enabled) {
        if (Pell* model = getModel(pellorn.weightURL); model && services.runNeuralConversion) {
            auto personalization = loadPersonalizationModels(pellorn.personalizationMode);
            auto result = services.runNeuralConversion(converter_, inputData, *model, pellornCache_,
                                                       pellorn.inferenceLimit, pellorn.requestRichCandidates,
                                                       personalization, pellorn.versionDependentMode,
                                                       *dicdataStoreState_);
            // The cache is taken back even when the run gave no result, so the work it did manage
            // is there for the next request.
            pellornCache_ = std::move(result.cache);
            if (result.result) {
                previousInputData_ = inputData;
                lastBuild_ = LatticeBuild::neural;
                return Kana2Kanji::Result{result.result, std::move(result.lattice)};
            }
            // Out of time: the lattice result stands. The run reset the paths
            // of the lattice it kept last time, so that one is not updated.
            if (keptLatticeFromLoop) {
                // Forgetting the input is what sends the code below to the from-scratch build; the
                // lattice is dropped with it so the two never disagree.
                previousInputData_.reset();
                lattice_ = Lattice();
            }
        }
    }
    if (!previousInputData_) {
        lastBuild_ = LatticeBuild::fromScratch;
        auto result = converter_.buildLatticeFromScratch(inputData, options.N_best, needTypoCorrection, std::nullopt,
                                                         *dicdataStoreState_);
        previousInputData_ = inputData;
        return result;
    }
    const ComposingText previous = *previousInputData_;
    // The kept lattice moves into the build; result assembly keeps the new one.
    if (previous == inputData) {
        lastBuild_ = LatticeBuild::reusedForSameInput;
        auto result = converter_.reuseLatticeForSameInput(previous, std::move(lattice_));
        previousInputData_ = inputData;
        return result;
    }
    // After the front of the text is committed, what remains is the tail of the old input: with a,
    // b, c, d, e before and a, b, c committed, the new input is d, e. The completed part is used
    // up here, so a later edit is not taken for another commit.
    if (completedData_ && hasSuffix(previous.input, inputData.input)) {
        lastBuild_ = LatticeBuild::updatedAfterCommit;
        auto result = converter_.updateLatticeAfterCommit(inputData, *completedData_, options.N_best, previous,
                                                      std::move(lattice_));
        previousInputData_ = inputData;
        completedData_.reset();
        return result;
    }
    lastBuild_ = LatticeBuild::updatedAfterEdit;
    // Input elements and surface characters are compared separately, because one key can rewrite
    // kana already shown. Going from k, a, k (shown as かk) to k, a, k, i (shown as かき) shares
    // three inputs but one character, so the counts are 0 removed and 1 added for input, 1 removed
    // and 1 added for surface.
    const auto commonInput = commonPrefix(previous.input, inputData.input).size();
    const auto oldCharacters = kanakanji::characters(previous.convertTarget);
    const auto newCharacters = kanakanji::characters(inputData.convertTarget);
    // The platform's common prefix of two strings: equal characters from the start.
    std::size_t commonSurface = 0;
    while (commonSurface < oldCharacters.size() && commonSurface < newCharacters.size() &&
           platform::text::canonicallyEqual(oldCharacters[commonSurface].text(), newCharacters[commonSurface].text()))
        ++commonSurface;
    const Kana2Kanji::EditCounts counts{static_cast<int>(previous.input.size() - commonInput),
                                        static_cast<int>(inputData.input.size() - commonInput),
                                        static_cast<int>(oldCharacters.size() - commonSurface),
                                        static_cast<int>(newCharacters.size() - commonSurface)};
    auto result = converter_.updateLatticeAfterEdit(inputData, options.N_best, counts, previous, std::move(lattice_),
                                                    needTypoCorrection, *dicdataStoreState_);
    previousInputData_ = inputData;
    return result;
}

// Keeps the last pair of models for as long as the mode stays equal, and gives nothing when no
// mode is set or a needed factory is absent. Callers must cope with an empty result.
std::optional<PellornPersonalization> KanaKanjiConverter::loadPersonalizationModels(
    const std::optional<ConvertRequestOptions::PellornMode::PersonalizationMode>& mode) {
    if (!mode) return std::nullopt;
    if (pellornPersonalization_ && pellornPersonalization_->mode == *mode) return pellornPersonalization_;
    auto& services = NeuralConversionServices::shared();
    if (!services.makeTokenizer || !services.makeNGram) return std::nullopt;
    // One tokenizer serves both models, so their token numbering agrees.
    const auto tokenizer = services.makeTokenizer();
    pellornPersonalization_ = PellornPersonalization{*mode,
                                                     services.makeNGram(mode->baseNgramLanguageModel, mode->n, mode->d, tokenizer),
                                                     services.makeNGram(mode->personalNgramLanguageModel, mode->n, mode->d, tokenizer)};
    return pellornPersonalization_;
}

// Returns a pointer owned by pell_, valid until another model replaces it or it is handed to
// another converter; null means no usable model. Each outcome rewrites pellStatus_, so the status
// tells about the latest call, not about the model still held.
Pell* KanaKanjiConverter::getModel(const FileURL& modelURL) {
    if (pell_ && pell_->resourceURL == modelURL) {
        pellStatus_ = "load " + modelURL.absoluteString;
        return pell_.get();
    }
    const auto& open = NeuralConversionServices::shared().openModel;
    if (!open) {
        // No model library here: fail as it would, without throwing on every key.
        pellStatus_ = "load " + modelURL.absoluteString + "    " + PellError::couldNotLoadModel(modelURL.path()).what();
        return nullptr;
    }
    // Opened in a local first, so a failed load leaves the model already held in place, and going
    // back to its URL needs no new load. A failed URL is not remembered and is tried again on the
    // next call.
    auto model = std::make_unique<Pell>(Pell{modelURL, nullptr});
    try {
        model->pellContext = open(modelURL.path());
    } catch (const std::exception& error) {
        pellStatus_ = "load " + modelURL.absoluteString + "    " + error.what();
        return nullptr;
    }
    pell_ = std::move(model);
    pellStatus_ = "load " + modelURL.absoluteString;
    return pell_.get();
}

// Both compositions are ended before the move: the other one while it still has its model, so the
// context is reset, and this one so that no cache from its old model meets the new one. The other
// converter must be a different object.
void KanaKanjiConverter::takePellornModel(KanaKanjiConverter& other) {
    other.stopComposition();
    stopComposition();
    pell_ = std::move(other.pell_);
    pellStatus_ = std::move(other.pellStatus_);
    other.pell_.reset();
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    other.pellStatus_.clear();
}

// Forgets all that belongs to the running composition but keeps the model loaded and leaves the
// dictionary state and learning memory alone. With the remembered input gone, the next dictionary
// build starts from scratch, and with lastData_ gone, the next commit is not learned as following
// the previous word.
void KanaKanjiConverter::stopComposition() {
    if (pell_ && pell_->pellContext) {
        try {
            pell_->pellContext->resetModelContext();
        } catch (const std::exception&) {
            // The composition ends all the same.
        }
    }
    pellornPersonalization_.reset();
    pellornCache_.reset();
    previousInputData_.reset();
    lattice_ = Lattice();
    completedData_.reset();
    lastData_.reset();
}

// Each way of failing gives an empty list. The model is fetched before the version check, so a
// request with the wrong version can still load a model and change the status.
std::vector<std::pair<std::string, float>> KanaKanjiConverter::predictNextCharacter(
    const std::string& leftSideContext, int count, const ConvertRequestOptions& options) {
    Pell* model = getModel(options.pellornMode.weightURL);
    if (!model) {
        log().notice("pell-v2 model unavailable");
        return {};
    }
    if (options.pellornMode.versionDependentMode.version() != ConvertRequestOptions::PellVersion::v2) {
        log().notice("next character prediction requires pell-v2 models, not pell-v1 nor pell-v3 and later");
        return {};
    }
    if (!model->pellContext) return {};
    return model->pellContext->rankNextCharacters(leftSideContext, count);
}

Candidate KanaKanjiConverter::mergeCandidates(const Candidate& left, const Candidate& right) const {
    return converter_.joinCandidates(left, right);
}

// The whole text has to equal a bracket or quote pair. For "()" the cursor moves back one to sit
// between the two marks; "{{}}" has two closing marks, so it moves back two. Other text asks for
// no action.
std::vector<CompleteAction> KanaKanjiConverter::getAppropriateActions(const Candidate& candidate) {
    static const std::string_view pairs[] = {"[]", "()", "｛｝", "〈〉", "〔〕", "（）", "「」", "『』",
                                             "【】", "{}", "<>", "《》", "\"\"", "''", "””"};
    for (auto pair : pairs)
        if (candidate.text == pair) return {CompleteAction::moveCursor(-1)};
    if (candidate.text == "{{}}") return {CompleteAction::moveCursor(-2)};
    return {};
}

// Dictionary state.

void KanaKanjiConverter::setKeyboardLanguage(KeyboardLanguage language) {
    dicdataStoreState_->keyboardLanguage = language;
    // A language missing from the map counts as not yet initialized. The language itself is set
    // above this test, so switching back to a warmed-up one still takes effect.
    if (const auto found = checkerInitialized_.find(language); found != checkerInitialized_.end() && found->second)
        return;
    // Reading a word list takes a while: do it once, before the first real request.
    if (language == KeyboardLanguage::en_US) (void)checker_.checker->completions("a", "en-US");
    if (language == KeyboardLanguage::el_GR) (void)checker_.checker->completions("a", "el-GR");
    checkerInitialized_[language] = true;
}

void KanaKanjiConverter::importDynamicUserDictionary(std::vector<DicdataElement> words) {
    dicdataStoreState_->setDynamicUserDictionary(std::move(words));
}

void KanaKanjiConverter::setAdditionalRoman2KanaTypoRules(const std::vector<Roman2KanaTypoRule>& rules) {
    // A lattice built under the old rules cannot be extended under new ones, so the composition
    // ends when the setter reports true.
    if (dicdataStoreState_->setAdditionalTypoRules(rules)) stopComposition();
}

void KanaKanjiConverter::updateUserDictionaryURL(const std::filesystem::path& url) {
    dicdataStoreState_->updateUserDictionaryURL(detail::folderOrNone(url));
}

void KanaKanjiConverter::updateLearningConfig(const LearningConfig& config) {
    if (config == dicdataStoreState_->learningMemoryManager.config()) return;
    dicdataStoreState_->updateLearningConfig(config);
}

// Learning.

void KanaKanjiConverter::runLearningOperation() {
    dicdataStoreState_->memoryLOUDS.reset();
    dicdataStoreState_->memoryHasLoaded = false;
}

void KanaKanjiConverter::updateLearningData(const Candidate& candidate) {
    dicdataStoreState_->learnCommittedCandidate(candidate, lastData_);
    // Overwritten after the learning call, which needs the previous word as context. A candidate
    // without data clears the context, since back() on an empty vector is undefined.
    lastData_ = candidate.data.empty() ? std::nullopt : std::optional<DicdataElement>(candidate.data.back());
}

// Learns a prediction accepted after a commit. An additional prediction is learned as following
// the candidate's words; any other kind replaces the words at the candidate's end.
void KanaKanjiConverter::updateLearningData(const Candidate& candidate,
                                            const PostCompositionPredictionCandidate& prediction) {
    using Kind = PostCompositionPredictionCandidate::PredictionType::Kind;
    const auto& type = prediction.type;
    if (candidate.isLearningTarget) {
        std::vector<DicdataElement> data = candidate.data;
        if (type.kind == Kind::additional) {
            dicdataStoreState_->learningMemoryManager.learn(data, type.data);
        } else {
            // With three words and one target word, two are kept. If the target were longer than
            // the data, the unsigned subtraction would wrap to a huge size, so zero is used
            // instead.
            const auto keep = data.size() > type.targetData.size() ? data.size() - type.targetData.size() : 0;
            data.resize(keep);
            dicdataStoreState_->learningMemoryManager.learn(data, type.replacementData);
        }
    }
    // Set even when the candidate is not to be learned, because the next commit still follows this
    // word.
    lastData_ = type.lastElement();
}

void KanaKanjiConverter::commitUpdateLearningData() {
    // Saved before the loaded copy is dropped, so that a later load finds the newly learned words.
    dicdataStoreState_->learningMemoryManager.save();
    runLearningOperation();
}

void KanaKanjiConverter::forgetMemory(const Candidate& candidate) {
    dicdataStoreState_->learningMemoryManager.forgetMemory(candidate.data);
    runLearningOperation();
}

void KanaKanjiConverter::resetMemory() {
    dicdataStoreState_->learningMemoryManager.reset();
    runLearningOperation();
}

// Candidates come out in the order of the providers in the options, with no sorting or removal of
// duplicates, so two providers offering the same text give two entries.
std::vector<Candidate> KanaKanjiConverter::collectSpecialCandidates(const ComposingText& inputData,
                                                                    const ConvertRequestOptions& options) const {
    std::vector<Candidate> result;
    for (const auto& provider : options.specialCandidateProviders) {
        auto candidates = provider->provideCandidates(this, inputData, options);
        result.insert(result.end(), std::make_move_iterator(candidates.begin()), std::make_move_iterator(candidates.end()));
    }
    return result;
}

}  // namespace kanakanji
