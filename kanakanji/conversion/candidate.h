#pragma once
// What a conversion hands back: candidates, the caret actions after a commit,
// a best path split into clauses, and the two candidate lists of a request.

#include <string>
#include <vector>

#include "kanakanji/composing/composing_count.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/lattice_node.h"

namespace platform {
class Clock;
}

namespace kanakanji {

struct CompleteAction {
    enum class Kind { moveCursor };
    Kind kind = Kind::moveCursor;
    int count = 0;  // characters; negative is to the left

    static CompleteAction moveCursor(int count) { return {Kind::moveCursor, count}; }
    bool operator==(const CompleteAction&) const = default;
};

struct Candidate {
    std::string text;
    float value = 0;
    ComposingCount composingCount = ComposingCount::inputCount(0);
    int lastMid = 501;
    std::vector<DicdataElement> data;
    std::vector<CompleteAction> actions;
    bool isLearningTarget = true;
    bool isPrediction = false;

    Candidate(std::string text, float value, ComposingCount composingCount, int lastMid,
              std::vector<DicdataElement> data, std::vector<CompleteAction> actions = {}, bool inputable = true,
              bool isLearningTarget = true, bool isPrediction = false);

    // Set by the producer and kept as it was.
    bool inputable() const { return inputable_; }
    // Reading characters of `data` when the candidate was made.
    int rubyCount() const { return rubyCount_; }

    void withActions(std::vector<CompleteAction> newActions) { actions = std::move(newActions); }

    // Expands the date and random template tags in a text to their values now.
    static std::string parseTemplate(const std::string& text, const platform::Clock& clock);
    static std::string parseTemplate(const std::string& text);
    // Expands the candidate's own text; an expanded text is never learned.
    void parseTemplate(const platform::Clock& clock);
    void parseTemplate();

    // The leading words of `data` up to the first clause boundary.
    static Candidate makePrefixClauseCandidate(const std::vector<DicdataElement>& data);

private:
    bool inputable_ = true;
    int rubyCount_ = 0;
};

// Reading characters of a list of words.
int rubyCountOf(const std::vector<DicdataElement>& data);

struct ClauseDataUnit {
    int mid = 500;
    int nextLcid = 1316;
    std::string text;
    std::vector<LatticeRange> ranges;
    int dataEndIndex = -1;

    // Where the clause's words end takes no part.
    bool operator==(const ClauseDataUnit& o) const {
        return mid == o.mid && nextLcid == o.nextLcid && text == o.text && ranges == o.ranges;
    }
};

struct CandidateData {
    struct ClauseValue {
        ClauseDataUnit clause;
        float value = 0;
    };
    std::vector<ClauseValue> clauses;
    std::vector<DicdataElement> data;
};

struct ConversionResult {
    std::vector<Candidate> mainResults;
    std::vector<Candidate> firstClauseResults;
};

}  // namespace kanakanji
