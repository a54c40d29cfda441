#pragma once
// Writes a tiny llama-architecture model with ggml's GGUF writer, for the tests
// and benchmarks: a sentencepiece-style vocabulary with the control tokens, the
// 256 byte tokens, the prompt markers and a few Japanese pieces; one block;
// random weights from a fixed seed.
//
// With rules the blocks add nothing to the residual stream (their output
// projections are zero), so the logits of a position depend on its token alone,
// and each rule fixes which token the model prefers after a given one: a
// bigram model whose answers a test can predict.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ggml.h"
#include "gguf.h"

namespace kanakanji::testing {

struct TinyModelRule {
    std::string after;   // a vocabulary piece, "<s>" or "*" for every other token
    std::string prefer;  // a vocabulary piece or "</s>"
    float logit = 12;
};

struct TinyModelSpec {
    std::uint64_t seed = 20240601;
    int embedding = 32;
    int heads = 2;
    int feedForward = 64;
    int blocks = 1;
    std::vector<std::string> pieces;  // normal tokens beyond the defaults
    std::vector<TinyModelRule> rules;
    bool addEOSToken = false;  // the vocabulary asks for an end token on every tokenisation
    // Changes the keys before the file is written (a damaged model for the checks).
    std::function<void(gguf_context*, const std::vector<std::string>& vocabulary)> edit;
};

// The pieces every tiny model has: the markers of the prompts, kana and the words of the tests.
inline std::vector<std::string> tinyModelDefaultPieces() {
    std::vector<std::string> pieces = {"\uEE00", "\uEE01", "\uEE02", "\uEE03", "\uEE04", "\uEE05", "\uEE06",
                                       "。", "、", "　", "・", "辞書:", "プロフィール:", "・発言:"};
    for (const char* s : {"ア", "イ", "ニ", "ホ", "ン", "ゴ", "ヲ", "ュ", "ウ", "リ", "ョ", "ク", "ス", "ル", "キ", "ハ",
                          "ニホン", "ニホンゴ", "ニュウリョク", "スル", "キョウ"})
        pieces.push_back(s);
    for (const char* s : {"日", "本", "語", "日本", "日本語", "を", "入", "力", "入力", "す", "る", "する", "今", "今日",
                          "は", "愛", "藍", "が", "の", "に", "て", "で", "と", "も", "二", "ほ", "ん", "ご"})
        pieces.push_back(s);
    return pieces;
}

class TinyModelWriter {
public:
    explicit TinyModelWriter(TinyModelSpec spec) : spec_(std::move(spec)) {
        vocab_ = {"<unk>", "<s>", "</s>"};
        types_ = {2, 3, 3};  // unknown, control, control
        static const char* hex = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            vocab_.push_back(std::string("<0x") + hex[b >> 4] + hex[b & 15] + ">");
            types_.push_back(6);  // byte
        }
        auto pieces = tinyModelDefaultPieces();
        pieces.insert(pieces.end(), spec_.pieces.begin(), spec_.pieces.end());
        for (const auto& p : pieces) {
            if (id(p) >= 0) continue;
            vocab_.push_back(p);
            types_.push_back(1);  // normal
        }
    }

    int vocabularySize() const { return static_cast<int>(vocab_.size()); }
    int id(const std::string& piece) const {
        for (std::size_t i = 0; i < vocab_.size(); ++i)
            if (vocab_[i] == piece) return static_cast<int>(i);
        return -1;
    }

