#pragma once
// Blocks of one size kept for reuse: a lattice build makes its nodes and their
// words by the thousand and drops them at the next composition, so the blocks
// go to a free list of the thread and the next build takes them from there
// instead of from the heap. A block freed on another thread joins that
// thread's list; one freed after the thread's list is gone (static
// destruction) goes to the heap. Blocks on a list are poisoned in sanitized
// builds, so that a stale node is still caught.

#include <cstddef>
#include <memory>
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

template <std::size_t Size>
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
        if (lists.free.size() >= maxKept) return ::operator delete(block);
        RAVO_NODE_BLOCKS_POISON(block, Size);
        lists.free.push_back(block);
    }

private:
    // A long sentence's lattice, about 2 MB of each size; more goes back to the heap.
    static constexpr std::size_t maxKept = 1 << 14;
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

}  // namespace kanakanji
