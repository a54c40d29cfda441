/*
 * Fixes the value semantics of the composition types and the default behaviour of the engine
 * interface. Candidates, states, commits and selection results are built by hand and compared,
 * which shows which parts take part in equality. The last test drives a stub engine that overrides
 * just what the interface demands, so the calls it leaves out reach the base class.
 */
#include "core/composition.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/composition_engine.h"

using namespace ravo;
using Source = Candidate::Source;

// Sources compare with their payload: the engine index, the foreign word or the model flag. An
// empty annotation differs from none. Text compares by canonical equivalence, so a precomposed é
// equals e followed by a combining accent.
TEST(Candidate, EqualityTakesTextAnnotationSourceAndName) {
    EXPECT_NE(Candidate("你", Source::learned()), Candidate("你", Source::engine(0)));
    EXPECT_NE(Candidate("你", Source::engine(0)), Candidate("你", Source::engine(1)));
    EXPECT_NE(Candidate("a", Source::latin(), std::string("")), Candidate("a", Source::latin()));
    EXPECT_NE(Candidate("a", Source::latin(), std::nullopt, Candidate::Name::person), Candidate("a", Source::latin()));
    EXPECT_EQ(Candidate("\xC3\xA9", Source::foreignWord("cafe")), Candidate("e\xCC\x81", Source::foreignWord("cafe")));
    EXPECT_NE(Source::foreignWord("cafe"), Source::foreignWord("caffe"));
    EXPECT_NE(Source::model(true), Source::model(false));

    // The hash has to agree with that equality. The first two spellings collapse into one entry
    // and the third stays apart through its source, which leaves 2.
    std::unordered_set<Candidate> set{Candidate("\xC3\xA9", Source::computed()),
                                      Candidate("e\xCC\x81", Source::computed()),
                                      Candidate("\xC3\xA9", Source::learned())};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Candidate, DerivedProperties) {
    // An index exists for engine sources alone; others give no value rather than 0, which is a
    // real index.
    EXPECT_EQ(Candidate("x", Source::foreignWord("x")).engineIndex(), std::nullopt);
    EXPECT_EQ(Candidate("x", Source::engine(3)).engineIndex(), 3);
    EXPECT_TRUE(Candidate("x", Source::engine(3), std::nullopt, Candidate::Name::place).isProperNoun());
    EXPECT_EQ(Source::model(true).kind(), Source::Kind::model);
    // Pins the numeric position of the kind, so inserting another kind before it fails here.
    EXPECT_EQ(static_cast<int>(Source::foreignWord("a").kind()), 5);
}

TEST(CompositionState, EmptinessMarkedTextAndTypedText) {
    using Role = CompositionSegment::Role;
    CompositionState s;
    EXPECT_TRUE(s.isEmpty());
    // A segment without text does not count, and neither do candidates, reading or typed text:
    // emptiness depends on the text of the segments.
    s.segments = {CompositionSegment("", Role::input)};
    s.candidates = {Candidate("x", Source::engine(0))};
    s.reading = "ni";
    s.typed = "ni";
    EXPECT_TRUE(s.isEmpty());
    s.segments.push_back(CompositionSegment("你", Role::converted));
    EXPECT_FALSE(s.isEmpty());
    s.segments = {CompositionSegment("你", Role::converted), CompositionSegment("hao", Role::input)};
    EXPECT_EQ(s.markedText(), "你hao");
    EXPECT_EQ(CompositionState().markedText(), "");

    // With nothing in typed, typedText() falls back to the reading.
    s.typed = "";
    EXPECT_EQ(s.typedText(), "ni");
    s.typed = "nihao";
    s.reading = "";
    EXPECT_EQ(s.typedText(), "nihao");

    // Spells out each default, so a change to one of them in empty() shows up here.
    EXPECT_EQ(CompositionState::empty(),
              CompositionState({}, 0, {}, std::nullopt, CompositionState::Phase::composing, "", ""));
}

TEST(Commit, ContextAndSelectionResults) {
    Commit c("你好", "nihao", {{"ni", "你"}, {"hao", "好"}}, true);
    EXPECT_EQ(c.context, std::nullopt);
    Commit withContext = c;
    // The context takes part in equality, so setting it on the copy is enough to make the two
    // differ.
    withContext.context = "前";
    EXPECT_NE(withContext, c);
    EXPECT_EQ(SelectionResult::continued(), SelectionResult::continued());
    EXPECT_NE(SelectionResult::committed(c), SelectionResult::continued());
    EXPECT_EQ(SelectionResult::committed(c), SelectionResult::committed(c));
    // The pairs inside a commit are compared as well, here differing in the second half of one
    // pair.
    EXPECT_NE(Commit("a", "b", {{"x", "y"}}), Commit("a", "b", {{"x", "z"}}));
}

namespace {
// Provides only the requirements without defaults.
class MinimalEngine : public CompositionEngine {
public:
    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view) const override { return true; }
    // Appends a new segment on each call, which is enough to make the state visibly non-empty.
    void insert(std::string_view t) override {
        state_.segments.emplace_back(std::string(t), CompositionSegment::Role::input);
    }
    void deleteBackward() override {}
    void deleteForward() override {}
    void moveCaret(CaretMotion) override {}
    bool convert() override { return false; }
    void highlight(int) override {}
    SelectionResult select(int) override { return SelectionResult::continued(); }
    std::optional<Commit> commitConverted() override { return std::nullopt; }
    std::optional<Commit> commitRaw() override { return std::nullopt; }
    void clear() override { state_ = CompositionState::empty(); }
    // Goes through insert(), so restored text is added after what is already there.
    void restore(std::string_view r) override { insert(r); }

private:
    EngineTraits traits_{EngineTraits::Composition::live, false, false, false};
    CompositionState state_;
};
}  // namespace

TEST(CompositionEngine, DefaultsOfTheOptionalRequirements) {
    // Compiles just as long as the stub overrides every pure virtual function, so a new
    // requirement without a default breaks the build here.
    MinimalEngine engine;
    // Starts from a non-empty state, so that a default which cleared it would be noticed by the
    // comparison with before.
    engine.insert("ab");
    const auto before = engine.state();
    EXPECT_FALSE(engine.clearPending());
    EXPECT_EQ(engine.takeOverflow(), std::nullopt);
    EXPECT_FALSE(engine.insertLiteral("，"));
    engine.cancelConversion();
    engine.moveFocus(true);
    engine.resizeFocus(-1);
    engine.setLeftContext("前文");
    EXPECT_EQ(engine.state(), before);
    // This one is the stub's own override, not a default.
    engine.clear();
    EXPECT_EQ(engine.state(), CompositionState::empty());
}
