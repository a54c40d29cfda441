#pragma once
// A librime key processor for chorded typing (several keys pressed together,
// an initial plus a final), streaming each key into the input as it goes down.
// Timing decides where one chord ends; dual-role keys wait until it is clear
// whether they join a chord. Configured from the schema's "streaming_chord" section.

#include <rime/algo/algebra.h>
#include <rime/component.h>
#include <rime/key_event.h>
#include <rime/processor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace ravo {

class StreamingChordProcessor : public rime::Processor {
public:
    explicit StreamingChordProcessor(const rime::Ticket& ticket);
    rime::ProcessResult ProcessKeyEvent(const rime::KeyEvent& event) override;

    // Where time comes from; none is the monotonic clock. For tests.
    static void setClock(const platform::Clock* clock);

private:
    struct Key {
        int code = 0;
        char32_t letter = 0;
        explicit operator bool() const { return code != 0; }
    };

    void reset();
    void clearPrompt();
    void showPrompt(int code);
    void flushPending();
    void makePending(Key key, std::int64_t time);
    Key takePending(std::int64_t& time);
    rime::ProcessResult feed(Key key, std::int64_t time);
    void finishChord();
    bool isInitial(char32_t c) const;
    bool isFinal(char32_t c) const;
    std::int64_t millisecondsSince(std::int64_t then, std::int64_t now) const;
    static std::int64_t now();

    std::map<int, char32_t> keyMap_;
    std::set<int> dualRoleKeys_;
    std::u32string initialKeys_;
    std::u32string finalKeys_;
    int chordTimeoutMs_ = 120;
    int chordDurationMs_ = 60;
    std::string delimiter_;
    std::unique_ptr<rime::Projection> canonicalize_;
    std::vector<std::pair<std::string, rime::KeyEvent>> actions_;

    Key lastKey_;
    std::int64_t lastTime_ = 0;
    Key pendingKey_;
    std::int64_t pendingTime_ = 0;
    std::set<int> pressedKeys_;
    std::size_t chordStart_ = 0;
    bool inChord_ = false;
    bool busy_ = false;
};

using StreamingChordProcessorComponent = rime::Component<StreamingChordProcessor>;

}  // namespace ravo
