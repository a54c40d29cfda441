// The helper that opens files a damaged copy of which can crash the library
// that reads them, in a process of its own (see platform/helper_process.h):
//   ravo-file-check model <path>   opens a GGUF model with llama.cpp as the
//                                  program does and decodes one token
//   ravo-file-check trie <path>    lists a marisa trie's keys on standard output,
//                                  each as its length in four bytes and its bytes
// Exit status 0 when the file served; 10 when it cannot be read; 11 when it is
// no file of the kind; anything else (an abort, a crash) is damage.
#include <marisa.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "llama.h"
#include "platform/files.h"
#include "platform/helper_process.h"

namespace {

constexpr int unreadable = 10, notOfTheKind = 11;

// The model with the program's model and context parameters, one thread.
int tryModel(const char* path) {
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    llama_backend_init();
    auto modelParameters = llama_model_default_params();
    modelParameters.load_mode = LLAMA_LOAD_MODE_MMAP;
    llama_model* model = llama_model_load_from_file(path, modelParameters);
    llama_context* context = nullptr;
    int status = notOfTheKind;
    if (model) {
        auto contextParameters = llama_context_default_params();
        contextParameters.n_ctx = 512;
        contextParameters.n_batch = 512;
        contextParameters.n_threads = 1;
        contextParameters.n_threads_batch = 1;
        context = llama_init_from_model(model, contextParameters);
    }
    if (const llama_vocab* vocab = model ? llama_model_get_vocab(model) : nullptr; context && vocab) {
        const std::string text = "\xE3\x81\x82";  // あ
        std::vector<llama_token> tokens(text.size() + 1);
        const int count = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                                         static_cast<int32_t>(tokens.size()), true, false);
        if (count > 0 && llama_decode(context, llama_batch_get_one(tokens.data(), count)) == 0 &&
            llama_get_logits_ith(context, -1))
            status = 0;
    }
    // Everything released, so that a leak check at exit finds nothing to report.
    if (context) llama_free(context);
    if (model) llama_model_free(model);
    llama_backend_free();
    return status;
}

int listTrie(const char* path) {
    std::string bytes;
    try {
        bytes = platform::readRegularFile(path, std::size_t{1} << 30);
    } catch (const platform::FileTooLargeError&) {
        return notOfTheKind;
    } catch (const platform::FileError&) {
        return unreadable;
    }
    // marisa's header, its zero included, and its 8-byte alignment.
    if (!bytes.starts_with(std::string_view("We love Marisa.", 16)) || bytes.size() % 8 != 0) return notOfTheKind;
    try {
        marisa::Trie trie;
        trie.map(bytes.data(), bytes.size());
        marisa::Agent agent;
        agent.set_query("", 0);
        std::string buffer;
        while (trie.predictive_search(agent)) {
            const auto length = static_cast<std::uint32_t>(agent.key().length());
            buffer.append(reinterpret_cast<const char*>(&length), sizeof length);
            buffer.append(agent.key().ptr(), length);
            if (buffer.size() >= (1 << 16)) {
                if (!platform::writeAll(1, buffer.data(), buffer.size())) return 2;
                buffer.clear();
            }
        }
        return platform::writeAll(1, buffer.data(), buffer.size()) ? 0 : 2;
    } catch (const marisa::Exception&) {
        return notOfTheKind;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // An assertion ends the helper at once, without looking for a debugger to print a backtrace.
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
    if (argc != 3) return 2;
    const std::string_view kind = argv[1];
    if (kind == "model") return tryModel(argv[2]);
    if (kind == "trie") return listTrie(argv[2]);
    return 2;
}
