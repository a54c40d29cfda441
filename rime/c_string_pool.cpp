/*
 * Gives each text a heap array of its own, so pointers already handed out survive growth of the
 * vector.
 */
#include "rime/c_string_pool.h"

#include <cstring>

namespace ravo {

CStringPool::~CStringPool() {
    for (char* s : storage_) delete[] s;
}

const char* CStringPool::add(std::string_view text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    storage_.push_back(copy);
    return copy;
}

}  // namespace ravo