    void write(const std::filesystem::path& path) const {
        const int nEmbd = spec_.embedding, nVocab = vocabularySize(), nFF = spec_.feedForward;
        const std::size_t floats = static_cast<std::size_t>(nVocab) * nEmbd * 2 +
                                   static_cast<std::size_t>(spec_.blocks) * (4 * nEmbd * nEmbd + 3 * nEmbd * nFF + 2 * nEmbd) +
                                   nEmbd;
        ggml_init_params params{floats * sizeof(float) + 64 * ggml_tensor_overhead() + (1 << 16), nullptr, false};
        ggml_context* ctx = ggml_init(params);
        gguf_context* gguf = gguf_init_empty();
        gguf_set_val_str(gguf, "general.architecture", "llama");
        gguf_set_val_str(gguf, "general.name", "tiny");
        gguf_set_val_u32(gguf, "llama.context_length", 512);
        gguf_set_val_u32(gguf, "llama.embedding_length", static_cast<std::uint32_t>(nEmbd));
        gguf_set_val_u32(gguf, "llama.block_count", static_cast<std::uint32_t>(spec_.blocks));
        gguf_set_val_u32(gguf, "llama.feed_forward_length", static_cast<std::uint32_t>(nFF));
        gguf_set_val_u32(gguf, "llama.attention.head_count", static_cast<std::uint32_t>(spec_.heads));
        gguf_set_val_u32(gguf, "llama.attention.head_count_kv", static_cast<std::uint32_t>(spec_.heads));
        gguf_set_val_u32(gguf, "llama.rope.dimension_count", static_cast<std::uint32_t>(nEmbd / spec_.heads));
        gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
        gguf_set_val_u32(gguf, "general.file_type", 0);

        gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
        std::vector<const char*> tokens;
        std::vector<float> scores;
        for (std::size_t i = 0; i < vocab_.size(); ++i) {
            tokens.push_back(vocab_[i].c_str());
            // Longer pieces merge first.
            scores.push_back(types_[i] == 1 ? static_cast<float>(vocab_[i].size()) - static_cast<float>(i) * 1e-4f : 0.f);
        }
        gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
        gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
        gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types_.data(), types_.size());
        gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 0);
        gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
        gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", 2);
        gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", true);
        gguf_set_val_bool(gguf, "tokenizer.ggml.add_eos_token", spec_.addEOSToken);
        gguf_set_val_bool(gguf, "tokenizer.ggml.add_space_prefix", false);
        if (spec_.edit) spec_.edit(gguf, vocab_);

        std::uint64_t state = spec_.seed * 2862933555777941757ull + 3037000493ull;
        auto random = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return static_cast<float>(static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0);
        };
        const bool scripted = !spec_.rules.empty();
        auto tensor = [&](const std::string& name, int ne0, int ne1, float scale, bool zero = false) {
            ggml_tensor* t = ne1 > 0 ? ggml_new_tensor_2d(ctx, GGML_TYPE_F32, ne0, ne1) : ggml_new_tensor_1d(ctx, GGML_TYPE_F32, ne0);
            ggml_set_name(t, name.c_str());
            auto* data = static_cast<float*>(t->data);
            for (std::int64_t i = 0; i < ggml_nelements(t); ++i) data[i] = zero ? 0.f : random() * scale;
            return t;
        };
        auto ones = [&](const std::string& name, int ne0) {
            ggml_tensor* t = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, ne0);
            ggml_set_name(t, name.c_str());
            for (int i = 0; i < ne0; ++i) static_cast<float*>(t->data)[i] = 1.f;
            return t;
        };

        std::vector<ggml_tensor*> all;
        ggml_tensor* embd = tensor("token_embd.weight", nEmbd, nVocab, 0.5f);
        all.push_back(embd);
        for (int b = 0; b < spec_.blocks; ++b) {
            const std::string p = "blk." + std::to_string(b) + ".";
            all.push_back(ones(p + "attn_norm.weight", nEmbd));
            all.push_back(tensor(p + "attn_q.weight", nEmbd, nEmbd, 0.3f));
            all.push_back(tensor(p + "attn_k.weight", nEmbd, nEmbd, 0.3f));
            all.push_back(tensor(p + "attn_v.weight", nEmbd, nEmbd, 0.3f));
            all.push_back(tensor(p + "attn_output.weight", nEmbd, nEmbd, 0.3f, scripted));
            all.push_back(ones(p + "ffn_norm.weight", nEmbd));
            all.push_back(tensor(p + "ffn_gate.weight", nEmbd, nFF, 0.3f));
            all.push_back(tensor(p + "ffn_up.weight", nEmbd, nFF, 0.3f));
            all.push_back(tensor(p + "ffn_down.weight", nFF, nEmbd, 0.3f, scripted));
        }
        all.push_back(ones("output_norm.weight", nEmbd));
        ggml_tensor* output = tensor("output.weight", nEmbd, nVocab, 0.5f, scripted);
        all.push_back(output);
        if (scripted) script(static_cast<float*>(embd->data), static_cast<float*>(output->data));

        for (auto* t : all) gguf_add_tensor(gguf, t);
        const bool written = gguf_write_to_file(gguf, path.string().c_str(), false);
        gguf_free(gguf);
        ggml_free(ctx);
        if (!written) throw std::runtime_error("could not write " + path.string());
    }

private:
    // Each token with a rule of its own gets an embedding axis of its own;
    // every other token shares axis 0. The normed residual of a token on axis
    // k is sqrt(n) e_k, so the output row of v at column k is its logit there.
    void script(float* embd, float* output) const {
        const int nEmbd = spec_.embedding, nVocab = vocabularySize();
        std::map<int, int> axis;  // token → axis
        for (const auto& rule : spec_.rules) {
            if (rule.after == "*") continue;
            const int t = id(rule.after);
            if (t < 0) throw std::runtime_error("no piece " + rule.after);
            if (!axis.count(t)) axis[t] = static_cast<int>(axis.size()) + 1;
        }
        if (static_cast<int>(axis.size()) + 1 > nEmbd) throw std::runtime_error("too many rules");
        for (int v = 0; v < nVocab; ++v) {
            const auto found = axis.find(v);
            const int k = found == axis.end() ? 0 : found->second;
            for (int j = 0; j < nEmbd; ++j) embd[static_cast<std::size_t>(v) * nEmbd + j] = j == k ? 1.f : 0.f;
        }
        const float scale = 1.f / std::sqrt(static_cast<float>(nEmbd));
        for (const auto& rule : spec_.rules) {
            const int k = rule.after == "*" ? 0 : axis.at(id(rule.after));
            const int v = id(rule.prefer);
            if (v < 0) throw std::runtime_error("no piece " + rule.prefer);
            output[static_cast<std::size_t>(v) * nEmbd + k] = rule.logit * scale;
        }
    }

    TinyModelSpec spec_;
    std::vector<std::string> vocab_;
    std::vector<std::int32_t> types_;
};

}  // namespace kanakanji::testing
