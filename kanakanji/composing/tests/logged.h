#pragma once
// What the conversion package logged while a piece of code ran, read from the
// log's in-memory entries.

#include <string>
#include <vector>

#include "kanakanji/log.h"

namespace kanakanji::testing {

template <typename F>
std::vector<std::string> loggedBy(F&& f) {
    auto& store = platform::LogStore::shared();
    store.clear();
    f();
    std::vector<std::string> messages;
    for (const auto& entry : store.entries(log().subsystem()))
        if (entry.category == log().category()) messages.push_back(entry.message);
    return messages;
}

}  // namespace kanakanji::testing
