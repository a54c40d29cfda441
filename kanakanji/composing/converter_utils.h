#pragma once
// The conversion package's shared helpers: the character utilities, typed
// arrays from binary data, and small collection functions and lazy views.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/character_utils.h"

namespace kanakanji {

// The bytes reinterpreted as an array of T in the machine's (little-endian)
// order; trailing bytes that fill no element are ignored.
template <typename T>
    requires std::is_trivially_copyable_v<T>
std::vector<T> dataToTypedArray(const void* data, std::size_t size) {
    std::vector<T> out(size / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(T));
    return out;
}
template <typename T>
std::vector<T> dataToTypedArray(std::span<const std::uint8_t> bytes) {
    return dataToTypedArray<T>(bytes.data(), bytes.size());
}
template <typename T>
std::vector<T> dataToTypedArray(std::span<const std::byte> bytes) {
    return dataToTypedArray<T>(bytes.data(), bytes.size());
}
template <typename T>
std::vector<T> dataToTypedArray(std::string_view bytes) {
    return dataToTypedArray<T>(bytes.data(), bytes.size());
}

template <typename T, typename Bytes>
std::vector<T> toArray(const Bytes& bytes) {
    return dataToTypedArray<T>(bytes);
}

// A lazy sequence of the first range's elements followed by the second's;
// nothing is copied (ranges given as lvalues are referred to, rvalues moved in).
template <std::ranges::view First, std::ranges::view Second>
    requires std::same_as<std::ranges::range_value_t<First>, std::ranges::range_value_t<Second>>
class ChainView : public std::ranges::view_interface<ChainView<First, Second>> {
    using FirstIt = std::ranges::iterator_t<const First>;
    using SecondIt = std::ranges::iterator_t<const Second>;

public:
    ChainView() = default;
    ChainView(First first, Second second) : first_(std::move(first)), second_(std::move(second)) {}

    class iterator {
    public:
        using value_type = std::ranges::range_value_t<First>;
        using difference_type = std::ptrdiff_t;
        using reference = std::common_reference_t<std::ranges::range_reference_t<const First>,
                                                  std::ranges::range_reference_t<const Second>>;
        iterator() = default;
        iterator(const ChainView* view, FirstIt it) : view_(view), inFirst_(true), first_(it) { settle(); }
        iterator(const ChainView* view, SecondIt it) : view_(view), inFirst_(false), second_(it) {}

        reference operator*() const {
            if (inFirst_) return *first_;
            return *second_;
        }
        iterator& operator++() {
            if (inFirst_) {
                ++first_;
                settle();
            } else {
                ++second_;
            }
            return *this;
        }
        iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            if (a.inFirst_ != b.inFirst_) return false;
            return a.inFirst_ ? a.first_ == b.first_ : a.second_ == b.second_;
        }

    private:
        void settle() {
            if (inFirst_ && first_ == std::ranges::end(view_->first_)) {
                inFirst_ = false;
                second_ = std::ranges::begin(view_->second_);
            }
        }
        const ChainView* view_ = nullptr;
        bool inFirst_ = false;
        FirstIt first_{};
        SecondIt second_{};
    };

    iterator begin() const { return iterator(this, std::ranges::begin(first_)); }
    iterator end() const { return iterator(this, SecondIt(std::ranges::end(second_))); }

private:
    First first_;
    Second second_;
};

template <typename A, typename B>
auto chainSequences(A&& first, B&& second) {
    return ChainView<std::views::all_t<A>, std::views::all_t<B>>(std::views::all(std::forward<A>(first)),
                                                                  std::views::all(std::forward<B>(second)));
}
template <typename A, typename B>
auto chained(A&& first, B&& second) {
    return chainSequences(std::forward<A>(first), std::forward<B>(second));
}

// A lazy view of a range's elements in order, each only the first time its
// key (the element itself by default) is seen.
template <std::ranges::view Base, typename KeyOf>
class FirstSeenView : public std::ranges::view_interface<FirstSeenView<Base, KeyOf>> {
    using Key = std::remove_cvref_t<std::invoke_result_t<KeyOf&, std::ranges::range_reference_t<Base>>>;

public:
    FirstSeenView(Base base, KeyOf keyOf) : base_(std::move(base)), keyOf_(std::move(keyOf)) {}

