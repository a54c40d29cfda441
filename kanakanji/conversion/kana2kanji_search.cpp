// Best-path search over a filled lattice and the updates that need no lookup.
#include "kanakanji/composing/character.h"
#include "kanakanji/conversion/kana2kanji.h"

#include "kanakanji/composing/converter_utils.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace kanakanji {

namespace {

constexpr float missingConnectionCost = -25.0f;

// A build makes and drops path entries by the ten thousand: their blocks are
// kept on a free list of the thread instead of going back to the heap. A block
// freed on another thread joins that thread's list; one freed after the
// thread's list is gone (static destruction) goes to the heap. Blocks on the
// list are poisoned in sanitized builds, so that a stale entry is still caught.
thread_local bool entryBlocksAlive = true;

class EntryBlocks {
public:
    static void* take(std::size_t size) {
        if (!entryBlocksAlive) return ::operator new(size);
        return ofThread().takeBlock(size);
    }
    static void give(void* block, std::size_t size) {
        if (!entryBlocksAlive) return ::operator delete(block);
        ofThread().giveBlock(block, size);
    }
    ~EntryBlocks() {
        entryBlocksAlive = false;
        for (void* block : free_) {
            ASAN_UNPOISON_MEMORY_REGION(block, size_);
            ::operator delete(block);
        }
    }

private:
    static EntryBlocks& ofThread() {
        thread_local EntryBlocks blocks;
        return blocks;
    }
    void* takeBlock(std::size_t size) {
        if (size != size_ || free_.empty()) return ::operator new(size);
        void* block = free_.back();
        free_.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        return block;
    }
    void giveBlock(void* block, std::size_t size) {
        if (size_ == 0) size_ = size;
        if (size != size_ || free_.size() >= maxKept) return ::operator delete(block);
        ASAN_POISON_MEMORY_REGION(block, size);
        free_.push_back(block);
    }

