#pragma once
// Positive counts by 64-bit hash in one open-addressed array (linear probing,
// 16 bytes a slot, at most 70 % full): a node-based map spends about 40 bytes
// an entry, and the learned counts reach tens of thousands. A slot whose count
// is 0 is free, so no count is kept at or below zero.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ravo {

class CountTable {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // The count of `key`, 0 when it has none.
    std::int64_t find(std::uint64_t key) const {
        if (slots_.empty()) return 0;
        for (std::size_t i = home(key);; i = next(i)) {
            const Slot& slot = slots_[i];
            if (slot.count == 0) return 0;
            if (slot.key == key) return slot.count;
        }
    }

    // Sets the count of `key`; a count at or below zero removes it.
    void set(std::uint64_t key, std::int64_t count) {
        if (count <= 0) {
            erase(key);
            return;
        }
        if ((size_ + 1) * 10 > slots_.size() * 7) grow();
        std::size_t i = home(key);
        for (; slots_[i].count != 0; i = next(i)) {
            if (slots_[i].key == key) {
                slots_[i].count = count;
                return;
            }
        }
        slots_[i] = Slot{key, count};
        ++size_;
    }

    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        size_ = 0;
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::int64_t count = 0;
    };

    std::size_t home(std::uint64_t key) const {
        // The hashes' low bits are not trusted to be spread: mix before masking.
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key) & (slots_.size() - 1);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    void erase(std::uint64_t key) {
        if (slots_.empty()) return;
        std::size_t i = home(key);
        for (;; i = next(i)) {
            if (slots_[i].count == 0) return;
            if (slots_[i].key == key) break;
        }
        // Shift later entries of the run back so that no lookup stops early at the hole.
        for (std::size_t j = next(i);; j = next(j)) {
            if (slots_[j].count == 0) break;
            const std::size_t h = home(slots_[j].key);
            // Movable into the hole unless its home lies cyclically in (i, j].
            const bool homeBetween = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (homeBetween) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{};
        --size_;
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        size_ = 0;
        for (const Slot& slot : old)
            if (slot.count != 0) set(slot.key, slot.count);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace ravo
