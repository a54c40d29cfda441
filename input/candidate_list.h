#pragma once
// The session's working list of candidates and the visible page taken from it.

#include <optional>
#include <string>
#include <vector>

#include "core/composition.h"

namespace ravo {

struct CandidatePresentation {
    std::vector<Candidate> candidates;
    std::optional<int> highlightedIndex;
    int page = 0;
    bool hasPreviousPage = false;
    bool hasNextPage = false;
    bool isPrediction = false;

    // "1" to "9", then "0" for the tenth.
    std::vector<std::string> labels() const;

    bool operator==(const CandidatePresentation&) const = default;
};

struct CandidateList {
    std::vector<Candidate> candidates;
    std::optional<int> highlight;
    int page = 0;
    int pageSize = 5;  // never 0: the session clamps it to 1...10

    struct Page {
        std::vector<Candidate> candidates;
        std::optional<int> highlightedPosition;
        bool hasPreviousPage = false;
        bool hasNextPage = false;
    };

    std::optional<int> index(int pagePosition) const;
    Page currentPage() const;
    int pageCount() const { return (static_cast<int>(candidates.size()) + pageSize - 1) / pageSize; }
    // The highlighted candidate, when the highlight lies within the list.
    const Candidate* highlighted() const;
    // No candidates, no highlight, page 0; the page size stays.
    void empty() {
        candidates.clear();
        highlight.reset();
        page = 0;
    }

    bool operator==(const CandidateList&) const = default;
};

}  // namespace ravo