    static constexpr std::size_t maxKept = 1 << 16;
    std::size_t size_ = 0;  // one kind of block is ever kept
    std::vector<void*> free_;
};

template <typename T>
struct EntryAllocator {
    using value_type = T;
    EntryAllocator() = default;
    template <typename U>
    EntryAllocator(const EntryAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(EntryBlocks::take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { EntryBlocks::give(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const EntryAllocator<U>&) const { return true; }
};

RegisteredNodeRef makeEntry(const LatticeNode& node, const RegisteredNodeRef& prev, float totalValue) {
    return std::allocate_shared<const RegisteredNode>(
        EntryAllocator<RegisteredNode>(),
        RegisteredNode{node.sharedData, prev, totalValue, node.range, node.rubyCount(), node.modelWords.right});
}

LatticeNodeRef makeEndOfSentenceNode() {
    return makeLatticeNode(DicdataElement::eosElement(), LatticeRange::input(0, 0));
}

int surfaceCountOf(const ComposingText& text) { return static_cast<int>(kanakanji::characterCount(text.convertTarget)); }
int inputCountOf(const ComposingText& text) { return static_cast<int>(text.input.size()); }

void addEnds(const LatticeNode& node, LatticeNode& eos, float end, const float* gains = nullptr) {
    for (std::size_t i = 0; i < node.prevs.size() && i < node.values.size(); ++i)
        eos.prevs.push_back(makeEntry(node, node.prevs[i], node.values[i] + end + (gains ? gains[i] : 0.0f)));
}

// The trigram contexts of a node's kept paths: the pair (model word before
// the node's last, its last). One pair serves every path when the node holds
// two model words or more; else the paths' words before the node give one
// pair each, looked up once per distinct word.
class PathContexts {
public:
    // False when no path's context changes any follower's price.
    bool find(const Kana2Kanji& converter, const LatticeNode& node, std::size_t count) {
        contexts_.clear();
        words_.clear();
        of_.assign(count, 0);
        const auto& links = converter.wordLinks;
        if (!links.model || links.context == 0 || links.weight == 0 || count == 0) return false;
        const auto& words = converter.modelWords(node);
        if (words.right < 0) return false;
        const WordModel& model = *links.model;
        scale_ = links.weight * links.context;
        bool changes = false;
        // A triple the model did not count leaves the pair's lift as it is:
        // the pair's back-off would hold frequent pairs down (everyday
        // sentences through the session 55.2 % first with it, 55.6 % without).
        auto lookUp = [&](std::int32_t u) {
            for (const auto& known : node.contexts)
                if (known.before == u) return WordModel::Context{known.from, known.to, 0};
            const auto found = model.context(u, words.right);
            node.contexts.push_back({u, found.from, found.to});
            return WordModel::Context{found.from, found.to, 0};
        };
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = converter.contextWord(node, i);
            std::size_t c = 0;
            while (c < words_.size() && words_[c] != u) ++c;
            if (c == words_.size()) {
                words_.push_back(u);
                contexts_.push_back(lookUp(u));
                changes = changes || contexts_.back().from != contexts_.back().to;
            }
            of_[i] = c;
            if (words.beforeRight >= 0) {
                of_.assign(count, 0);  // the node's own pair for every path
                break;
            }
        }
        return changes;
    }
    bool shared() const { return contexts_.size() == 1; }
    // Each path's gain for a follower whose first model word is w, whose
    // bigram lift after the node's last word is `lift`; the first path's alone
    // when the paths share their pair.
    const float* gains(const WordModel& model, std::int32_t w, float lift) {
        byContext_.resize(contexts_.size());
        for (std::size_t c = 0; c < contexts_.size(); ++c)
            byContext_[c] = scale_ * model.contextGain(contexts_[c], w, lift);
        if (shared()) return byContext_.data();
        gains_.resize(of_.size());
        for (std::size_t i = 0; i < of_.size(); ++i) gains_[i] = byContext_[of_[i]];
        return gains_.data();
    }

private:
    float scale_ = 0;
    std::vector<WordModel::Context> contexts_;
    std::vector<std::int32_t> words_;
    std::vector<std::size_t> of_;
    std::vector<float> byContext_, gains_;
};

constexpr std::size_t wholesPerStart = 3;

}  // namespace

std::int32_t Kana2Kanji::contextWord(const LatticeNode& node, std::size_t path) const {
    if (!wordLinks.model) return WordModel::unknown;
    const auto& words = modelWords(node);
    if (words.beforeRight >= 0) return words.beforeRight;
    if (path >= node.prevs.size()) return WordModel::unknown;
    const auto word = node.prevs[path]->modelWord;
    return word == RegisteredNode::sentenceStart ? wordLinks.model->startWord() : word;
}

const LatticeNode::ModelWords& Kana2Kanji::modelWords(const LatticeNode& node) const {
    auto& words = node.modelWords;
    if (words.found || !wordLinks.model) return words;
    words.found = true;
    const WordModel& model = *wordLinks.model;
    thread_local std::vector<std::int32_t> ids;
    ids.clear();
    model.appendWords(node.data, ids);
    words.count = std::max<std::size_t>(ids.size(), 1);
    if (ids.empty() || ids.front() == WordModel::unknown) {
        words.own = wordLinks.unknown + wordLinks.perWord;
        return words;
    }
    words.left = ids.front();
    words.right = ids.back();
    if (ids.size() >= 2) words.beforeRight = ids[ids.size() - 2];
    // The first word's unigram, the pieces after it by their lifts (their
    // unigrams too scored a point or two worse on everyday text).
    words.own = wordLinks.perWord + wordLinks.unigram * model.unigram(words.left);
    float alone = model.unigram(words.left);
    bool known = true;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        known = known && ids[i] != WordModel::unknown;
        const float lift = model.lift(ids[i - 1], model.followers(ids[i - 1]), ids[i]);
        words.own += wordLinks.weight * lift;
        alone += lift;
        if (i >= 2 && wordLinks.context != 0) {
            auto context = model.context(ids[i - 2], ids[i - 1]);
            context.backoff = 0;  // as between words: counted triples only
            const float gain = model.contextGain(context, ids[i], lift);
            words.own += wordLinks.weight * wordLinks.context * gain;
            alone += gain;
        }
    }
    words.alone = known ? alone : WordModel::unknownLog10;
    const auto followers = model.followers(words.right);
    words.from = followers.from;
    words.to = followers.to;
    return words;
}

void Kana2Kanji::findWholeWords(const Lattice& lattice) const {
    if (!wordLinks.model || wordLinks.cut == 0) return;
    thread_local std::vector<std::vector<const LatticeNode*>> ending;
    for (const auto* lists : {&lattice.inputIndexedNodes, &lattice.surfaceIndexedNodes}) {
        ending.clear();
        ending.resize(lists->size() + 1);
        for (const auto& list : *lists)
            for (const auto& node : list) {
                if (node->wholesFound) continue;
                node->wholesFound = true;
                const auto to = node->range.to;
                if (to > 0 && static_cast<std::size_t>(to) < ending.size()) ending[static_cast<std::size_t>(to)].push_back(node.get());
            }
        for (const auto& list : *lists)
            for (const auto& whole : list) {
                const auto to = whole->range.to;
                if (to <= 0 || static_cast<std::size_t>(to) >= ending.size()) continue;
                const auto& words = modelWords(*whole);
                if (words.left == WordModel::unknown || words.alone <= WordModel::unknownLog10) continue;
                for (const LatticeNode* node : ending[static_cast<std::size_t>(to)]) {
                    const auto before = node->range.from - whole->range.from;
                    if (before <= 0 || node->range.kind != whole->range.kind) continue;
                    // Sorted by start, then best first; a few of each start are kept.
                    auto& wholes = node->wholes;
                    auto at = wholes.begin();
                    while (at != wholes.end() && (at->before < before || (at->before == before && at->alone >= words.alone))) ++at;
                    std::size_t ahead = 0;
                    for (auto k = at; k != wholes.begin() && std::prev(k)->before == before; --k) ++ahead;
                    if (ahead >= wholesPerStart) continue;
                    at = wholes.insert(at, {before, words.alone, words.count});
                    auto last = at;
                    std::size_t kept = ahead;
                    while (last != wholes.end() && last->before == before) ++last, ++kept;
                    if (kept > wholesPerStart) wholes.erase(std::prev(last));
                }
            }
    }
}

float Kana2Kanji::cutPrice(const LatticeNode& from, const LatticeNode& to) const {
    if (to.wholes.empty() || !wordLinks.model) return 0;
    const auto& a = modelWords(from);
    return cutPrice(from, to, wordLinks.model->lift(a.right, {a.from, a.to}, modelWords(to).left));
}

float Kana2Kanji::cutPrice(const LatticeNode& from, const LatticeNode& to, float lift) const {
    if (to.wholes.empty() || !wordLinks.model || wordLinks.cut == 0 || from.range.kind != to.range.kind) return 0;
    const auto before = to.range.from - from.range.from;
    for (const auto& whole : to.wholes) {
        if (whole.before != before) continue;
        // The same words spelled otherwise, or more of them, are no cut of it.
        if (whole.words >= modelWords(from).count + modelWords(to).count) continue;
        const float pieces = modelWords(from).alone + modelWords(to).alone + lift;
        const float lead = whole.alone - pieces - wordLinks.cutMargin;
        return lead > 0 ? -wordLinks.cut * lead : 0.0f;
    }
    return 0;
}

float Kana2Kanji::wordLink(const LatticeNode& from, const LatticeNode& to) const {
    if (!wordLinks.model) return 0;
    const auto& a = modelWords(from);
    return wordLinks.weight * wordLinks.model->lift(a.right, {a.from, a.to}, modelWords(to).left);
}

float Kana2Kanji::startLink(const LatticeNode& to) const {
    if (!wordLinks.model) return 0;
    const WordModel& model = *wordLinks.model;
    const auto start = model.startWord();
    return wordLinks.weight * model.lift(start, model.followers(start), modelWords(to).left);
}

float Kana2Kanji::endLink(const LatticeNode& from) const {
    if (!wordLinks.model) return 0;
    const auto& a = modelWords(from);
    return wordLinks.weight * wordLinks.model->lift(a.right, {a.from, a.to}, wordLinks.model->endWord());
}

void Kana2Kanji::extend(LatticeNode& node, bool isHead) const {
    float own = node.data.value();
    if (wordLinks.model) own += modelWords(node).own + (isHead ? startLink(node) : 0.0f);
    node.values.resize(node.prevs.size());
    for (std::size_t i = 0; i < node.prevs.size(); ++i) {
        const auto& p = *node.prevs[i];
        node.values[i] = p.totalValue + own + (isHead ? dicdataStore->getCCValue(p.data->rcid, node.data.lcid) : 0.0f);
    }
}

namespace {

// Whether a node's kept paths score best first; then, once a follower's full
// list drops one of them, it would drop every later one too.
bool descendingValues(const LatticeNode& node, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i)
        if (!(node.values[i - 1] >= node.values[i])) return false;
    return true;
}

// Offers the node's first `count` paths, each with the connection cost (and
// its own context's gain, when given) added, to a follower whose kept paths
// (best first) number `size()` and score `totalAt(j)`; `insert(k, i, total)`
// puts path i at place k, dropping the last kept path when there are N_best of them.
template <typename Size, typename TotalAt, typename Insert>
void offerPaths(const LatticeNode& node, std::size_t count, float cost, bool descending, int N_best, Size size,
                TotalAt totalAt, Insert insert, const float* gains = nullptr) {
    const bool stopAtFirstDrop = descending && std::isfinite(cost) && !gains;
    for (std::size_t i = 0; i < count; ++i) {
        const float total = node.values[i] + cost + (gains ? gains[i] : 0.0f);
        std::size_t k = size();
        while (k > 0 && totalAt(k - 1) < total) --k;
        if (k >= static_cast<std::size_t>(N_best)) {
            if (stopAtFirstDrop) break;
            continue;
        }
        insert(k, i, total);
    }
}

// Registers path i of `node` with the given score into the follower's kept paths at place k.
void registerPath(LatticeNode& next, const LatticeNode& node, std::size_t k, std::size_t i, float total, int N_best) {
    auto& prevs = next.prevs;
    if (prevs.size() >= static_cast<std::size_t>(N_best)) prevs.pop_back();
    else if (prevs.capacity() < static_cast<std::size_t>(N_best)) prevs.reserve(static_cast<std::size_t>(N_best));
    prevs.insert(prevs.begin() + static_cast<std::ptrdiff_t>(k), makeEntry(node, node.prevs[i], total));
}

// The gains of the node's paths for the follower whose first model word is
// w, or nothing when no path's context changes the price.
const float* followerGains(const Kana2Kanji& converter, PathContexts& contexts, bool withContexts,
                           const LatticeNode& node, std::int32_t w, float& cost) {
    if (!withContexts) return nullptr;
    const WordModel& model = *converter.wordLinks.model;
    const auto& words = converter.modelWords(node);
    const float* gains = contexts.gains(model, w, model.lift(words.right, {words.from, words.to}, w));
    if (!contexts.shared()) return gains;
    cost += gains[0];
    return nullptr;
}

PathContexts& scratchContexts() {
    thread_local PathContexts contexts;
    return contexts;
}

// The node's paths as complete paths: the end link, and each path's context's gain before the end mark.
void addEndsOf(const Kana2Kanji& converter, const LatticeNode& node, LatticeNode& eos) {
    float end = converter.endLink(node);
    PathContexts& contexts = scratchContexts();
    const bool withContexts = contexts.find(converter, node, std::min(node.values.size(), node.prevs.size()));
    const float* gains = followerGains(converter, contexts, withContexts, node,
                                       withContexts ? converter.wordLinks.model->endWord() : -1, end);
    addEnds(node, eos, end, gains);
}

}  // namespace

