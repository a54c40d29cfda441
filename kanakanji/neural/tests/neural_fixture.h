/*
 * Supplies small models written to disk with an open context, and words and candidates built by
 * hand without a dictionary. A model is written from its spec first and then opened, and its
 * writer is kept so tests can look up the ids of pieces.
 */
#pragma once
// Tiny models written into a temporary folder, and the candidates the neural tests judge.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kanakanji/conversion/candidate.h"
#include "kanakanji/dictionary/tests/dictionary_fixture.h"
#include "kanakanji/neural/pell_context.h"
#include "kanakanji/neural/tests/tiny_model.h"

namespace kanakanji::testing {

struct TinyModel {
    TinyModelWriter writer;
    std::unique_ptr<LlamaPellContext> context;
    int id(const std::string& piece) const { return writer.id(piece); }
};

// A tiny model decodes fastest on one thread; more only wait for each other.
inline void runOneThread() { LlamaPellContext::reportedProcessors() = 1; }

// The file stays in the folder under the given name, so models that are open together there need
// different names.
inline TinyModel openTinyModel(const TemporaryFolder& folder, TinyModelSpec spec = {},
                               const std::string& name = "tiny.gguf") {
    runOneThread();
    TinyModelWriter writer(std::move(spec));
    const auto path = folder.path() / name;
    writer.write(path);
    auto context = LlamaPellContext::openModel(path.string());
    return TinyModel{std::move(writer), std::move(context)};
}

// Everything but text, reading and metadata is fixed, so words differ only in what a review looks
// at.
inline DicdataElement neuralWord(const std::string& word, const std::string& ruby,
                                 DicdataElementMetadata metadata = DicdataElementMetadata::empty) {
    return DicdataElement(word, ruby, 1285, 1285, 501, -5, 0, metadata);
}

// A candidate of the words in order.
inline Candidate candidateOf(std::vector<DicdataElement> words, float value = -10) {
    std::string text;
    // The text is joined before the words are moved into the candidate.
    for (const auto& w : words) text += w.word;
    return Candidate(text, value, ComposingCount::inputCount(0), 501, std::move(words));
}

inline std::vector<std::uint8_t> utf8Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace kanakanji::testing

namespace kanakanji {
// GoogleTest finds this by the argument's namespace, so it has to stand beside the type. The names
// are indexed by the enum value and must keep its order.
inline void PrintTo(const CandidateEvaluationResult& r, std::ostream* os) {
    static const char* kinds[] = {"error", "pass", "fixRequired", "wholeResult"};
    *os << kinds[static_cast<int>(r.kind)] << "(score " << r.score << ", prefix \""
        << std::string(r.prefixConstraint.begin(), r.prefixConstraint.end()) << "\", whole \"" << r.wholeResult << "\", "
        << r.alternativeConstraints.size() << " alternatives)";
}
}  // namespace kanakanji
