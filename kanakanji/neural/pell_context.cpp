/*
 * Loads a model through llama.cpp and runs token sequences of up to 512 ids on it. openModel
 * prepares the backend and then takes model, vocabulary and context in that order; tokenizeText
 * and tokenBytes translate between text and ids. computeLogits decodes just the part of a sequence
 * that the cache cannot supply, which works as long as prevInput_ matches what the cache holds.
 * During a decode llama.cpp calls abortCheck, and a passed deadline makes computeLogits return
 * nothing.
 */
#include "kanakanji/neural/pell_context.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "llama.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace kanakanji {

namespace {

// Set while a decode is being abandoned at its deadline: llama.cpp reports that
// as a failed compute, which is expected here and not worth a log line.
std::atomic<bool> abandoningDecode{false};

// llama.cpp's backend is process-wide: initialised once for every model,
// released when the process ends, never while a model may still be alive.
void ensureBackend() {
    struct Backend {
        Backend() {
            // Installed before the backend starts, so that messages from its start go through this
            // filter too.
            llama_log_set(
                [](ggml_log_level level, const char* text, void*) {
                    if (level != GGML_LOG_LEVEL_ERROR || abandoningDecode) return;
                    static const platform::Logger log("com.vessmark.inputmethod.Ravo", "neural");
                    log.error("llama.cpp: %{public}s", std::string(text));
                },
                nullptr);
            llama_backend_init();
        }
        ~Backend() { llama_backend_free(); }
    };
    // A function-local static is built once even when two threads arrive together; later calls
    // find it ready.
    static Backend backend;
}

}  // namespace

// 16 processors give 8 threads, 4 give 2, and 3 or fewer give 1.
int pellThreadCount(int processors) {
    const int threads = processors - 2 >= 2 ? processors - 2 : 1;
    return std::min(threads, 8);
}

std::unique_ptr<LlamaPellContext> LlamaPellContext::openModel(const std::string& path) {
    ensureBackend();
    auto modelParameters = llama_model_default_params();
    modelParameters.load_mode = LLAMA_LOAD_MODE_MMAP;  // the weights are mapped, not read in
    llama_model* model = llama_model_load_from_file(path.c_str(), modelParameters);
    if (!model) throw PellError::couldNotLoadModel(path);
    const llama_vocab* vocab = llama_model_get_vocab(model);
    if (!vocab) {
        // No object owns the model yet, so it has to be freed by hand here.
        llama_model_free(model);
        throw PellError::couldNotLoadVocab();
    }
    // The object comes before its context because contextParameters hands its address to llama.cpp
    // for the abort callback.
    std::unique_ptr<LlamaPellContext> context(new LlamaPellContext(model, nullptr, vocab));
    context->context_ = contextFactory()(model, context->contextParameters());
    if (!context->context_) throw PellError::couldNotLoadContext();  // the destructor frees the model
    return context;
}

LlamaPellContext::~LlamaPellContext() {
    // The context uses the model and goes first. It is null when openModel failed to make one.
    if (context_) llama_free(context_);
    if (model_) llama_model_free(model_);
}

llama_context_params LlamaPellContext::contextParameters() const {
    auto parameters = llama_context_default_params();
    parameters.n_ctx = 512;
    // As large as the context, so that a sequence computeLogits accepts fits into one batch.
    parameters.n_batch = 512;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    const int processors = reportedProcessors() > 0 ? reportedProcessors()
                                                    : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = pellThreadCount(processors);
    parameters.n_threads = threads;
    parameters.n_threads_batch = threads;
    parameters.abort_callback = &LlamaPellContext::abortCheck;
    parameters.abort_callback_data = const_cast<LlamaPellContext*>(this);
    return parameters;
}

int& LlamaPellContext::reportedProcessors() {
    static int processors = 0;
    return processors;
}

LlamaPellContext::ContextFactory& LlamaPellContext::contextFactory() {
    static ContextFactory factory = &llama_init_from_model;
    return factory;
}

// Reads the clock and deadline afresh at each call, so setDeadline takes effect without a new
// context. Without a clock or a deadline the decode runs on.
bool LlamaPellContext::abortCheck(void* self) {
    const auto* context = static_cast<const LlamaPellContext*>(self);
    const bool abandon = context->clock_ && context->deadline_ && context->clock_->now() >= *context->deadline_;
    if (abandon) abandoningDecode = true;
    return abandon;
}