void Kana2Kanji::connectNextNodes(const LatticeNode& node, const std::vector<LatticeNodeRef>& inputFollowers,
                                  const std::vector<LatticeNodeRef>& surfaceFollowers, int N_best) const {
    const std::vector<float>* row = dicdataStore->connectionCostRow(node.data.rcid);
    const std::size_t count = std::min(node.values.size(), node.prevs.size());
    const bool descending = descendingValues(node, count);
    PathContexts& contexts = scratchContexts();
    // Found at the first follower: after an edit most kept nodes have none.
    std::optional<bool> withContexts;
    auto connect = [&](const LatticeNodeRef& next) {
        if (dicdataStore->shouldBeRemoved(next->data)) return;
        if (!withContexts) withContexts = contexts.find(*this, node, count);
        float cost = (row ? (*row)[static_cast<std::size_t>(next->data.lcid)] : missingConnectionCost) +
                     wordLink(node, *next) + cutPrice(node, *next);
        const float* gains =
            followerGains(*this, contexts, *withContexts, node, *withContexts ? modelWords(*next).left : -1, cost);
        const auto& prevs = next->prevs;
        offerPaths(
            node, count, cost, descending, N_best, [&] { return prevs.size(); },
            [&](std::size_t j) { return prevs[j]->totalValue; },
            [&](std::size_t k, std::size_t i, float total) { registerPath(*next, node, k, i, total, N_best); }, gains);
    };
    for (const auto& next : inputFollowers) connect(next);
    for (const auto& next : surfaceFollowers) connect(next);
}

