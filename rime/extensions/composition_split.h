#pragma once
// A session's composition as three texts: converted prefix, current candidate, remaining input.

#include "rime/extensions/ravo_rime_module.h"

namespace ravo {

Bool getCompositionSplit(RimeSessionId sessionID, RimeCompositionSplit* split);
Bool freeCompositionSplit(RimeCompositionSplit* split);

}  // namespace ravo
