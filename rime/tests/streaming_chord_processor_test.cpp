/*
 * Feeds key presses and releases straight into a chord processor and checks the engine's input,
 * prompt and committed text after them. A test calls configure first, which loads a schema into
 * the engine and builds the processor from it, then moves the manual clock between presses to
 * decide where syllables are cut. Releasing the last held key ends a chord: its letters are
 * rewritten to their canonical form, and a suffix bound to an action is cut off and sent to the
 * engine as a key.
 */
#include <gtest/gtest.h>

#include <rime/config.h>
#include <rime/context.h>
#include <rime/engine.h>
#include <rime/key_table.h>
#include <rime/registry.h>
#include <rime/schema.h>
#include <rime/ticket.h>

#include <memory>
#include <sstream>

#include "rime/extensions/streaming_chord_processor.h"
#include "rime/tests/support/rime_test_data.h"

using namespace ravo;
using namespace std::chrono_literals;

namespace {

// Key codes as librime uses them, which are the X11 keysym values.
constexpr int backSpace = 0xff08;
constexpr int returnKey = 0xff0d;

// One engine with a processor made from a schema text; time comes from a manual clock.
class StreamingChordTest : public test::RimeTest {
protected:
    void SetUp() override {
        deployOrFail();  // librime's components are registered once it is initialised
        StreamingChordProcessor::setClock(&clock);
        engine.reset(rime::Engine::Create());
        // Commits are appended, so a text committed twice would show up as a doubled string.
        engine->sink().connect([this](const std::string& text) { committed += text; });
        engine->context()->unhandled_key_notifier().connect(
            [this](rime::Context*, const rime::KeyEvent& key) { unhandled.push_back(key.keycode()); });
    }
    // The clock is a member of this fixture, so the static pointer to it has to be cleared before
    // the fixture is destroyed.
    void TearDown() override { StreamingChordProcessor::setClock(nullptr); }

    // The engine runs this schema (and no other processor); the processor reads it.
    void configure(const std::string& yaml) {
        // Handed over to the schema below, which the engine owns in turn.
        auto* config = new rime::Config;
        // The empty processor list keeps the engine from handling keys on its own. The test's text
        // is appended at the top level, so it must not contain an engine section.
        std::istringstream in("engine:\n  processors: []\n" + yaml);
        ASSERT_TRUE(config->LoadFromStream(in));
        engine->ApplySchema(new rime::Schema("chord", config));
        // Made after ApplySchema, because the ticket takes its schema from the engine at this
        // moment.
        processor = std::make_unique<StreamingChordProcessor>(
            rime::Ticket(engine.get(), "streaming_chord", "streaming_chord_processor"));
    }

    // Bypasses the engine's own key handling so that the processor's verdict can be seen:
    // kAccepted for a key it took, kNoop for one it passes on.
    rime::ProcessResult press(int code, int modifiers = 0) {
        return processor->ProcessKeyEvent(rime::KeyEvent(code, modifiers));
    }
    rime::ProcessResult release(int code) { return processor->ProcessKeyEvent(rime::KeyEvent(code, kReleaseMask)); }
    const std::string& input() const { return engine->context()->input(); }
    // Also empty when the last segment has no prompt, so a test that needs the segment gone checks
    // the composition itself.
    std::string prompt() const {
        const auto& composition = engine->context()->composition();
        return composition.empty() ? "" : composition.back().prompt;
    }

    platform::ManualClock clock;
    std::unique_ptr<rime::Engine> engine;
    std::unique_ptr<StreamingChordProcessor> processor;
    std::string committed;
    std::vector<int> unhandled;
};

// Typing s, d, f and ; puts S, I, N and U into the input. On release the xlit rule turns them into
// lower case, and a canonical form ending in n triggers Return. The semicolon is the one mapped
// key here that also types a character of its own.
const char* const chords = R"(
speller:
  delimiter: " '"
streaming_chord:
  key_map:
    s: S
    d: I
    f: N
    ";": U
  canonicalize:
    - xlit/SINU/sinu/
  actions:
    n: Return
)";

}  // namespace

TEST_F(StreamingChordTest, TheProcessorIsOneOfTheModulesComponents) {
    // The cast gives null both for a missing component and for one of another type.
    EXPECT_NE(dynamic_cast<StreamingChordProcessorComponent*>(
                  rime::Registry::instance().Find("streaming_chord_processor")),
              nullptr);
}

