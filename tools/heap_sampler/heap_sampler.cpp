// A heap profiler light enough to run under the process benchmarks: loaded
// with LD_PRELOAD, it samples allocations (one per RAVO_HEAP_SAMPLE_BYTES
// allocated bytes on average, 8 KB by default, each weighted so the sum
// estimates the bytes), keeps the call stacks of the sampled blocks still
// live, and writes them when asked. Only a program whose file is named by
// RAVO_HEAP_PROGRAM ("ravo" by default) is sampled; everything else the
// preload reaches (ibus-daemon, the benchmark) allocates as usual.
//
// Touching RAVO_HEAP_SAMPLES/dump writes RAVO_HEAP_SAMPLES/PID-N.samples (one
// line per stack: estimated live bytes, sampled blocks, return addresses),
// PID-N.maps (the process's mappings, to place the addresses) and
// PID-N.malloc.xml (glibc's malloc_info: each arena's size and free space).
// heap_report.py turns them into a table of holders.
//
// The hooks never allocate through malloc: the tables are mapped once.

#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {

constexpr int kDepth = 28;
// Small and dense, as the tables' touched pages count in the process's figures.
constexpr std::size_t kBlocks = 1u << 16;  // sampled live blocks (open addressing)
constexpr std::size_t kStacks = 1u << 17;  // distinct stacks, stored in order
constexpr std::size_t kStackSlots = 1u << 18;
constexpr std::size_t kFilter = 1u << 20;  // counting filter over sampled addresses

struct Block {
    void* address;
    double weight;
    std::uint32_t stack;
};
struct Stack {
    std::uint64_t hash;
    int depth;
    void* frames[kDepth];
};

bool active = false;
double meanBytes = 8192;
Block* blocks = nullptr;
Stack* stacks = nullptr;
std::uint32_t* stackSlots = nullptr;  // index + 1 into stacks, 0 for none
std::size_t stackCount = 0;
std::atomic<std::uint8_t>* filter = nullptr;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
char folder[512];

__thread bool inHook __attribute__((tls_model("initial-exec"))) = false;
__thread double untilSample __attribute__((tls_model("initial-exec"))) = -1;
__thread std::uint64_t randomState __attribute__((tls_model("initial-exec"))) = 0;

std::size_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
}
std::size_t filterSlot(void* p) { return mix(reinterpret_cast<std::uintptr_t>(p)) & (kFilter - 1); }
std::size_t blockSlot(void* p) { return (mix(reinterpret_cast<std::uintptr_t>(p)) >> 23) & (kBlocks - 1); }

double nextGap() {
    if (randomState == 0) randomState = mix(reinterpret_cast<std::uintptr_t>(&randomState)) | 1;
    randomState ^= randomState << 13;
    randomState ^= randomState >> 7;
    randomState ^= randomState << 17;
    const double u = (static_cast<double>(randomState >> 11) + 0.5) / 9007199254740992.0;
    return -std::log(u) * meanBytes;
}

