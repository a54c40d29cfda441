#pragma once
// Blocks of one size kept for reuse: a lattice build makes its nodes and their
// words by the thousand and drops them at the next composition, so the blocks
// go to a free list of the thread and the next build takes them from there
// instead of from the heap. A block freed on another thread joins that
// thread's list; one freed after the thread's list is gone (static
// destruction) goes to the heap. Blocks on a list are poisoned in sanitized
// builds, so that a stale node is still caught.

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RAVO_NODE_BLOCKS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define RAVO_NODE_BLOCKS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define RAVO_NODE_BLOCKS_POISON(address, size) ((void)(address), (void)(size))
#define RAVO_NODE_BLOCKS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace kanakanji {

template <std::size_t Size, std::size_t MaxKept = (1 << 14)>
class NodeBlocks {
public:
    static void* take() {
        if (!alive_) return ::operator new(Size);
        Lists& lists = ofThread();
        if (lists.free.empty()) return ::operator new(Size);
        void* block = lists.free.back();
        lists.free.pop_back();
        RAVO_NODE_BLOCKS_UNPOISON(block, Size);
        return block;
    }
    static void give(void* block) {
        if (!alive_) return ::operator delete(block);
        Lists& lists = ofThread();
        if (lists.free.size() >= MaxKept) return ::operator delete(block);
        RAVO_NODE_BLOCKS_POISON(block, Size);
        lists.free.push_back(block);
    }

private:
    // By default a long sentence's lattice, about 2 MB of each size; more goes back to the heap.
    static inline thread_local bool alive_ = true;
    struct Lists {
        std::vector<void*> free;
        ~Lists() {
            alive_ = false;
            for (void* block : free) {
                RAVO_NODE_BLOCKS_UNPOISON(block, Size);
                ::operator delete(block);
            }
            free.clear();
        }
    };
    static Lists& ofThread() {
        thread_local Lists lists;
        return lists;
    }
};

// For std::allocate_shared: single objects (the shared block) from the lists.
template <typename T>
struct NodeBlockAllocator {
    using value_type = T;
    NodeBlockAllocator() = default;
    template <typename U>
    NodeBlockAllocator(const NodeBlockAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(NodeBlocks<sizeof(T)>::take());
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1) return ::operator delete(p);
        NodeBlocks<sizeof(T)>::give(p);
    }
    template <typename U>
    bool operator==(const NodeBlockAllocator<U>&) const { return true; }
};

// For the vectors a node holds (its path entries, their values, their
// contexts): room of up to 256 bytes is taken as a block of the next multiple
// of 16 bytes from the lists, so that a build's thousands of short vectors
// neither take nor give back heap; larger room comes from the heap. Each size
// keeps at most 128 KB between builds, about a short reading's lattice: a
// long sentence's blocks beyond it go back to the heap for other uses.
namespace node_vector_blocks {
constexpr std::size_t step = 16, kinds = 16, keptBytes = 128 << 10;
struct Kinds {
    std::array<void* (*)(), kinds> take;
    std::array<void (*)(void*), kinds> give;
};
template <std::size_t... K>
constexpr Kinds kindsOf(std::index_sequence<K...>) {
    return {{&NodeBlocks<(K + 1) * step, keptBytes / ((K + 1) * step)>::take...},
            {&NodeBlocks<(K + 1) * step, keptBytes / ((K + 1) * step)>::give...}};
}
inline constexpr Kinds lists = kindsOf(std::make_index_sequence<kinds>());

inline void* take(std::size_t bytes) {
    const std::size_t kind = (bytes + step - 1) / step;
    if (kind == 0 || kind > kinds) return ::operator new(bytes);
    void* block = lists.take[kind - 1]();
    // The room past the asked bytes stays poisoned, as the heap's would be.
    RAVO_NODE_BLOCKS_POISON(static_cast<char*>(block) + bytes, kind * step - bytes);
    return block;
}
inline void give(void* block, std::size_t bytes) {
    const std::size_t kind = (bytes + step - 1) / step;
    if (kind == 0 || kind > kinds) return ::operator delete(block);
    lists.give[kind - 1](block);
}
}  // namespace node_vector_blocks

template <typename T>
struct NodeVectorAllocator {
    using value_type = T;
    NodeVectorAllocator() = default;
    template <typename U>
    NodeVectorAllocator(const NodeVectorAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        return static_cast<T*>(node_vector_blocks::take(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) { node_vector_blocks::give(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const NodeVectorAllocator<U>&) const { return true; }
};

template <typename T>
using NodeVector = std::vector<T, NodeVectorAllocator<T>>;

}  // namespace kanakanji
