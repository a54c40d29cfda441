#pragma once
// How much of a composing text a conversion candidate consumed: a number of
// input elements, a number of convert-target characters, or two such counts
// applied in turn.

#include <memory>
#include <utility>
#include <vector>

namespace kanakanji {

class ComposingCount {
public:
    enum class Kind { inputCount, surfaceCount, composite };

    static ComposingCount inputCount(int count) { return ComposingCount(Kind::inputCount, count); }
    static ComposingCount surfaceCount(int count) { return ComposingCount(Kind::surfaceCount, count); }
    static ComposingCount composite(ComposingCount lhs, ComposingCount rhs) {
        ComposingCount value(Kind::composite, 0);
        value.parts_ = std::make_shared<const Parts>(Parts{std::move(lhs), std::move(rhs)});
        return value;
    }

    Kind kind() const { return kind_; }
    // The count of an inputCount or surfaceCount value.
    int count() const { return count_; }
    // The two parts of a composite value.
    const ComposingCount& lhs() const { return parts_->first; }
    const ComposingCount& rhs() const { return parts_->second; }

    // One run of a count: so many input elements or so many characters.
    struct Flat {
        enum class Kind { inputCount, surfaceCount };
        Kind kind;
        int value;
        friend bool operator==(const Flat&, const Flat&) = default;
    };
    // The runs in order, empty runs left out and neighbouring runs of one kind joined.
    std::vector<Flat> flatten() const {
        if (kind_ == Kind::inputCount || kind_ == Kind::surfaceCount) {
            if (count_ == 0) return {};
            return {Flat{kind_ == Kind::inputCount ? Flat::Kind::inputCount : Flat::Kind::surfaceCount, count_}};
        }
        auto left = lhs().flatten();
        auto right = rhs().flatten();
        if (!left.empty() && !right.empty() && left.back().kind == right.front().kind) {
            left.back().value += right.front().value;
            right.erase(right.begin());
        }
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    // Counts that consume the same runs are equal: a composite of two input
    // counts equals their sum, and consuming nothing equals consuming nothing.
    friend bool operator==(const ComposingCount& a, const ComposingCount& b) { return a.flatten() == b.flatten(); }

private:
    using Parts = std::pair<ComposingCount, ComposingCount>;
    ComposingCount(Kind kind, int count) : kind_(kind), count_(count) {}
    Kind kind_;
    int count_;
    std::shared_ptr<const Parts> parts_;  // composite values share their immutable parts
};

}  // namespace kanakanji