namespace {

struct Followers {
    const std::vector<LatticeNodeRef>* input;
    const std::vector<LatticeNodeRef>* surface;
};

// The lists that may follow a node, or nothing when the node ends the input.
std::optional<Followers> followersOf(const LatticeNode& node, const Lattice& lattice, const LatticeDualIndexMap& map,
                                     int inputCount, int surfaceCount) {
    static const std::vector<LatticeNodeRef> none;
    const auto to = static_cast<int>(node.range.to);
    Followers followers{&none, &none};
    if (node.range.isInput()) {
        const auto surface = map.surfaceIndex(to);
        if (to == inputCount || (surface && *surface == surfaceCount)) return std::nullopt;
        if (to < static_cast<int>(lattice.inputIndexedNodes.size()))
            followers.input = &lattice.inputIndexedNodes[static_cast<std::size_t>(to)];
        if (surface && *surface < static_cast<int>(lattice.surfaceIndexedNodes.size()))
            followers.surface = &lattice.surfaceIndexedNodes[static_cast<std::size_t>(*surface)];
    } else {
        const auto input = map.inputIndex(to);
        if (to == surfaceCount || (input && *input == inputCount)) return std::nullopt;
        if (to < static_cast<int>(lattice.surfaceIndexedNodes.size()))
            followers.surface = &lattice.surfaceIndexedNodes[static_cast<std::size_t>(to)];
        if (input && *input < static_cast<int>(lattice.inputIndexedNodes.size()))
            followers.input = &lattice.inputIndexedNodes[static_cast<std::size_t>(*input)];
    }
    return followers;
}

}  // namespace

void Kana2Kanji::advance(const LatticeNode& node, const Lattice& lattice, const LatticeDualIndexMap& map,
                         int inputCount, int surfaceCount, int N_best, LatticeNode& eos) const {
    const auto followers = followersOf(node, lattice, map, inputCount, surfaceCount);
    if (!followers) {
        addEndsOf(*this, node, eos);
        return;
    }
    connectNextNodes(node, *followers->input, *followers->surface, N_best);
}

namespace {

// The paths offered to the nodes of one sweep, held as (node, path, score)
// until the node's turn comes: most offered paths are pushed out again by
// better ones, and only those still kept then become path entries. A node
// that already holds paths when first offered one takes them at once.
//
// A node is offered paths by every node that ends where it starts, and most
// offers find it full of better paths: what an offer reads of the follower
// (its class, whether it is dropped, its worst kept score) lies in one flat
// row by slot, so a refused offer never touches the node itself.
class PendingPaths {
public:
    PendingPaths(const Lattice& lattice, int N_best, const DicdataStore& store, const Kana2Kanji& converter)
        : lattice_(lattice), N_best_(N_best), stride_(static_cast<std::size_t>(std::max(N_best, 1))) {
        std::size_t slots = 0;
        for (const auto* lists : {&lattice.inputIndexedNodes, &lattice.surfaceIndexedNodes}) {
            auto& bases = lists == &lattice.inputIndexedNodes ? inputBase_ : surfaceBase_;
            bases.reserve(lists->size());
            for (const auto& list : *lists) {
                bases.push_back(slots);
                slots += list.size();
            }
        }
        counts_.assign(slots, 0);
        unordered_.assign(slots, 0);
        offers_.resize(slots * stride_);
        totals_.resize(slots * stride_);
        followers_.reserve(slots);
        for (const auto* lists : {&lattice.inputIndexedNodes, &lattice.surfaceIndexedNodes})
            for (const auto& list : *lists)
                for (const auto& node : list)
                    followers_.push_back({static_cast<std::size_t>(node->data.lcid), notFull,
                                          store.shouldBeRemoved(node->data), !node->wholes.empty(),
                                          converter.modelWords(*node).left});
    }

