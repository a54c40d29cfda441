#pragma once
// The last few scalars before the one being scored, oldest first, without
// allocating: models have an order of at most 8.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace ravo {

class ScalarHistory {
public:
    static constexpr std::size_t maximumLength = 7;

    explicit ScalarHistory(std::size_t length) : capacity_(std::min(length, maximumLength)) {}

    // Keeps the last `capacity` scalars of `scalars`.
    void assign(std::span<const char32_t> scalars) {
        const std::size_t keep = std::min(scalars.size(), capacity_);
        std::copy(scalars.end() - static_cast<std::ptrdiff_t>(keep), scalars.end(), scalars_.begin());
        size_ = keep;
    }
    void fill(char32_t scalar) {
        std::fill_n(scalars_.begin(), capacity_, scalar);
        size_ = capacity_;
    }
    void push(char32_t scalar) {
        if (capacity_ == 0) return;
        if (size_ == capacity_) {
            std::copy(scalars_.begin() + 1, scalars_.begin() + static_cast<std::ptrdiff_t>(size_),
                      scalars_.begin());
            --size_;
        }
        scalars_[size_++] = scalar;
    }
    bool empty() const { return size_ == 0; }
    std::span<const char32_t> view() const { return {scalars_.data(), size_}; }

private:
    std::array<char32_t, maximumLength> scalars_{};
    std::size_t size_ = 0;
    std::size_t capacity_;
};

}  // namespace ravo