TEST_F(StreamingChordTest, DefaultsTakeUpperCaseChordLettersOnly) {
    configure("speller:\n  alphabet: abc\n");
    EXPECT_TRUE(engine->context()->get_option("_chord_typing"));
    // Without a key_map the lower-case letter is not a chord key, although the speller's alphabet
    // holds lower-case letters.
    EXPECT_EQ(press('s'), rime::kNoop);
    EXPECT_EQ(press('S'), rime::kAccepted);
    EXPECT_EQ(press('I'), rime::kAccepted);
    EXPECT_EQ(input(), "SI");
    EXPECT_EQ(release('S'), rime::kAccepted);
    EXPECT_EQ(release('I'), rime::kAccepted);
    EXPECT_EQ(input(), "SI");  // no canonical form: the letters stay as typed
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(StreamingChordTest, WithoutASchemaConfigurationNothingIsAChordKey) {
    rime::Ticket ticket(engine.get(), "streaming_chord", "streaming_chord_processor");
    // The engine may already have a schema, so the ticket's pointer is cleared by hand.
    ticket.schema = nullptr;
    processor = std::make_unique<StreamingChordProcessor>(ticket);
    EXPECT_FALSE(engine->context()->get_option("_chord_typing"));
    EXPECT_EQ(press('S'), rime::kNoop);
}

TEST_F(StreamingChordTest, ADualRoleKeyAloneTypesItsCharacterOnRelease) {
    configure(chords);
    EXPECT_EQ(press(';'), rime::kAccepted);
    // While it is undecided whether the key starts a chord, it is shown in the prompt and kept out
    // of the input.
    EXPECT_EQ(prompt(), "[;]");
    EXPECT_EQ(input(), "");
    EXPECT_EQ(release(';'), rime::kAccepted);
    EXPECT_EQ(committed, ";");
    EXPECT_EQ(prompt(), "");
    EXPECT_TRUE(engine->context()->composition().empty());
}

TEST_F(StreamingChordTest, BackSpaceOnlyCancelsAPendingKey) {
    configure(chords);
    press(';');
    EXPECT_EQ(press(backSpace), rime::kAccepted);
    // The cancelled key is forgotten, so its release is no longer the processor's business and
    // types nothing.
    EXPECT_EQ(release(';'), rime::kNoop);
    EXPECT_EQ(committed, "");
    EXPECT_EQ(press(backSpace), rime::kNoop);  // nothing pending: it goes on to the editor
    EXPECT_EQ(press(returnKey), rime::kNoop);
}

TEST_F(StreamingChordTest, ADualRoleKeyPressedWithChordKeysJoinsTheChord) {
    configure(chords);
    press(';');
    clock.advance(20ms);
    EXPECT_EQ(press('s'), rime::kAccepted);
    // The pending key enters the input ahead of the new one, in the order they were pressed, and
    // its prompt goes away.
    EXPECT_EQ(input(), "US");
    EXPECT_EQ(prompt(), "");
}

TEST_F(StreamingChordTest, PausesAndNewInitialsCutSyllables) {
    configure(chords);
    press('s');
    clock.advance(30ms);
    press('d');
    EXPECT_EQ(input(), "SI");
    clock.advance(200ms);  // a long pause, keys still held
    press('s');
    EXPECT_EQ(input(), "SI'S");

    engine->context()->Clear();
    // configure builds the new processor before the old one is released, so without this two of
    // them would exist on the same engine for a moment.
    processor = nullptr;
    configure(chords);
    press('d');  // a final ...
    clock.advance(80ms);
    press('s');  // ... then an initial, late: the next syllable
    EXPECT_EQ(input(), "I'S");
    clock.advance(40ms);
    press('d');  // within the window: same syllable
    EXPECT_EQ(input(), "I'SI");
}

TEST_F(StreamingChordTest, ReleasingTheLastKeyFinishesTheChordOnce) {
    configure(chords);
    press('s');
    clock.advance(10ms);
    press('d');
    clock.advance(10ms);
    press('f');
    EXPECT_EQ(release('s'), rime::kAccepted);
    EXPECT_EQ(release('d'), rime::kAccepted);
    // The chord stays as typed while f is still held.
    EXPECT_EQ(input(), "SIN");
    EXPECT_EQ(release('f'), rime::kAccepted);
    // Canonical form "sin"; its suffix "n" is the action Return, cut off and handed to the engine.
    EXPECT_EQ(input(), "si");
    EXPECT_EQ(unhandled, std::vector<int>{returnKey});
    // The chord is already finished, so a repeated release neither rewrites the input nor sends
    // Return again.
    EXPECT_EQ(release('f'), rime::kNoop);
}

TEST_F(StreamingChordTest, KeysWithControlAltOrSuperAreNeverTaken) {
    configure(chords);
    EXPECT_EQ(press('s', kControlMask), rime::kNoop);
    EXPECT_EQ(press('s', kAltMask), rime::kNoop);
    EXPECT_EQ(press('s', kSuperMask), rime::kNoop);
    // Shift does not block a chord, and the chord letter itself is accepted as well as the key
    // mapped to it.
    EXPECT_EQ(press('S', kShiftMask), rime::kAccepted);
    EXPECT_EQ(input(), "S");
}

TEST_F(StreamingChordTest, AChordIsRewrittenOnlyWhenItEndsAtTheCaret) {
    configure(chords);
    press('s');
    clock.advance(10ms);
    press('d');
    // The input is SI, so position 1 lies between its two letters.
    engine->context()->set_caret_pos(1);  // the caret moved into the chord
    release('s');
    release('d');
    EXPECT_EQ(input(), "SI");  // neither rewritten nor typed twice
    EXPECT_TRUE(unhandled.empty());
}