    // The slot of the first node of a follower list of the lattice.
    std::size_t base(const std::vector<LatticeNodeRef>& list) const {
        const auto* inputs = lattice_.inputIndexedNodes.data();
        if (&list >= inputs && &list < inputs + lattice_.inputIndexedNodes.size())
            return inputBase_[static_cast<std::size_t>(&list - inputs)];
        return surfaceBase_[static_cast<std::size_t>(&list - lattice_.surfaceIndexedNodes.data())];
    }
    std::size_t inputBase(std::size_t position) const { return inputBase_[position]; }
    std::size_t surfaceBase(std::size_t position) const { return surfaceBase_[position]; }

    struct Follower {
        std::size_t lcid;
        // The last kept offer's score once the slot holds N_best offers (only a
        // node without paths of its own holds offers), else NaN: a score not
        // above it is refused. NaN scores are left to offer().
        float worst;
        bool removed;  // dropped words take no paths
        bool wholes;   // the node ends a word the model knows that starts before it
        std::int32_t word;  // the word model's first word of the node
    };
    // The row from a slot on; it keeps its place for the whole sweep.
    const Follower* followers(std::size_t slot) const { return followers_.data() + slot; }
    bool removed(std::size_t slot) const { return followers_[slot].removed; }

    // `gains`, when given, are added path by path.
    void offer(const LatticeNode& node, std::size_t count, float cost, bool descending, LatticeNode& next,
               std::size_t slot, const float* gains = nullptr) {
        if (N_best_ <= 0 || !next.prevs.empty()) {
            offerPaths(
                node, count, cost, descending, N_best_, [&] { return next.prevs.size(); },
                [&](std::size_t j) { return next.prevs[j]->totalValue; },
                [&](std::size_t k, std::size_t i, float total) { registerPath(next, node, k, i, total, N_best_); },
                gains);
            return;
        }
        if (!gains && descending && std::isfinite(cost) && !std::isnan(node.values[0]) && !unordered_[slot]) {
            merge(node, count, cost, slot);
            return;
        }
        Offer* offers = &offers_[slot * stride_];
        float* totals = &totals_[slot * stride_];
        auto& size = counts_[slot];
        offerPaths(
            node, count, cost, descending, N_best_, [&] { return size; }, [&](std::size_t j) { return totals[j]; },
            [&](std::size_t k, std::size_t i, float total) {
                if (size >= stride_) --size;
                for (std::size_t j = size; j > k; --j) {
                    offers[j] = offers[j - 1];
                    totals[j] = totals[j - 1];
                }
                offers[k] = {&node, i};
                totals[k] = total;
                ++size;
                if (std::isnan(total)) unordered_[slot] = 1;
            },
            gains);
        if (size == stride_) followers_[slot].worst = totals[stride_ - 1];
    }

    // The kept offers and the node's paths, cost added, both score best first
    // (no NaN among them): they merge from the back, each moved once. A path
    // goes behind every kept offer at least as good and behind the node's
    // earlier paths, as offering them one by one puts it.
    void merge(const LatticeNode& node, std::size_t count, float cost, std::size_t slot) {
        Offer* offers = &offers_[slot * stride_];
        float* totals = &totals_[slot * stride_];
        auto& size = counts_[slot];
        // Path i enters when fewer than N_best stand before it: its i betters and the offers at least as good.
        std::size_t entering = 0, ahead = 0;
        while (entering < count) {
            const float total = node.values[entering] + cost;
            while (ahead < size && totals[ahead] >= total) ++ahead;
            if (entering + ahead >= stride_) break;
            ++entering;
        }
        if (entering == 0) return;
        const std::size_t merged = std::min(stride_, size + entering);
        std::size_t out = merged, kept = merged - entering, path = entering;
        while (path > 0) {
            const float total = node.values[path - 1] + cost;
            --out;
            if (kept > 0 && !(totals[kept - 1] >= total)) {
                --kept;
                offers[out] = offers[kept];
                totals[out] = totals[kept];
            } else {
                --path;
                offers[out] = {&node, path};
                totals[out] = total;
            }
        }
        size = merged;
        if (size == stride_) followers_[slot].worst = totals[stride_ - 1];
    }

    // The node's kept offers become its path entries, best first.
    void settle(LatticeNode& node, std::size_t slot) {
        auto& size = counts_[slot];
        if (size == 0) return;
        node.prevs.reserve(stride_);
        for (std::size_t r = 0; r < size; ++r) {
            const auto& offer = offers_[slot * stride_ + r];
            node.prevs.push_back(makeEntry(*offer.from, offer.from->prevs[offer.path], totals_[slot * stride_ + r]));
        }
        size = 0;
        followers_[slot].worst = notFull;
    }

    // Nodes that the sweep does not visit still get what they were offered.
    void settleAll() {
        for (const auto* lists : {&lattice_.inputIndexedNodes, &lattice_.surfaceIndexedNodes})
            for (const auto& list : *lists) {
                const std::size_t first = base(list);
                for (std::size_t t = 0; t < list.size(); ++t) settle(*list[t], first + t);
            }
    }

private:
    struct Offer {
        const LatticeNode* from;  // lives in the lattice being swept
        std::size_t path;
    };
    const Lattice& lattice_;
    int N_best_;
    std::size_t stride_;  // room for N_best offers per node
    std::vector<std::size_t> inputBase_, surfaceBase_;
    std::vector<std::size_t> counts_;
    std::vector<std::uint8_t> unordered_;  // a NaN score was offered: only one by one insertion keeps its order
    std::vector<Offer> offers_;
    std::vector<float> totals_;  // the scores of the offers, apart: a search reads only them
    static constexpr float notFull = std::numeric_limits<float>::quiet_NaN();
    std::vector<Follower> followers_;
};

}  // namespace

