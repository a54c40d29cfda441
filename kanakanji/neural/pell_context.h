#pragma once
// One loaded neural conversion model over llama.cpp: the model, one inference
// context whose key-value cache holds the last decoded sequence, and the
// operations on it (tokens, logits with cache reuse, candidate evaluation,
// next-character ranking, greedy decoding). One caller at a time: every
// operation reads and writes the cache.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/neural_conversion.h"

struct llama_model;
struct llama_context;
struct llama_vocab;
struct llama_context_params;

namespace platform {
class Clock;
}

namespace kanakanji {

// Threads of a context for the processors the platform reports: two are left
// to the rest of the system, at least one, at most eight.
int pellThreadCount(int processors);

// The logit rows of one decode, valid until the next decode or reset.
struct LogitsView {
    const float* data = nullptr;
    int rows = 0;
    int vocabularySize = 0;
    const float* row(int r) const { return data + static_cast<std::ptrdiff_t>(r) * vocabularySize; }
};

class LlamaPellContext;

struct CandidateEvaluationResult {
    struct AlternativeConstraint {
        float probabilityRatio = 0;
        std::vector<std::uint8_t> prefixConstraint;
        bool operator==(const AlternativeConstraint&) const = default;
    };
    enum class Kind { error, pass, fixRequired, wholeResult };
    Kind kind = Kind::error;
    float score = 0;                                          // pass
    std::vector<AlternativeConstraint> alternativeConstraints;  // pass
    std::vector<std::uint8_t> prefixConstraint;               // fixRequired
    std::string wholeResult;                                  // wholeResult

    static CandidateEvaluationResult error() { return {}; }
    static CandidateEvaluationResult pass(float score, std::vector<AlternativeConstraint> alternatives) {
        return {Kind::pass, score, std::move(alternatives), {}, {}};
    }
    static CandidateEvaluationResult fixRequired(std::vector<std::uint8_t> prefix) {
        return {Kind::fixRequired, 0, {}, std::move(prefix), {}};
    }
    static CandidateEvaluationResult whole(std::string text) { return {Kind::wholeResult, 0, {}, {}, std::move(text)}; }
    bool operator==(const CandidateEvaluationResult&) const = default;
};

struct NextCharacterCandidate {
    std::string character;
    float value = 0;
    bool operator==(const NextCharacterCandidate&) const = default;
};

class LlamaPellContext final : public PellContext {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Throws PellError.
    static std::unique_ptr<LlamaPellContext> openModel(const std::string& path);
    ~LlamaPellContext() override;
    LlamaPellContext(const LlamaPellContext&) = delete;
    LlamaPellContext& operator=(const LlamaPellContext&) = delete;

    // A fresh context from the same model; the old one stays when none can be made (throws then).
    void resetModelContext() override;
    std::vector<std::pair<std::string, float>> rankNextCharacters(const std::string& leftSideContext,
                                                                  int count) override;

    llama_context_params contextParameters() const;
    std::vector<std::int32_t> tokenizeText(std::string_view text, bool addBOS, bool addEOS) const;
    std::vector<std::uint8_t> tokenBytes(std::int32_t token) const;
    // Rows for the positions from startOffset on; none when the decode is refused.
    std::optional<LogitsView> computeLogits(const std::vector<std::int32_t>& tokens, int startOffset);

    CandidateEvaluationResult scoreCandidate(std::string_view input, const Candidate& candidate,
                                             bool requestRichCandidates, const std::vector<std::uint8_t>& constraint,
                                             const std::optional<PellornPersonalization>& personalization,
                                             const ConvertRequestOptions::PellornVersionDependentMode& mode);
    std::vector<NextCharacterCandidate> rankNextCharacterCandidates(const std::string& leftSideContext, int count);
    std::string decodeGreedily(const std::string& prompt, int maxCount);

    int vocabularySize() const;
    std::int32_t bosToken() const;
    std::int32_t eosToken() const;
    const std::vector<std::int32_t>& prevInput() const { return prevInput_; }
    const std::vector<std::int32_t>& prevPrompt() const { return prevPrompt_; }
    // Tokens the last successful decode carried: what cache reuse saved shows here.
    int lastDecodedCount() const { return lastDecodedCount_; }

    // How contexts are made; tests put in a failing one.
    using ContextFactory = llama_context* (*)(llama_model*, llama_context_params);
    static ContextFactory& contextFactory();
    // The processor count contexts are sized for; 0 asks the platform. Tests of
    // tiny models on a busy machine run one thread, which their size calls for.
    static int& reportedProcessors();

    // A decode still running at the deadline is abandoned (and refused).
    void setDeadline(const platform::Clock* clock, std::optional<TimePoint> deadline) {
        clock_ = clock;
        deadline_ = deadline;
    }

private:
    LlamaPellContext(llama_model* model, llama_context* context, const llama_vocab* vocab)
        : model_(model), context_(context), vocab_(vocab) {}
    static bool abortCheck(void* self);

    llama_model* model_;
    llama_context* context_;
    const llama_vocab* vocab_;
    std::vector<std::int32_t> prevInput_;
    std::vector<std::int32_t> prevPrompt_;
    const std::int32_t n_len = 512;
    int lastDecodedCount_ = 0;
    const platform::Clock* clock_ = nullptr;
    std::optional<TimePoint> deadline_;
};

// The prompt of one evaluation, before normalisation.
std::string candidateEvaluationPrompt(std::string_view input, const Candidate& candidate,
                                      const ConvertRequestOptions::PellornVersionDependentMode& mode);
// Spaces become ideographic spaces and line feeds go.
std::string normalizedPromptText(std::string_view text);
// ln(a): a = n + 2 for readings of 1 to 4 characters, 2n for 5 to 15, 30 otherwise.
float wordBonus(std::size_t readingCharacters);

}  // namespace kanakanji