// Between two inaccessible pages, so that the kernel never merges the table
// with a neighbouring mapping and the report can tell it apart.
void* mapZeroed(std::size_t bytes) {
    const std::size_t page = 4096;
    bytes = (bytes + page - 1) / page * page;
    auto* p = static_cast<char*>(::mmap(nullptr, bytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (p == MAP_FAILED || ::mprotect(p + page, bytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
    return p + page;
}
void unmap(void* p, std::size_t bytes) {
    const std::size_t page = 4096;
    ::munmap(static_cast<char*>(p) - page, (bytes + page - 1) / page * page + 2 * page);
}

std::uint32_t internStack(void** frames, int depth) {
    std::uint64_t h = static_cast<std::uint64_t>(depth);
    for (int i = 0; i < depth; ++i) h = mix(h ^ reinterpret_cast<std::uintptr_t>(frames[i])) + i;
    for (std::size_t s = h & (kStackSlots - 1);; s = (s + 1) & (kStackSlots - 1)) {
        if (stackSlots[s] == 0) {
            if (stackCount + 1 >= kStacks) return 0;  // full: the first stack takes the rest
            Stack& st = stacks[stackCount];
            st.hash = h;
            st.depth = depth;
            std::memcpy(st.frames, frames, sizeof(void*) * depth);
            stackSlots[s] = static_cast<std::uint32_t>(++stackCount);
            return static_cast<std::uint32_t>(stackCount - 1);
        }
        const Stack& st = stacks[stackSlots[s] - 1];
        if (st.hash == h && st.depth == depth && std::memcmp(st.frames, frames, sizeof(void*) * depth) == 0)
            return stackSlots[s] - 1;
    }
}

// Linear probing with backward-shift deletion, so the table never fills with tombstones.
void eraseLocked(void* p) {
    std::size_t i = blockSlot(p);
    while (blocks[i].address && blocks[i].address != p) i = (i + 1) & (kBlocks - 1);
    if (!blocks[i].address) return;
    auto& count = filter[filterSlot(p)];
    if (const auto c = count.load(std::memory_order_relaxed); c > 0 && c < 255) count.store(c - 1, std::memory_order_relaxed);
    for (std::size_t j = (i + 1) & (kBlocks - 1); blocks[j].address; j = (j + 1) & (kBlocks - 1)) {
        const std::size_t home = blockSlot(blocks[j].address);
        // Move j into the hole at i when its home does not lie in (i, j].
        if ((i < j) ? (home <= i || home > j) : (home <= i && home > j)) {
            blocks[i] = blocks[j];
            i = j;
        }
    }
    blocks[i].address = nullptr;
}

void forget(void* p) {
    if (!p || !active || filter[filterSlot(p)].load(std::memory_order_relaxed) == 0) return;
    pthread_mutex_lock(&lock);
    eraseLocked(p);
    pthread_mutex_unlock(&lock);
}

__attribute__((noinline)) void record(void* p, std::size_t bytes) {
    if (!p || !active) return;
    if (inHook) return;
    if (untilSample < 0) untilSample = nextGap();
    untilSample -= static_cast<double>(bytes);
    if (untilSample > 0) {
        forget(p);  // a stale entry for a reused address
        return;
    }
    untilSample = nextGap();
    inHook = true;
    void* frames[kDepth];
    const int depth = std::max(0, ::backtrace(frames, kDepth));  // the report drops this library's frames
    const double s = static_cast<double>(bytes ? bytes : 1);
    const double weight = s / (1 - std::exp(-s / meanBytes));
    pthread_mutex_lock(&lock);
    eraseLocked(p);
    std::size_t i = blockSlot(p);
    while (blocks[i].address) i = (i + 1) & (kBlocks - 1);
    blocks[i] = {p, weight, internStack(frames, depth)};
    auto& count = filter[filterSlot(p)];
    if (const auto c = count.load(std::memory_order_relaxed); c < 255) count.store(c + 1, std::memory_order_relaxed);
    pthread_mutex_unlock(&lock);
    inHook = false;
}

void copyFile(const char* from, const char* to) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buffer[65536];
    for (ssize_t n; in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0;)
        if (::write(out, buffer, n) != n) break;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
}

void dump(int sequence) {
    char path[640];
    std::snprintf(path, sizeof path, "%s/%d-%d.samples", folder, static_cast<int>(::getpid()), sequence);
    auto* totals = static_cast<double*>(mapZeroed(sizeof(double) * kStacks * 2));
    if (!totals) return;
    pthread_mutex_lock(&lock);
    for (std::size_t i = 0; i < kBlocks; ++i)
        if (blocks[i].address) {
            totals[blocks[i].stack * 2] += blocks[i].weight;
            totals[blocks[i].stack * 2 + 1] += 1;
        }
    pthread_mutex_unlock(&lock);
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        char line[64 + kDepth * 20];
        // The profiler's own tables, to leave out of the process's anonymous memory.
        int n = std::snprintf(line, sizeof line, "# tables %p %p %p %p %p\n", static_cast<void*>(blocks),
                              static_cast<void*>(stacks), static_cast<void*>(stackSlots), static_cast<void*>(filter),
                              static_cast<void*>(totals));
        if (::write(out, line, n) != n) n = 0;
        for (std::size_t s = 0; s < stackCount; ++s) {
            if (totals[s * 2 + 1] == 0) continue;
            n = std::snprintf(line, sizeof line, "%.0f %.0f", totals[s * 2], totals[s * 2 + 1]);
            for (int f = 0; f < stacks[s].depth; ++f)
                n += std::snprintf(line + n, sizeof line - n, " %p", stacks[s].frames[f]);
            line[n++] = '\n';
            if (::write(out, line, n) != n) break;
        }
        ::close(out);
    }
    unmap(totals, sizeof(double) * kStacks * 2);
    std::snprintf(path, sizeof path, "%s/%d-%d.maps", folder, static_cast<int>(::getpid()), sequence);
    copyFile("/proc/self/maps", path);
    std::snprintf(path, sizeof path, "%s/%d-%d.smaps", folder, static_cast<int>(::getpid()), sequence);
    copyFile("/proc/self/smaps", path);
    std::snprintf(path, sizeof path, "%s/%d-%d.malloc.xml", folder, static_cast<int>(::getpid()), sequence);
    if (FILE* xml = std::fopen(path, "w")) {
        ::malloc_info(0, xml);
        std::fclose(xml);
    }
}

void* watch(void*) {
    inHook = true;  // the watcher's own allocations are not the program's
    char request[640];
    std::snprintf(request, sizeof request, "%s/dump", folder);
    for (int sequence = 0;; ::usleep(200000))
        if (::unlink(request) == 0) dump(sequence++);
    return nullptr;
}

void beforeFork() { pthread_mutex_lock(&lock); }
void afterFork() { pthread_mutex_unlock(&lock); }
void inChild() {
    pthread_mutex_unlock(&lock);
    active = false;  // the watcher thread does not survive a fork
}

__attribute__((constructor)) void start() {
    const char* out = std::getenv("RAVO_HEAP_SAMPLES");
    if (!out) return;
    const char* wanted = std::getenv("RAVO_HEAP_PROGRAM");
    if (!wanted) wanted = "ravo";
    char exe[512];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    const char* name = std::strrchr(exe, '/');
    if (std::strcmp(name ? name + 1 : exe, wanted) != 0) return;
    if (const char* bytes = std::getenv("RAVO_HEAP_SAMPLE_BYTES")) meanBytes = std::max(1.0, std::atof(bytes));
    std::snprintf(folder, sizeof folder, "%s", out);
    blocks = static_cast<Block*>(mapZeroed(sizeof(Block) * kBlocks));
    stacks = static_cast<Stack*>(mapZeroed(sizeof(Stack) * kStacks));
    stackSlots = static_cast<std::uint32_t*>(mapZeroed(sizeof(std::uint32_t) * kStackSlots));
    filter = static_cast<std::atomic<std::uint8_t>*>(mapZeroed(kFilter));
    if (!blocks || !stacks || !stackSlots || !filter) return;
    inHook = true;
    void* warm[4];
    ::backtrace(warm, 4);  // loads the unwinder now, not inside a hook
    pthread_atfork(beforeFork, afterFork, inChild);
    pthread_t thread;
    pthread_create(&thread, nullptr, watch, nullptr);
    pthread_detach(thread);
    inHook = false;
    active = true;
}

}  // namespace

extern "C" {

void* malloc(size_t bytes) {
    void* p = __libc_malloc(bytes);
    record(p, bytes);
    return p;
}
void free(void* p) {
    forget(p);
    __libc_free(p);
}
void* calloc(size_t count, size_t bytes) {
    void* p = __libc_calloc(count, bytes);
    record(p, count * bytes);
    return p;
}
void* realloc(void* old, size_t bytes) {
    forget(old);
    void* p = __libc_realloc(old, bytes);
    if (!p && bytes) {
        // The old block stays: it is no longer sampled, a small undercount.
        return p;
    }
    record(p, bytes);
    return p;
}
void* memalign(size_t alignment, size_t bytes) {
    void* p = __libc_memalign(alignment, bytes);
    record(p, bytes);
    return p;
}
void* aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void** out, size_t alignment, size_t bytes) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, bytes);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t bytes) {
    void* p = __libc_valloc(bytes);
    record(p, bytes);
    return p;
}
void* pvalloc(size_t bytes) {
    void* p = __libc_pvalloc(bytes);
    record(p, bytes);
    return p;
}

}  // extern "C"