LatticeNodeRef Kana2Kanji::forwardPass(const ComposingText& inputData, const Lattice& lattice, int N_best) const {
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};
    auto eos = makeEndOfSentenceNode();
    findWholeWords(lattice);
    PendingPaths pending(lattice, N_best, *dicdataStore, *this);
    const WordModel* model = wordLinks.model.get();
    PathContexts contexts;
    auto visit = [&](LatticeNode& node, std::size_t slot, bool isHead) {
        pending.settle(node, slot);
        if (node.prevs.empty() || pending.removed(slot)) return;
        extend(node, isHead);
        const auto followers = followersOf(node, lattice, map, inputCount, surfaceCount);
        if (!followers) {
            addEndsOf(*this, node, *eos);
            return;
        }
        const LatticeNode::ModelWords* words = model ? &modelWords(node) : nullptr;
        const std::vector<float>* row = dicdataStore->connectionCostRow(node.data.rcid);
        const std::size_t count = std::min(node.values.size(), node.prevs.size());
        if (count == 0) return;
        const bool descending = descendingValues(node, count);
        // No path scores above the best one (NaN scores are refused by a full follower anyway).
        float best = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < count; ++i) best = std::max(best, node.values[i]);
        const float* costs = row ? row->data() : nullptr;
        const bool withContexts = words && contexts.find(*this, node, count);
        for (const auto* list : {followers->input, followers->surface}) {
            if (list->empty()) continue;
            const std::size_t first = pending.base(*list);
            const std::size_t size = list->size();
            const auto* follower = pending.followers(first);
            for (std::size_t t = 0; t < size; ++t) {
                const auto& next = follower[t];
                if (next.removed) continue;
                float cost = costs ? costs[next.lcid] : missingConnectionCost;
                const float* gains = nullptr;
                if (words) {
                    const float lift = model->lift(words->right, {words->from, words->to}, next.word);
                    cost += wordLinks.weight * lift;
                    if (next.wholes) cost += cutPrice(node, *(*list)[t], lift);
                    if (withContexts) {
                        gains = contexts.gains(*model, next.word, lift);
                        if (contexts.shared()) {
                            cost += gains[0];
                            gains = nullptr;
                        }
                    }
                }
                // A refused best path means every path is refused.
                if (!gains && best + cost <= next.worst) continue;
                if (gains) {
                    float bestWith = -std::numeric_limits<float>::infinity();
                    for (std::size_t i = 0; i < count; ++i) bestWith = std::max(bestWith, node.values[i] + gains[i]);
                    if (bestWith + cost <= next.worst) continue;
                }
                pending.offer(node, count, cost, descending, *(*list)[t], first + t, gains);
            }
        }
    };
    for (const auto& index : map.indices(inputCount, surfaceCount)) {
        const auto position = lattice.nodeArray(index);
        if (index.hasInput()) {
            const auto& list = position.nodes.inputIndexedNodes();
            const std::size_t first = pending.inputBase(static_cast<std::size_t>(index.inputIndex));
            for (std::size_t t = 0; t < list.size(); ++t) visit(*list[t], first + t, position.isHead);
        }
        if (index.hasSurface()) {
            const auto& list = position.nodes.surfaceIndexedNodes();
            const std::size_t first = pending.surfaceBase(static_cast<std::size_t>(index.surfaceIndex));
            for (std::size_t t = 0; t < list.size(); ++t) visit(*list[t], first + t, position.isHead);
        }
    }
    pending.settleAll();
    return eos;
}

Kana2Kanji::Result Kana2Kanji::reuseLatticeForSameInput(const ComposingText& previousInputData, Lattice lattice) const {
    const int inputCount = inputCountOf(previousInputData);
    const int surfaceCount = surfaceCountOf(previousInputData);
    auto eos = makeEndOfSentenceNode();
    for (const auto& nodes : lattice) {
        nodes.forEach([&](const LatticeNodeRef& node) {
            const bool isEnd = node->range.isInput() ? node->range.to == inputCount : node->range.to == surfaceCount;
            if (!isEnd || node->prevs.empty() || dicdataStore->shouldBeRemoved(node->data)) return;
            addEndsOf(*this, *node, *eos);
        });
    }
    return {eos, std::move(lattice)};
}

Kana2Kanji::Result Kana2Kanji::updateLatticeAfterCommit(const ComposingText& inputData, const Candidate& completedData,
                                                        int N_best, const ComposingText& previousInputData,
                                                        Lattice lattice) const {
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const int droppedInput = inputCountOf(previousInputData) - inputCount;
    const int droppedSurface = surfaceCountOf(previousInputData) - surfaceCount;
    auto keepLast = [](std::vector<std::vector<LatticeNodeRef>>& lists, int count) {
        const auto drop = lists.size() > static_cast<std::size_t>(count) ? lists.size() - static_cast<std::size_t>(count) : 0;
        lists.erase(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(drop));
    };
    keepLast(lattice.inputIndexedNodes, inputCount);
    keepLast(lattice.surfaceIndexedNodes, surfaceCount);

    const auto start = committedStartEntry(completedData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};
    const auto indices = map.indices(inputCount, surfaceCount);
    for (const auto& index : indices) {
        const auto position = lattice.nodeArray(index);
        position.nodes.forEach([&](const LatticeNodeRef& node) {
            node->prevs.clear();
            if (position.isHead) node->prevs.push_back(start);
            const int shift = node->range.isInput() ? droppedInput : droppedSurface;
            node->range.from -= shift;
            node->range.to -= shift;
        });
    }
    return {forwardPass(inputData, lattice, N_best), std::move(lattice)};
}