    class iterator {
    public:
        using value_type = std::ranges::range_value_t<Base>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(FirstSeenView* view) : view_(view), it_(std::ranges::begin(view->base_)) { skipSeen(); }
        decltype(auto) operator*() const { return *it_; }
        iterator& operator++() {
            ++it_;
            skipSeen();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& a, std::default_sentinel_t) { return a.atEnd(); }

    private:
        bool atEnd() const { return it_ == std::ranges::end(view_->base_); }
        void skipSeen() {
            while (it_ != std::ranges::end(view_->base_) && !seen_.insert(view_->keyOf_(*it_)).second) ++it_;
        }
        FirstSeenView* view_ = nullptr;
        std::ranges::iterator_t<Base> it_{};
        std::unordered_set<Key> seen_;
    };

    // One pass: the view remembers what it has seen while it is walked.
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() const { return {}; }

private:
    Base base_;
    KeyOf keyOf_;
};

struct Identity {
    template <typename T>
    T operator()(const T& value) const { return value; }
};

template <typename R, typename KeyOf = Identity>
auto uniqued(R&& range, KeyOf keyOf = {}) {
    return FirstSeenView<std::views::all_t<R>, KeyOf>(std::views::all(std::forward<R>(range)), std::move(keyOf));
}

// The set of the transformed elements.
template <typename R, typename F>
auto mapSet(const R& range, F&& transform) {
    using T = std::remove_cvref_t<std::invoke_result_t<F&, std::ranges::range_reference_t<const R>>>;
    std::unordered_set<T> out;
    if constexpr (std::ranges::sized_range<const R>) out.reserve(std::ranges::size(range));
    for (auto&& element : range) out.insert(transform(element));
    return out;
}

// The union of the sequences the transform returns.
template <typename R, typename F>
auto flatMapSet(const R& range, F&& transform) {
    using S = std::remove_cvref_t<std::invoke_result_t<F&, std::ranges::range_reference_t<const R>>>;
    std::unordered_set<std::ranges::range_value_t<S>> out;
    for (auto&& element : range)
        for (auto&& item : transform(element)) out.insert(item);
    return out;
}

// The set of the transformed elements that are present.
template <typename R, typename F>
auto compactMapSet(const R& range, F&& transform) {
    using O = std::remove_cvref_t<std::invoke_result_t<F&, std::ranges::range_reference_t<const R>>>;
    std::unordered_set<typename O::value_type> out;
    for (auto&& element : range)
        if (auto value = transform(element)) out.insert(std::move(*value));
    return out;
}

// Applies the transform to every element in place, in index order.
template <typename R, typename F>
void mutatingForEach(R& range, F&& transform) {
    for (auto& element : range) transform(element);
}

// The longest run of elements at the end that all satisfy the predicate.
template <typename R, typename P>
auto suffixWhile(const R& range, P&& predicate) {
    using T = std::ranges::range_value_t<const R>;
    auto first = std::ranges::end(range);
    while (first != std::ranges::begin(range)) {
        auto previous = std::ranges::prev(first);
        if (!predicate(*previous)) break;
        first = previous;
    }
    return std::vector<T>(first, std::ranges::end(range));
}

template <typename A, typename B>
bool hasPrefix(const A& collection, const B& prefix) {
    if (std::ranges::size(prefix) > std::ranges::size(collection)) return false;
    return std::ranges::equal(collection | std::views::take(std::ranges::size(prefix)), prefix);
}

template <typename A, typename B>
bool hasSuffix(const A& collection, const B& suffix) {
    const auto n = std::ranges::size(suffix);
    const auto size = std::ranges::size(collection);
    if (n > size) return false;
    return std::ranges::equal(collection | std::views::drop(size - n), suffix);
}

// The leading elements both collections share.
template <typename A, typename B>
auto commonPrefix(const A& a, const B& b) {
    std::vector<std::ranges::range_value_t<const A>> out;
    auto i = std::ranges::begin(a);
    auto j = std::ranges::begin(b);
    for (; i != std::ranges::end(a) && j != std::ranges::end(b) && *i == *j; ++i, ++j) out.push_back(*i);
    return out;
}

// Diagnostic output, compiled out: arguments (lazy ones are callables) are never evaluated.
template <typename... T>
inline void debug(T&&...) {}

}  // namespace kanakanji
