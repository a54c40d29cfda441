#include "lm/character_language_model.h"

#include <bit>
#include <cstring>

#include "lm/ngram_hash.h"
#include "lm/scalar_history.h"
#include "platform/text.h"

namespace ravo {
namespace {
static_assert(std::endian::native == std::endian::little, "model files are read in place as little-endian");

template <typename T>
T readAt(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

float thousandths(std::int16_t stored) { return static_cast<float>(stored) / 1000.0f; }
}  // namespace

CharacterLanguageModel::CharacterLanguageModel(const std::filesystem::path& path)
    : file_(platform::MappedFile::open(path)) {
    const std::uint8_t* data = file_.data();
    const std::size_t size = file_.size();
    const auto malformed = [] { return ModelError(ModelError::Code::malformed); };
    if (size < headerSize) throw malformed();
    if (std::memcmp(data, "RVLM", 4) != 0) throw malformed();
    if (readAt<std::uint32_t>(data + 4) != formatVersion) throw malformed();
    const std::uint32_t order = readAt<std::uint32_t>(data + 8);
    if (order < 2 || order > 8) throw malformed();
    const std::uint32_t count = readAt<std::uint32_t>(data + 12);
    if (static_cast<std::uint64_t>(size) != headerSize + 12ull * count) throw malformed();
    order_ = static_cast<int>(order);
    count_ = count;
    unseen_ = readAt<float>(data + 16);
    hashes_ = data + headerSize;
    logProbabilities_ = hashes_ + 8ull * count;
    backoffs_ = logProbabilities_ + 2ull * count;
}

std::uint64_t CharacterLanguageModel::hash(std::uint32_t index) const {
    return readAt<std::uint64_t>(hashes_ + 8ull * index);
}
float CharacterLanguageModel::logProbability(std::uint32_t index) const {
    return thousandths(readAt<std::int16_t>(logProbabilities_ + 2ull * index));
}
float CharacterLanguageModel::backoff(std::uint32_t index) const {
    return thousandths(readAt<std::int16_t>(backoffs_ + 2ull * index));
}

std::optional<std::uint32_t> CharacterLanguageModel::findHash(std::uint64_t h) const {
    if (count_ == 0) return std::nullopt;
    std::uint64_t lo = 0, hi = count_ - 1;
    while (true) {
        const std::uint64_t low = hash(static_cast<std::uint32_t>(lo));
        const std::uint64_t high = hash(static_cast<std::uint32_t>(hi));
        if (h < low || h > high) return std::nullopt;
        const double fraction =
            high == low ? 0.0 : static_cast<double>(h - low) / static_cast<double>(high - low);
        const std::uint64_t mid =
            lo + std::min(hi - lo, static_cast<std::uint64_t>(static_cast<double>(hi - lo) * fraction));
        const std::uint64_t found = hash(static_cast<std::uint32_t>(mid));
        if (found == h) return static_cast<std::uint32_t>(mid);
        if (found < h) {
            if (mid >= hi) return std::nullopt;
            lo = mid + 1;
        } else {
            if (mid <= lo) return std::nullopt;
            hi = mid - 1;
        }
    }
}

float CharacterLanguageModel::scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const {
    float backoffSum = 0;
    for (std::size_t k = history.size() + 1; k-- > 0;) {
        const std::uint64_t context = ngramHash(history.last(k));
        if (auto entry = findHash(ngramHashAppend(context, scalar))) return backoffSum + logProbability(*entry);
        if (k > 0) {
            if (auto entry = findHash(context)) backoffSum += backoff(*entry);
        }
    }
    return backoffSum + unseen_;
}

float CharacterLanguageModel::logProbability(std::string_view text, std::string_view context) const {
    const std::u32string scalars = platform::text::scalars(platform::text::nfkc(text));
    if (scalars.empty()) return 0;
    const std::u32string before = platform::text::scalars(platform::text::nfkc(context));
    ScalarHistory history(static_cast<std::size_t>(order_ - 1));
    history.assign(before);
    if (history.empty()) history.fill(startOfText);
    float total = 0;
    for (char32_t s : scalars) {
        total += scalarLogProbability(s, history.view());
        history.push(s);
    }
    return total;
}

}  // namespace ravo