// Builds that look words up.

Lattice Kana2Kanji::lookUpAll(const ComposingText& inputData, int commonInput, int commonSurface,
                              bool needTypoCorrection, DicdataStoreState& state) const {
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};
    Lattice lattice(inputCount, surfaceCount);
    auto window = [](bool present, int start, int common, int count) -> std::optional<SpanWindow> {
        if (!present) return std::nullopt;
        if (common <= 0) return SpanWindow{start, std::nullopt};
        const int lower = std::max(common, start);
        if (lower >= count) return std::nullopt;
        return SpanWindow{start, std::make_pair<std::int64_t, std::int64_t>(lower, count)};
    };
    for (const auto& index : map.indices(inputCount, surfaceCount)) {
        const auto inputRange = window(index.hasInput(), index.inputIndex, commonInput, inputCount);
        const auto surfaceRange = window(index.hasSurface(), index.surfaceIndex, commonSurface, surfaceCount);
        if (!inputRange && !surfaceRange) continue;
        lattice.file(dicdataStore->lookupDicdata(inputData, inputRange, surfaceRange, needTypoCorrection, state));
    }
    return lattice;
}

Kana2Kanji::Result Kana2Kanji::buildLatticeFromScratch(const ComposingText& inputData, int N_best,
                                                       bool needTypoCorrection, std::optional<Lattice> lattice,
                                                       DicdataStoreState& state) const {
    if (!lattice) lattice = lookUpAll(inputData, 0, 0, needTypoCorrection, state);
    return search(inputData, std::move(*lattice), N_best);
}

Kana2Kanji::Result Kana2Kanji::updateLatticeAfterEdit(const ComposingText& inputData, int N_best, EditCounts counts,
                                                      const ComposingText& previousInputData, Lattice lattice,
                                                      bool needTypoCorrection, DicdataStoreState& state) const {
    const int commonInput = inputCountOf(previousInputData) - counts.deletedInput;
    const int commonSurface = surfaceCountOf(previousInputData) - counts.deletedSurface;
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};

    Lattice kept = lattice.prefix(commonInput, commonSurface);
    // Kept nodes that end where the new input now ends.
    Lattice terminal(inputCount, surfaceCount);
    for (const auto& nodes : kept) {
        std::vector<LatticeNodeRef> ending;
        nodes.forEach([&](const LatticeNodeRef& node) {
            if (node->range.to == (node->range.isInput() ? inputCount : surfaceCount)) ending.push_back(node);
        });
        terminal.file(std::move(ending));
    }
    if (counts.addedInput != 0 || counts.addedSurface != 0) {
        const Lattice added = lookUpAll(inputData, std::max(commonInput, 0), std::max(commonSurface, 0),
                                        needTypoCorrection, state);
        findWholeWords(added);
        // Only words that reach past the common prefix are looked up, also when it is empty.
        for (const auto& nodes : kept) {
            nodes.forEach([&](const LatticeNodeRef& node) {
                if (node->prevs.empty() || dicdataStore->shouldBeRemoved(node->data)) return;
                const auto followers = followersOf(*node, added, map, inputCount, surfaceCount);
                if (followers) connectNextNodes(*node, *followers->input, *followers->surface, N_best);
            });
        }
        kept.merge(added);
        terminal.merge(added);
    }
    auto eos = makeEndOfSentenceNode();
    bool first = true;
    for (const auto& nodes : terminal) {
        nodes.forEach([&](const LatticeNodeRef& node) {
            if (node->prevs.empty() || dicdataStore->shouldBeRemoved(node->data)) return;
            extend(*node, first);
            advance(*node, terminal, map, inputCount, surfaceCount, N_best, *eos);
        });
        first = false;
    }
    return {eos, std::move(kept)};
}

// Builds whose paths must begin with a given text.

namespace {

bool isExempt(const DicdataElement& word, const Kana2Kanji::PrefixConstraint& constraint) {
    return constraint.ignoreMemoryAndUserDictionary || word.metadata.contains(DicdataElementMetadata::isLearned) ||
           word.metadata.contains(DicdataElementMetadata::isFromUserDictionary);
}

struct PathText {
    std::size_t matched = 0;  // leading bytes shared with the constraint
    std::size_t length = 0;   // bytes of the text
};

PathText measure(const RegisteredNodeRef& prev, const std::string& ownWord, const std::vector<std::uint8_t>& constraint) {
    std::vector<const std::string*> words;
    for (const RegisteredNode* e = prev.get(); e; e = e->prev.get()) words.push_back(&e->data->word);
    std::reverse(words.begin(), words.end());
    words.push_back(&ownWord);
    PathText result;
    bool matching = true;
    for (const auto* word : words) {
        for (const char c : *word) {
            if (matching && result.length < constraint.size() &&
                static_cast<std::uint8_t>(c) == constraint[result.length])
                ++result.matched;
            else
                matching = false;
            ++result.length;
        }
    }
    return result;
}

}  // namespace

