#pragma once
// The katakana guesser's joint-sequence model, learned from pairs of a Latin
// spelling and its katakana: each pair is cut into graphones (1 to 3 letters
// with 0 to 3 kana units) by expectation-maximisation over all cuts, the best
// cut of every pair is counted as a graphone trigram sequence, and the counts
// are smoothed by interpolated Kneser-Ney into the weights the guesser reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_analysis/katakana_guesser.h"

namespace katakana_trainer {

// A spelling of the letters a to z and one katakana rendering of it.
struct Pair {
    std::string spelling;
    std::string katakana;
    bool operator==(const Pair&) const = default;
};

struct Graphone {
    std::string letters;
    std::string kana;
    bool operator==(const Graphone&) const = default;
};

// The katakana as units a graphone boundary may not split: a kana with the
// small kana after it (シャ, ティ, ファ). ー and ッ stand alone.
std::vector<std::string> kanaUnits(std::string_view katakana);

// The pair in the shape the model learns from: 1 to 32 letters a to z, and
// katakana without the middle dots and equals signs EDICT puts between the
// words of a compound (the folded spelling has nothing to place them by).
// Whether its kana can be cut into graphones is for `align` to find.
std::optional<Pair> trainable(std::string_view spelling, std::string_view katakana);

// One spelling in ten, chosen by a hash of its letters, is never trained on.
bool heldOut(std::string_view spelling);

struct Options {
    // Learn only from pairs whose spelling and katakana share their consonant
    // outline (lexicon_generator::soundsAlike): a gloss that translates the
    // word, as EDICT's often do, teaches the model nothing it should guess.
    bool transliterationsOnly = true;
    // A graphone's letters and kana units while aligning, and at most this
    // many more units than letters in one graphone.
    int maximumLetters = 3;
    int maximumUnits = 2;
    int extraUnits = 1;
    int iterations = 12;
    // From this iteration on a graphone expected fewer than `minimumCount`
    // times is dropped; pairs that then have no cut leave the training.
    int pruneAfter = 3;
    double minimumCount = 3;
    // Trigrams seen fewer times are left to the bigrams.
    int minimumTrigramCount = 1;
};

struct Alignment {
    std::vector<Graphone> graphones;
    // Per pair: its best cut as graphone numbers, empty when it has none.
    std::vector<std::vector<std::uint32_t>> cuts;
};

// Expectation-maximisation of graphone unigram probabilities over every cut
// of every pair, then each pair's most probable cut. A spelling of anything
// but 1 to 32 letters a to z has no cut.
Alignment align(const std::vector<Pair>& pairs, const Options& options = {});

// The trigram model of the cuts, numbered as the guesser wants: the word start
// 0, the word end 1, then the graphones in order of their letters.
ravo::KatakanaGuesser::Model model(const Alignment& alignment, const Options& options = {});

// The pairs whose spelling and katakana share their consonant outline.
std::vector<Pair> transliterations(const std::vector<Pair>& pairs);

struct Training {
    ravo::KatakanaGuesser::Model model;
    std::size_t pairs = 0;  // the pairs the model counts
};

// Aligns the pairs (only the transliterations, as the options say) and
// builds the model of their cuts.
Training train(const std::vector<Pair>& pairs, const Options& options = {});

struct Evaluation {
    std::size_t spellings = 0;
    std::size_t first = 0;  // the first guess is one of the spelling's renderings
    std::size_t five = 0;   // one of the first five is
    // Mean over spellings of the edit distance in characters of the first
    // guess to the nearest rendering, over that rendering's length (1 without
    // a guess).
    double characterError = 0;

    double firstRate() const { return spellings ? double(first) / double(spellings) : 0; }
    double fiveRate() const { return spellings ? double(five) / double(spellings) : 0; }
};

// Guesses each distinct spelling of `pairs` (5 renderings, beam 10) against
// all its renderings there. `sample`, when non-zero, takes every k-th spelling
// so that about that many are tried.
Evaluation evaluate(const ravo::KatakanaGuesser& guesser, const std::vector<Pair>& pairs, std::size_t sample = 0);

}  // namespace katakana_trainer
