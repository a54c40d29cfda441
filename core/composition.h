#pragma once
// What engines hand to the session and the session hands on: composition
// state, candidates, selection results, commits, engine traits.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/coding.h"

namespace ravo {

struct Candidate {
    enum class Name { person, place, other };

    // Where a candidate came from and how choosing it is carried out; the
    // alternatives are in discriminator order 0 to 6.
    struct Source {
        struct Engine {
            int index = 0;
            bool operator==(const Engine&) const = default;
        };
        struct Learned {
            bool operator==(const Learned&) const = default;
        };
        struct Computed {
            bool operator==(const Computed&) const = default;
        };
        struct Latin {
            bool operator==(const Latin&) const = default;
        };
        struct ChineseForm {
            bool operator==(const ChineseForm&) const = default;
        };
        struct ForeignWord {
            std::string spelling;
            bool operator==(const ForeignWord& o) const;
        };
        struct Model {
            bool learns = false;
            bool operator==(const Model&) const = default;
        };
        enum class Kind { engine, learned, computed, latin, chineseForm, foreignWord, model };

        std::variant<Engine, Learned, Computed, Latin, ChineseForm, ForeignWord, Model> value;

        static Source engine(int index) { return {Engine{index}}; }
        static Source learned() { return {Learned{}}; }
        static Source computed() { return {Computed{}}; }
        static Source latin() { return {Latin{}}; }
        static Source chineseForm() { return {ChineseForm{}}; }
        static Source foreignWord(std::string spelling) { return {ForeignWord{std::move(spelling)}}; }
        static Source model(bool learns) { return {Model{learns}}; }

        Kind kind() const { return static_cast<Kind>(value.index()); }
        bool is(Kind k) const { return kind() == k; }
        // The engine index, none for the other sources.
        std::optional<int> engineIndex() const;
        // The Latin spelling of a foreign word, none for the other sources.
        const std::string* foreignSpelling() const;
        // Whether a model suggestion may be learned, none for the other sources.
        std::optional<bool> modelLearns() const;

        bool operator==(const Source&) const = default;
    };

    std::string text;
    std::optional<std::string> annotation;
    Source source;
    std::optional<Name> name;

    Candidate(std::string text, Source source, std::optional<std::string> annotation = std::nullopt,
              std::optional<Name> name = std::nullopt)
        : text(std::move(text)), annotation(std::move(annotation)), source(std::move(source)), name(name) {}

    bool isProperNoun() const { return name.has_value(); }
    std::optional<int> engineIndex() const { return source.engineIndex(); }

    bool operator==(const Candidate& other) const;
};

RAVO_ENUM_CASES(Candidate::Name, RAVO_ENUM_CASE(Candidate::Name, person),
                RAVO_ENUM_CASE(Candidate::Name, place), RAVO_ENUM_CASE(Candidate::Name, other));

enum class CaretMotion { left, right, start, end };

struct Commit {
    struct Clause {
        std::string reading;
        std::string text;
        bool operator==(const Clause& other) const;
    };

    std::string text;
    std::string reading;
    std::vector<Clause> clauses;
    bool mayBeWord = false;
    // The text before the caret when the composition began; set by whoever knows it.
    std::optional<std::string> context;

    Commit(std::string text, std::string reading, std::vector<Clause> clauses = {}, bool mayBeWord = false)
        : text(std::move(text)), reading(std::move(reading)), clauses(std::move(clauses)), mayBeWord(mayBeWord) {}

    bool operator==(const Commit& other) const;
};

// A `Commit`, or `continued` when the choice was taken and the composition goes on.
struct SelectionResult {
    std::optional<Commit> commit;

    static SelectionResult committed(Commit c) { return SelectionResult{std::move(c)}; }
    static SelectionResult continued() { return SelectionResult{}; }
    bool isContinued() const { return !commit.has_value(); }
    bool isCommitted() const { return commit.has_value(); }

    bool operator==(const SelectionResult&) const = default;
};

struct EngineTraits {
    enum class Composition { live, staged, sentence };
    Composition composition;
    bool learnsCommits;
    bool takesRavoCandidates;
    bool revisesText;

    bool operator==(const EngineTraits&) const = default;
};

struct CompositionSegment {
    enum class Role { input, converted, focused };
    std::string text;
    Role role = Role::input;

    CompositionSegment(std::string text, Role role) : text(std::move(text)), role(role) {}
    bool operator==(const CompositionSegment& other) const;
};

struct CompositionState {
    enum class Phase { composing, converting };

    std::vector<CompositionSegment> segments;
    int caret = 0;  // in characters from the start of the marked text
    std::vector<Candidate> candidates;
    std::optional<int> highlightedIndex;
    Phase phase = Phase::composing;
    std::string reading;
    std::string typed;

    CompositionState() = default;
    CompositionState(std::vector<CompositionSegment> segments, int caret, std::vector<Candidate> candidates,
                     std::optional<int> highlightedIndex, Phase phase, std::string reading, std::string typed)
        : segments(std::move(segments)),
          caret(caret),
          candidates(std::move(candidates)),
          highlightedIndex(highlightedIndex),
          phase(phase),
          reading(std::move(reading)),
          typed(std::move(typed)) {}

    // The shared empty state engines reset to.
    static const CompositionState& empty();

    // No segments, or only empty ones; candidates and readings are not looked at.
    bool isEmpty() const;
    std::string markedText() const;
    const std::string& typedText() const { return typed.empty() ? reading : typed; }

    bool operator==(const CompositionState& other) const;
};

}  // namespace ravo

template <>
struct std::hash<ravo::Candidate::Source> {
    std::size_t operator()(const ravo::Candidate::Source& s) const noexcept;
};
template <>
struct std::hash<ravo::Candidate> {
    std::size_t operator()(const ravo::Candidate& c) const noexcept;
};