Kana2Kanji::Result Kana2Kanji::buildConstrainedLattice(const ComposingText& inputData, int N_best,
                                                       const PrefixConstraint& constraint,
                                                       std::optional<Lattice> lattice, DicdataStoreState& state) const {
    if (!lattice) lattice = lookUpAll(inputData, 0, 0, false, state);
    findWholeWords(*lattice);
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};
    const auto& bytes = constraint.constraint;
    auto eos = makeEndOfSentenceNode();
    for (const auto& index : map.indices(inputCount, surfaceCount)) {
        const auto position = lattice->nodeArray(index);
        position.nodes.forEach([&](const LatticeNodeRef& node) {
            if (node->prevs.empty()) return;
            extend(*node, position.isHead);
            std::vector<PathText> texts;
            texts.reserve(node->prevs.size());
            for (const auto& prev : node->prevs) texts.push_back(measure(prev, node->data.word, bytes));
            const bool exempt = isExempt(node->data, constraint);
            const auto followers = followersOf(*node, *lattice, map, inputCount, surfaceCount);
            PathContexts& contexts = scratchContexts();
            const bool withContexts = contexts.find(*this, *node, std::min(node->values.size(), node->prevs.size()));
            if (!followers) {
                float end = endLink(*node);
                const float* gains = followerGains(*this, contexts, withContexts, *node,
                                                   withContexts ? wordLinks.model->endWord() : -1, end);
                for (std::size_t i = 0; i < node->prevs.size() && i < node->values.size(); ++i) {
                    const bool complete = texts[i].matched == bytes.size() &&
                                          (!constraint.hasEOS || texts[i].length == bytes.size());
                    if (exempt || complete)
                        eos->prevs.push_back(
                            makeEntry(*node, node->prevs[i], node->values[i] + end + (gains ? gains[i] : 0.0f)));
                }
                return;
            }
            const auto* row = dicdataStore->connectionCostRow(node->data.rcid);
            auto connect = [&](const LatticeNodeRef& next) {
                float cost = (row ? (*row)[static_cast<std::size_t>(next->data.lcid)] : missingConnectionCost) +
                             wordLink(*node, *next) + cutPrice(*node, *next);
                const float* gains = followerGains(*this, contexts, withContexts, *node,
                                                   withContexts ? modelWords(*next).left : -1, cost);
                const bool nextExempt = isExempt(next->data, constraint);
                auto& prevs = next->prevs;
                for (std::size_t i = 0; i < node->values.size() && i < node->prevs.size(); ++i) {
                    const float total = node->values[i] + cost + (gains ? gains[i] : 0.0f);
                    std::size_t k = prevs.size();
                    while (k > 0 && prevs[k - 1]->totalValue < total) --k;
                    if (k >= static_cast<std::size_t>(N_best)) continue;
                    if (!nextExempt) {
                        const auto& text = texts[i];
                        if (text.matched != std::min(bytes.size(), text.length)) continue;
                        const auto& word = next->data.word;
                        bool agrees = true;
                        for (std::size_t j = 0; j < word.size() && text.matched + j < bytes.size(); ++j)
                            if (static_cast<std::uint8_t>(word[j]) != bytes[text.matched + j]) {
                                agrees = false;
                                break;
                            }
                        if (!agrees) continue;
                        if (constraint.hasEOS && text.length + word.size() > bytes.size()) continue;
                    }
                    if (prevs.size() >= static_cast<std::size_t>(N_best)) prevs.pop_back();
                    prevs.insert(prevs.begin() + static_cast<std::ptrdiff_t>(k), makeEntry(*node, node->prevs[i], total));
                }
            };
            for (const auto& next : *followers->input) connect(next);
            for (const auto& next : *followers->surface) connect(next);
        });
    }
    return {eos, std::move(*lattice)};
}

Lattice Kana2Kanji::updateConstrainedLattice(const ComposingText& inputData,
                                             const std::optional<ComposingText>& cachedInput,
                                             const std::optional<Lattice>& cachedLattice,
                                             DicdataStoreState& state) const {
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    if (cachedInput && cachedLattice) {
        const int commonInput = static_cast<int>(commonPrefix(cachedInput->input, inputData.input).size());
        const auto oldCharacters = platform::text::characters(cachedInput->convertTarget);
        const auto newCharacters = platform::text::characters(inputData.convertTarget);
        int commonSurface = 0;
        while (commonSurface < static_cast<int>(std::min(oldCharacters.size(), newCharacters.size())) &&
               oldCharacters[static_cast<std::size_t>(commonSurface)] == newCharacters[static_cast<std::size_t>(commonSurface)])
            ++commonSurface;
        const int oldInputCount = inputCountOf(*cachedInput);
        const int oldSurfaceCount = static_cast<int>(oldCharacters.size());
        if (commonInput == std::min(oldInputCount, inputCount) &&
            commonSurface == std::min(oldSurfaceCount, surfaceCount)) {
            Lattice lattice = cachedLattice->prefix(commonInput, commonSurface);
            lattice.resetPaths();
            lattice.merge(lookUpAll(inputData, commonInput, commonSurface, false, state));
            return lattice;
        }
    }
    return lookUpAll(inputData, 0, 0, false, state);
}

}  // namespace kanakanji
