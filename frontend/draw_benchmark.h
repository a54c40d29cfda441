#pragma once
// The candidate window's drawing budget, measured: layout plus a full
// off-screen redraw of fixed sample pages in both appearances and every style.

#include <ostream>
#include <string>
#include <vector>

#include "input/candidate_list.h"

namespace ravo {

// The four sample pages, Chinese, Japanese, Latin and one cut by truncation.
std::vector<CandidatePresentation> sampleCandidatePresentations();

// The element at min(count - 1, floor(count × fraction)) of sorted timings; 0 for none.
double percentile(const std::vector<double>& sorted, double fraction);

// The summary line for sorted timings in milliseconds, without the newline.
std::string drawSummary(const std::vector<double>& sorted, double limit);

// Runs the measurement with the real text engine, prints the summary line to
// `out` and returns whether the 99th percentile stayed under the limit.
bool measureDraw(std::ostream& out);

}  // namespace ravo
