#pragma once
// A bounded cache that forgets in whole generations instead of tracking use order.

#include <functional>
#include <optional>
#include <unordered_map>

namespace ravo {

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>>
class GenerationalCache {
public:
    using Map = std::unordered_map<Key, Value, Hash, Equal>;

    explicit GenerationalCache(int limit) : generation_(limit >= 2 ? limit / 2 : 1) {}

    int generation() const { return generation_; }
    // A key in both generations counts twice.
    std::size_t count() const { return recent_.size() + older_.size(); }
    const Map& recent() const { return recent_; }
    const Map& older() const { return older_; }

    // A hit in the older generation moves the entry into the recent one.
    std::optional<Value> value(const Key& key) {
        if (auto it = recent_.find(key); it != recent_.end()) return it->second;
        auto node = older_.extract(key);
        if (node.empty()) return std::nullopt;
        Value found = node.mapped();
        insert(found, key);
        return found;
    }

    void insert(Value value, const Key& key) {
        if (recent_.size() >= static_cast<std::size_t>(generation_)) {
            older_ = std::move(recent_);
            recent_ = Map();
        }
        recent_.insert_or_assign(key, std::move(value));
    }

    void removeAll() {
        recent_.clear();
        older_.clear();
    }

private:
    Map recent_;
    Map older_;
    int generation_;
};

}  // namespace ravo