void LlamaPellContext::resetModelContext() {
    // The new context exists before the old one goes, so a failure leaves a
    // working context behind instead of a freed one.
    llama_context* fresh = contextFactory()(model_, contextParameters());
    if (!fresh) throw PellError::couldNotLoadContext();
    llama_free(context_);
    context_ = fresh;
    // The new cache is empty; a kept prevInput_ would make computeLogits skip tokens that were not
    // decoded in it.
    prevInput_.clear();
    prevPrompt_.clear();
}

int LlamaPellContext::vocabularySize() const { return llama_vocab_n_tokens(vocab_); }
std::int32_t LlamaPellContext::bosToken() const { return llama_vocab_bos(vocab_); }
std::int32_t LlamaPellContext::eosToken() const { return llama_vocab_eos(vocab_); }

std::vector<std::int32_t> LlamaPellContext::tokenizeText(std::string_view text, bool addBOS, bool addEOS) const {
    const auto length = static_cast<std::int32_t>(text.size());
    // Starts with room for one id per byte, plus the start id. The final false in the calls below
    // makes llama.cpp read the spelling of a special token as plain text.
    std::vector<llama_token> tokens(static_cast<std::size_t>(length) + (addBOS ? 1 : 0));
    std::int32_t count = llama_tokenize(vocab_, text.data(), length, tokens.data(),
                                        static_cast<std::int32_t>(tokens.size()), addBOS, false);
    if (count < 0) {
        // The buffer was too small: llama.cpp says how large it must be.
        tokens.resize(static_cast<std::size_t>(-count));
        count = llama_tokenize(vocab_, text.data(), length, tokens.data(), static_cast<std::int32_t>(tokens.size()),
                               addBOS, false);
    }
    tokens.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (addEOS) tokens.push_back(eosToken());
    return tokens;
}

// Gives bytes rather than text because a token may hold part of a UTF-8 character. A piece of 12
// bytes does not fit the first buffer: the call returns -12 and is repeated with 12 bytes.
std::vector<std::uint8_t> LlamaPellContext::tokenBytes(std::int32_t token) const {
    std::vector<char> buffer(8, 0);
    std::int32_t count = llama_token_to_piece(vocab_, token, buffer.data(), static_cast<std::int32_t>(buffer.size()), 0, false);
    if (count < 0) {
        buffer.assign(static_cast<std::size_t>(-count), 0);
        count = llama_token_to_piece(vocab_, token, buffer.data(), static_cast<std::int32_t>(buffer.size()), 0, false);
    }
    if (count <= 0) return {};
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + std::min<std::int32_t>(count, static_cast<std::int32_t>(buffer.size())));
}

std::optional<LogitsView> LlamaPellContext::computeLogits(const std::vector<std::int32_t>& tokens, int startOffset) {
    const int count = static_cast<int>(tokens.size());
    if (!context_ || startOffset < 0 || startOffset >= count || count > 512) return std::nullopt;
    std::size_t common = 0;
    while (common < tokens.size() && common < prevInput_.size() && tokens[common] == prevInput_[common]) ++common;
    // Positions from startOffset on need logits and are decoded again even if cached. After 1 2 3
    // 4, the input 1 2 3 9 8 shares three tokens: startOffset 4 keeps 3 and decodes 9 8, while
    // startOffset 1 keeps 1 and decodes four.
    const int keep = std::min(startOffset, static_cast<int>(common));
    llama_memory_seq_rm(llama_get_memory(context_), -1, keep, -1);

    llama_batch batch = llama_batch_init(512, 0, 1);
    for (int i = keep; i < count; ++i) {
        const int at = batch.n_tokens++;
        batch.token[at] = tokens[static_cast<std::size_t>(i)];
        batch.pos[at] = i;
        batch.n_seq_id[at] = 1;
        batch.seq_id[at][0] = 0;
        // Rows come out for the marked tokens alone, in order, so row 0 of the view belongs to
        // startOffset.
        batch.logits[at] = i >= startOffset;
    }
    const int decoded = batch.n_tokens;
    const bool failed = llama_decode(context_, batch) != 0;
    // Cleared after success and failure alike, or later genuine errors would go unlogged.
    abandoningDecode = false;
    if (failed) {
        llama_batch_free(batch);
        // Whatever the failed decode left in the cache is not prevInput any more.
        llama_memory_seq_rm(llama_get_memory(context_), -1, keep, -1);
        prevInput_.resize(static_cast<std::size_t>(keep));
        return std::nullopt;
    }
    prevInput_ = tokens;
    lastDecodedCount_ = decoded;
    // The rows belong to the context, so freeing the batch does not touch them.
    LogitsView view{llama_get_logits(context_), count - startOffset, vocabularySize()};
    llama_batch_free(batch);
    return view;
}

}  // namespace kanakanji
