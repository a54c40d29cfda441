/*
 * Converts between positions in the whole candidate list and positions on one page, which restart
 * at 0. Page and highlight are plain fields that can outlast a change of the list, so the
 * functions here test them against its current size.
 */
#include "input/candidate_list.h"

#include <algorithm>

namespace ravo {

std::vector<std::string> CandidatePresentation::labels() const {
    std::vector<std::string> out;
    out.reserve(candidates.size());
    // The digit keys 1 to 9 and 0 choose the first ten; past them a label is the position itself.
    for (std::size_t i = 0; i < candidates.size(); ++i) out.push_back(std::to_string(i == 9 ? 0 : i + 1));
    return out;
}

// With 5 per page, position 3 on page 2 is candidate 13; in a list of 12 that gives none.
std::optional<int> CandidateList::index(int pagePosition) const {
    if (pagePosition >= pageSize) return std::nullopt;
    const int i = pagePosition + pageSize * page;
    if (i < 0 || i >= static_cast<int>(candidates.size())) return std::nullopt;
    return i;
}

CandidateList::Page CandidateList::currentPage() const {
    const int count = static_cast<int>(candidates.size());
    const int start = page * pageSize;
    const int end = std::min(start + pageSize, count);
    Page out;
    // Set before the early return, so a page past the end still reports a previous one.
    out.hasPreviousPage = page > 0;
    if (start >= end || start < 0) return out;
    out.candidates.assign(candidates.begin() + start, candidates.begin() + end);
    if (highlight && *highlight >= start && *highlight < end) out.highlightedPosition = *highlight - start;
    // With 12 candidates and 5 per page, page 1 has a next page (10 < 12) and page 2 does not.
    out.hasNextPage = start + pageSize < count;
    return out;
}

const Candidate* CandidateList::highlighted() const {
    if (!highlight || *highlight < 0 || *highlight >= static_cast<int>(candidates.size())) return nullptr;
    return &candidates[static_cast<std::size_t>(*highlight)];
}

}  // namespace ravo
