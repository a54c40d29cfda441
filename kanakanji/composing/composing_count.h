#pragma once
// How much of a composing text a conversion candidate consumed: a number of
// input elements, a number of convert-target characters, or two such counts
// applied in turn.

#include <memory>
#include <utility>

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

    friend bool operator==(const ComposingCount& a, const ComposingCount& b) {
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ != Kind::composite) return a.count_ == b.count_;
        return a.lhs() == b.lhs() && a.rhs() == b.rhs();
    }

private:
    using Parts = std::pair<ComposingCount, ComposingCount>;
    ComposingCount(Kind kind, int count) : kind_(kind), count_(count) {}
    Kind kind_;
    int count_;
    std::shared_ptr<const Parts> parts_;  // composite values share their immutable parts
};

}  // namespace kanakanji
