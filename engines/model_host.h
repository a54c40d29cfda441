#pragma once
// How the model library reaches the engine hub: where the engines' files lie,
// and word that an item was installed or removed. The library holds its host
// strongly; everything runs on the main thread.

#include "engines/engine_hub_locations.h"
#include "engines/model_item.h"

namespace ravo {

class ModelHost {
public:
    virtual ~ModelHost() = default;
    // A copy of the hub's folder layout; asked afresh by every probe.
    virtual EngineHubLocations locations() const = 0;
    // After an item was installed, removed, or left on disk by a cancelled install.
    virtual void modelDidChange(ModelItem item) = 0;
};

}  // namespace ravo
