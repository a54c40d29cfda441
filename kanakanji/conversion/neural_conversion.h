#pragma once
// What the converter needs of the neural conversion: a loaded model with its
// context, the token n-gram models of personalisation, and the conversion
// loop. The neural package (kanakanji/neural/) provides the real implementations
// as builtIn(); emptied, opening a model fails and the converter runs on the
// lattice alone.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/composing/input_piece.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/kana2kanji.h"
#include "kanakanji/conversion/lattice.h"

namespace kanakanji {

class DicdataStoreState;
struct Kana2Kanji;

enum class PellErrorCode { couldNotLoadModel, couldNotLoadContext, couldNotLoadVocab };

class PellError : public std::runtime_error {
public:
    PellError(PellErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    static PellError couldNotLoadModel(const std::string& path) {
        return PellError(PellErrorCode::couldNotLoadModel, "could not load model weight at " + path);
    }
    static PellError couldNotLoadContext() { return PellError(PellErrorCode::couldNotLoadContext, "failed to load context"); }
    static PellError couldNotLoadVocab() { return PellError(PellErrorCode::couldNotLoadVocab, "failed to load vocab"); }
    PellErrorCode code() const { return code_; }

private:
    PellErrorCode code_;
};

class PellContext {
public:
    virtual ~PellContext() = default;
    // Recreates the context from the loaded model; throws PellError.
    virtual void resetModelContext() = 0;
    // At most `count` characters that may follow the context, with their probabilities, best first.
    virtual std::vector<std::pair<std::string, float>> rankNextCharacters(const std::string& leftSideContext,
                                                                          int count) = 0;
};

struct Pell {
    FileURL resourceURL;
    std::unique_ptr<PellContext> pellContext;
};

// The token n-gram models of personalisation and their tokenizer (kanakanji/neural/).
class PellTokenizer;
class EfficientNGram;

// The neural loop's state between requests.
struct PellornCache {
    Kana2Kanji::PrefixConstraint prefixConstraint;
    // The candidate the model accepted, or the one in hand when the call limit was reached.
    std::optional<Candidate> satisfyingCandidate;
    std::optional<ComposingText> inputData;
    std::optional<Lattice> cachedLattice;
};

struct PellornPersonalization {
    ConvertRequestOptions::PellornMode::PersonalizationMode mode;
    std::shared_ptr<EfficientNGram> base;
    std::shared_ptr<EfficientNGram> personal;
};

struct NeuralConversionResult {
    // None when the run gave up within its time budget: the lattice result stands.
    LatticeNodeRef result;
    Lattice lattice;
    std::optional<PellornCache> cache;
};

// The implementations the neural package provides.
struct NeuralConversionServices {
    // Opens a model file; throws PellError.
    std::function<std::unique_ptr<PellContext>(const std::string& path)> openModel;
    // These two give none when their files cannot be read.
    std::function<std::shared_ptr<PellTokenizer>()> makeTokenizer;
    std::function<std::shared_ptr<EfficientNGram>(const std::string& baseFileName, int n, double d,
                                                  const std::shared_ptr<PellTokenizer>& tokenizer)>
        makeNGram;
    std::function<NeuralConversionResult(
        const Kana2Kanji& converter, const ComposingText& inputData, Pell& model,
        const std::optional<PellornCache>& cache, int inferenceLimit, bool requestRichCandidates,
        const std::optional<PellornPersonalization>& personalization,
        const ConvertRequestOptions::PellornVersionDependentMode& versionDependentMode, DicdataStoreState& state)>
        runNeuralConversion;

    static NeuralConversionServices& shared();
    // The neural package's implementations, which shared() starts with.
    static NeuralConversionServices builtIn();
};

}  // namespace kanakanji
