// The neural package behind the converter's interfaces: llama.cpp models, the
// n-gram models of personalisation and the conversion loop under its budget.
#include "kanakanji/conversion/neural_conversion.h"
#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/neural_conversion_loop.h"
#include "kanakanji/neural/pell_context.h"
#include "kanakanji/neural/pell_model_check.h"
#include "kanakanji/neural/pell_tokenizer.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kanakanji {

namespace {

const platform::Logger& neuralLog() {
    static const platform::Logger log("com.vessmark.inputmethod.Ravo", "neural");
    return log;
}

}  // namespace

// The lambdas capture nothing, so the returned services hold no state of their own; the budget is
// looked up at each conversion.
NeuralConversionServices NeuralConversionServices::builtIn() {
    NeuralConversionServices services;
    services.openModel = [](const std::string& path) -> std::unique_ptr<PellContext> {
        // A damaged model must not stop the program at one of llama.cpp's assertions.
        return openCheckedModel(path);
    };
    // A constructor that throws becomes a logged notice and a null pointer, which makeNGram
    // accepts and answers with null. Conversion can then go on without personalisation models.
    services.makeTokenizer = []() -> std::shared_ptr<PellTokenizer> {
        try {
            return std::make_shared<PellTokenizer>();
        } catch (const std::exception& error) {
            neuralLog().notice("No n-gram tokenizer: %{public}s", std::string(error.what()));
            return nullptr;
        }
    };
    services.makeNGram = [](const std::string& baseFileName, int n, double d,
                            const std::shared_ptr<PellTokenizer>& tokenizer) -> std::shared_ptr<EfficientNGram> {
        if (!tokenizer) return nullptr;
        try {
            return std::make_shared<EfficientNGram>(baseFileName, n, d, tokenizer);
        } catch (const std::exception& error) {
            neuralLog().notice("No n-gram model: %{public}s", std::string(error.what()));
            return nullptr;
        }
    };
    services.runNeuralConversion = [](const Kana2Kanji& converter, const ComposingText& inputData, Pell& model,
                                      const std::optional<PellornCache>& cache, int inferenceLimit,
                                      bool requestRichCandidates,
                                      const std::optional<PellornPersonalization>& personalization,
                                      const ConvertRequestOptions::PellornVersionDependentMode& versionDependentMode,
                                      DicdataStoreState& state) {
        // Null when the model holds no context or one of another type. The evaluator then reports
        // an error, which ends the loop at its first verdict with the best lattice candidate
        // unsatisfied.
        auto* context = dynamic_cast<LlamaPellContext*>(model.pellContext.get());
        const NeuralBudget& budget = neuralConversionBudget();
        const auto deadline = budget.deadlineFromNow();
        // A decode still running at the deadline is abandoned inside llama.cpp.
        if (context) context->setDeadline(budget.clock, deadline);
        // Captures by reference, which is fine only because the loop calls it before this function
        // returns. Of the constraint, just the bytes are passed on, not the end mark or the
        // personal word flag.
        auto evaluate = [&](const std::string& input, const Candidate& candidate,
                            const Kana2Kanji::PrefixConstraint& constraint) {
            if (!context) return CandidateEvaluationResult::error();
            return context->scoreCandidate(input, candidate, requestRichCandidates, constraint.constraint,
                                           personalization, versionDependentMode);
        };
        // The qualified name is needed: inside this class the bare one would find the member being
        // assigned here, not the free function.
        auto result = kanakanji::runNeuralConversion(converter, inputData, cache, inferenceLimit, requestRichCandidates, state,
                                          evaluate, budget);
        // The context outlives this call, and a deadline left in place would already have passed
        // when it is next used.
        if (context) context->setDeadline(nullptr, std::nullopt);
        return result;
    };
    return services;
}

// Built on first use and handed out by mutable reference, so replacing a member changes it for
// everyone who uses the shared services.
NeuralConversionServices& NeuralConversionServices::shared() {
    static NeuralConversionServices services = builtIn();
    return services;
}

}  // namespace kanakanji
