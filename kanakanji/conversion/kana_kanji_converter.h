#pragma once
// The stateful conversion facade, one per Japanese engine.

#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/special_candidate_provider.h"

namespace kanakanji {

class KanaKanjiConverter {
public:
    // Calendar, e-mail address, Unicode, version, time and grouped-number providers, in this order.
    static const SpecialCandidateProviders& defaultSpecialCandidateProviders();
};

}  // namespace kanakanji
