#pragma once
// Owner of the C strings handed to librime: they stay valid as long as the pool.

#include <string_view>
#include <vector>

namespace ravo {

class CStringPool {
public:
    CStringPool() = default;
    CStringPool(const CStringPool&) = delete;
    CStringPool& operator=(const CStringPool&) = delete;
    ~CStringPool();

    // A NUL-terminated copy of the text.
    const char* add(std::string_view text);
    std::size_t size() const { return storage_.size(); }

private:
    std::vector<char*> storage_;
};

}  // namespace ravo
