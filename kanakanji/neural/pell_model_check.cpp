/*
 * Examines a GGUF model file before llama.cpp loads it into this process. openCheckedModel opens
 * the file once and uses that descriptor for three steps: the header check, a trial load in a
 * helper process, and the real load. For the header, checkReadable passes growing prefixes to
 * checkHeader, whose exceptions checkPrefix turns into a HeaderCheck. A file that passes its trial
 * is remembered by identity for the life of the process and skips later trials, but its header is
 * checked at every open.
 */
#include "kanakanji/neural/pell_model_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "ggml.h"
#include "kanakanji/conversion/neural_conversion.h"
#include "kanakanji/neural/pell_context.h"
#include "platform/files.h"
#include "kanakanji/neural/file_check_program.h"
#include "platform/helper_process.h"
#include "platform/log.h"

namespace kanakanji {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("com.vessmark.inputmethod.Ravo", "neural");
    return logger;
}

// A header is read in growing pieces up to this: the vocabulary of a large model
// takes a few megabytes.
constexpr std::size_t firstHeaderBytes = std::size_t{1} << 20;
constexpr std::size_t maximumHeaderBytes = std::size_t{64} << 20;
// llama.cpp's largest block count.
constexpr std::uint64_t maximumBlocks = 512;
// A model loads in well under a second; a busy machine gets far longer.
constexpr auto trialTime = std::chrono::minutes(5);
// The helper's statuses for a file it cannot read and for a model llama.cpp refuses.
constexpr int helperUnreadable = 10, helperRefused = 11;

// The order is the GGUF numbering of value types, from 0 for u8 to 12 for f64, and is compared
// with numbers read from the file. typeCount doubles as the mark for no type.
enum Type : std::uint32_t {
    u8, i8, u16, i16, u32, i32, f32, boolean, string, array, u64, i64, f64, typeCount
};

// 0 means no fixed size: a string, an array or an unknown number. readValue relies on this to turn
// down such array elements.
std::size_t scalarSize(std::uint32_t type) {
    switch (type) {
        case u8: case i8: case boolean: return 1;
        case u16: case i16: return 2;
        case u32: case i32: case f32: return 4;
        case u64: case i64: case f64: return 8;
        default: return 0;
    }
}

class Fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes given end before the header does: damage in a whole file, a call
// for more of a longer one.
class RanOut : public Fault {
public:
    using Fault::Fault;
};

// A little-endian reader that never reads past the header bytes.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t at() const { return at_; }
    // Cannot wrap, because at_ moves forward only after a comparison with what is left.
    std::uint64_t left() const { return bytes_.size() - at_; }
    template <typename T>
    T number() {
        if (left() < sizeof(T)) throw RanOut("the header ends early");
        T value;
        // Copied rather than read through a pointer, since a number may start at an address that
        // does not suit its type.
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    // Reads a 64-bit length and then that many bytes. The length is compared with what is left,
    // because adding a huge length to at_ could overflow. The result points into the header bytes
    // and must not outlive them.
    std::string_view text() {
        const auto length = number<std::uint64_t>();
        if (length > left()) throw RanOut("a text runs past the header");
        const std::string_view out = bytes_.substr(at_, length);
        at_ += length;
        return out;
    }
    void skip(std::uint64_t n) {
        if (n > left()) throw RanOut("a value runs past the header");
        at_ += n;
    }

private:
    std::string_view bytes_;
    std::uint64_t at_ = 0;
};

// The values the checks below look at.
struct Value {
    std::uint32_t type = typeCount;
    std::uint64_t integer = 0;  // of an integer
    // Kept apart because integer holds a negative number in wrapped form: -1 becomes the largest
    // 64-bit value.
    bool negative = false;
    std::string_view text;        // of a string
    std::uint32_t elementType = typeCount;
    std::uint64_t count = 0;                // of an array
    std::vector<std::string_view> strings;  // of an array of strings
};

// Gives nothing for a negative number as well as for another type, so callers need one test for
// both.
std::optional<std::uint64_t> integerOf(const Value& v) {
    if (v.type == u8 || v.type == u16 || v.type == u32 || v.type == u64 || v.type == i8 || v.type == i16 ||
        v.type == i32 || v.type == i64) {
        if (v.negative) return std::nullopt;
        return v.integer;
    }
    return std::nullopt;
}

template <typename T>
void readSigned(Reader& reader, Value& value) {
    const T n = reader.number<T>();
    value.negative = n < 0;
    value.integer = static_cast<std::uint64_t>(n);
}

// Consumes exactly the bytes of the value, even for types the checks do not look at, since the
// next key starts right behind it.
Value readValue(Reader& reader, std::uint32_t type) {
    Value value;
    value.type = type;
    switch (type) {
        case u8: value.integer = reader.number<std::uint8_t>(); break;
        case u16: value.integer = reader.number<std::uint16_t>(); break;
        case u32: value.integer = reader.number<std::uint32_t>(); break;
        case u64: value.integer = reader.number<std::uint64_t>(); break;
        case i8: readSigned<std::int8_t>(reader, value); break;
        case i16: readSigned<std::int16_t>(reader, value); break;
        case i32: readSigned<std::int32_t>(reader, value); break;
        case i64: readSigned<std::int64_t>(reader, value); break;
        case f32: reader.skip(4); break;
        case f64: reader.skip(8); break;
        case boolean:
            if (reader.number<std::uint8_t>() > 1) throw Fault("a Boolean is neither 0 nor 1");
            break;
        case string: value.text = reader.text(); break;
        case array: {
            value.elementType = reader.number<std::uint32_t>();
            value.count = reader.number<std::uint64_t>();
            if (value.elementType == string) {
                // Each string takes at least its length field.
                if (value.count > reader.left() / 8) throw RanOut("an array runs past the header");
                // The test above limits count by the bytes at hand, so a false count cannot ask
                // for a huge reservation.
                value.strings.reserve(static_cast<std::size_t>(value.count));
                for (std::uint64_t i = 0; i < value.count; ++i) value.strings.push_back(reader.text());
            } else if (const std::size_t size = scalarSize(value.elementType); size > 0) {
                // Dividing what is left avoids a multiplication that could overflow. Once this
                // holds, count * size in the skip below fits too.
                if (value.count > reader.left() / size) throw RanOut("an array runs past the header");
                if (value.elementType == boolean)
                    for (std::uint64_t i = 0; i < value.count; ++i) {
                        // Booleans are read one by one because each byte has to be 0 or 1; other
                        // scalars are skipped as a block.
                        if (reader.number<std::uint8_t>() > 1) throw Fault("a Boolean is neither 0 nor 1");
                    }
                else
                    reader.skip(value.count * size);
            } else {
                throw Fault("an array of arrays or of an unknown type");
            }
            break;
        }
        default: throw Fault("a value of an unknown type");
    }
    return value;
}

// Gives nothing on overflow. A wrapped product could come out small and pass the comparison with
// the file size.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t out = 1;
    for (const auto f : factors)
        if (__builtin_mul_overflow(out, f, &out)) return std::nullopt;
    return out;
}

// Walks the header in file order: magic, version, the two counts, the key-value pairs, the tensor
// table. bytes may be just the start of the file, while fileSize is the length of the whole,
// against which tensor sizes and positions are measured. Throws RanOut when more bytes might help
// and plain Fault when they would not.
void checkHeader(std::string_view bytes, std::uint64_t fileSize) {
    Reader reader(bytes);
    // Fewer than four bytes also fail here, because substr then returns a shorter text.
    if (bytes.substr(0, 4) != "GGUF") throw Fault("no GGUF magic");
    reader.skip(4);
    const auto version = reader.number<std::uint32_t>();
    if (version < 2 || version > 3) throw Fault("GGUF version " + std::to_string(version));
    const auto tensors = reader.number<std::uint64_t>();
    const auto pairs = reader.number<std::uint64_t>();
    // Each pair and each tensor takes more than eight bytes.
    if (pairs > reader.left() / 8 || tensors > reader.left() / 8) throw RanOut("more entries than the header holds");

    std::map<std::string, Value, std::less<>> values;
    for (std::uint64_t i = 0; i < pairs; ++i) {
        const std::string_view key = reader.text();
        const auto type = reader.number<std::uint32_t>();
        Value value = readValue(reader, type);
        // emplace leaves an existing entry alone and reports it, which is how a repeated key
        // shows.
        if (!values.emplace(std::string(key), std::move(value)).second) throw Fault("the key " + std::string(key) + " twice");
    }
    const auto find = [&](const std::string& key) -> const Value* {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    };

    std::uint64_t alignment = 32;
    if (const Value* a = find("general.alignment")) {
        // A power of two shares no bit with the number below it: 32 & 31 is 0, but 48 & 47 is 32.
        // Zero would pass that test and is refused by itself, since the alignment is a divisor
        // further down.
        if (a->type != u32 || a->integer == 0 || (a->integer & (a->integer - 1)) != 0)
            throw Fault("an alignment that is no power of two");
        alignment = a->integer;
    }
    const Value* architecture = find("general.architecture");
    if (!architecture || architecture->type != string || architecture->text.empty())
        throw Fault("no architecture");
    // The key starts with the architecture's name, as in llama.block_count. A file without this
    // key is accepted.
    if (const Value* blocks = find(std::string(architecture->text) + ".block_count")) {
        const auto n = integerOf(*blocks);
        if (!n || *n == 0 || *n > maximumBlocks) throw Fault("a block count outside 1 to 512");
    }

    // The vocabulary: llama.cpp maps each token text to its id and asserts that
    // no two share one.
    std::uint64_t vocabulary = 0;
    if (const Value* tokens = find("tokenizer.ggml.tokens")) {
        if (tokens->type != array || tokens->elementType != string || tokens->count == 0)
            throw Fault("the token list is not a list of texts");
        vocabulary = tokens->count;
        // Views into the header are enough here, as the bytes stay in place for the whole check.
        std::unordered_set<std::string_view> seen;
        seen.reserve(tokens->strings.size());
        for (const auto& token : tokens->strings)
            if (!seen.insert(token).second) throw Fault("a token text given twice");
        // These lists are optional, but one that is present needs an entry for each token.
        for (const char* parallel : {"tokenizer.ggml.scores", "tokenizer.ggml.token_type"})
            if (const Value* v = find(parallel); v && (v->type != array || v->count != vocabulary))
                throw Fault(std::string(parallel) + " does not match the tokens");
    }
    for (const auto& [key, value] : values) {
        if (!key.starts_with("tokenizer.ggml.") || !key.ends_with("_token_id")) continue;
        const auto id = integerOf(value);
        // With 100 tokens the ids 0 to 99 pass, and so does 0xFFFFFFFF, the 32-bit pattern of -1.
        // Without a token list there is no upper limit to test, and a non-negative integer is
        // enough.
        if (!id || (vocabulary > 0 && *id >= vocabulary && *id != 0xFFFFFFFFu))
            throw Fault(key + " names no token");
    }

    // The tensor table and the data it points into.
    std::set<std::string_view> names;
    struct Extent {
        std::uint64_t offset, size;
    };
    std::vector<Extent> extents;
    for (std::uint64_t i = 0; i < tensors; ++i) {
        const std::string_view name = reader.text();
        // ggml keeps a name in an array of GGML_MAX_NAME characters with a closing zero, so the
        // longest name is one shorter.
        if (name.empty() || name.size() >= GGML_MAX_NAME) throw Fault("a tensor name of the wrong length");
        if (!names.insert(name).second) throw Fault("the tensor " + std::string(name) + " twice");
        const auto dimensions = reader.number<std::uint32_t>();
        if (dimensions == 0 || dimensions > GGML_MAX_DIMS) throw Fault("a tensor of " + std::to_string(dimensions) + " dimensions");
        // Dimensions the file does not give stay 1 and leave the product below unchanged.
        std::uint64_t ne[GGML_MAX_DIMS] = {1, 1, 1, 1};
        for (std::uint32_t d = 0; d < dimensions; ++d) {
            const auto n = reader.number<std::int64_t>();
            if (n <= 0) throw Fault("a tensor dimension of " + std::to_string(n));
            ne[d] = static_cast<std::uint64_t>(n);
        }
        const auto type = reader.number<std::uint32_t>();
        // Has to come before the two ggml calls, which look the type up in a table by its number.
        if (type >= GGML_TYPE_COUNT) throw Fault("a tensor of an unknown type");
        const auto block = ggml_blck_size(static_cast<ggml_type>(type));
        const auto typeSize = ggml_type_size(static_cast<ggml_type>(type));
        // Types that ggml has dropped keep their number but have a size of zero.
        if (block <= 0 || typeSize == 0) throw Fault("a tensor of a type no longer read");
        if (ne[0] % static_cast<std::uint64_t>(block) != 0) throw Fault("a row that is no whole number of blocks");
        // The first dimension is counted in blocks, the others in rows. A type with blocks of 32
        // values in 18 bytes and dimensions 64 by 10 takes 2 * 18 * 10 = 360 bytes.
        const auto size = product({ne[0] / static_cast<std::uint64_t>(block), typeSize, ne[1], ne[2], ne[3]});
        if (!size || *size > fileSize) throw Fault("a tensor larger than the file");
        const auto offset = reader.number<std::uint64_t>();
        if (offset % alignment != 0) throw Fault("a tensor off its alignment");
        // The offset counts from the start of the data, which is known once the whole table has
        // been read.
        extents.push_back({offset, *size});
    }
    const std::uint64_t end = reader.at();
    // Rounds up to the alignment: with 32, an end of 100 gives 128 and an end of 96 stays 96.
    // Without tensors no padding is expected, so a file may stop right after its header.
    const std::uint64_t data = tensors == 0 ? end : (end + alignment - 1) / alignment * alignment;
    if (data > fileSize) throw Fault("the data lies past the end of the file");
    // Subtracting in this order cannot wrap: data is at most fileSize, and the second test runs
    // only if the offset fits. With a file of 1000 bytes and data at 128, offset 800 leaves 72
    // bytes, so a tensor of 100 is refused.
    for (const Extent& e : extents)
        if (e.offset > fileSize - data || e.size > fileSize - data - e.offset) throw Fault("a tensor past the end of the file");
}

// The checked files of this process: a file passes its trial once.
struct FileIdentity {
    // Device and inode tell which file it is, size and modification time which state it is in. A
    // file that differs in one of the four counts as new and gets a trial.
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified;
    bool operator<(const FileIdentity& o) const {
        return std::tie(device, inode, size, modified) < std::tie(o.device, o.inode, o.size, o.modified);
    }
};
// Joins seconds and nanoseconds into one number, so that two writes within the same second can
// still be told apart.
FileIdentity identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}
struct Passed {
    // Guards files; openCheckedModel takes it for the lookup and again for the insertion.
    std::mutex lock;
    std::set<FileIdentity> files;
};
Passed& passed() {
    static Passed p;
    return p;
}

// Sets the file aside when the path still names the file that failed.
void setAside(const std::string& path, const FileIdentity& failed, const std::string& reason) {
    struct stat now {};
    // Another file may have taken the path since the check. It has a different inode and is left
    // where it is.
    if (::stat(path.c_str(), &now) != 0 || now.st_dev != failed.device || now.st_ino != failed.inode) return;
    try {
        const auto aside = platform::setAside(path, std::chrono::system_clock::now());
        log().error("Neural model damaged, set aside: %{public}s (%{public}s)", reason, aside.string());
    } catch (const std::exception& error) {
        // A failure to set the file aside is logged and not passed on, so the caller still throws
        // its own error about the model.
        log().error("Neural model damaged (%{public}s), not set aside: %{public}s", reason, std::string(error.what()));
    }
}

}  // namespace

namespace {

// No fault means the header passed. ranOut tells checkReadable that a longer prefix may change the
// verdict.
struct HeaderCheck {
    std::optional<std::string> fault;
    bool ranOut = false;
};

HeaderCheck checkPrefix(std::string_view header, std::uint64_t fileSize) {
    try {
        checkHeader(header, fileSize);
        return {};
    } catch (const RanOut& fault) {
        return {fault.what(), true};
    } catch (const Fault& fault) {
        return {fault.what(), false};
    } catch (const std::bad_alloc&) {
        return {"a header too large to check", false};
    }
}

// Reads more of the file while the header runs past what was read.
std::optional<std::string> checkReadable(const std::string& path, std::uint64_t fileSize) {
    // Tries 1, 4, 16 and 64 MiB and checks from the first byte each time.
    for (std::size_t size = firstHeaderBytes;; size *= 4) {
        const auto prefix = platform::readRegularFilePrefix(path, size);
        if (!prefix) return "not a readable file";
        const HeaderCheck check = checkPrefix(prefix->bytes, fileSize);
        // A final verdict ends the loop, and so does running out when the prefix was already the
        // whole file: a file of 300 KiB with a cut header is reported in the first round.
        if (!check.ranOut || !prefix->truncated) return check.fault;
        if (size >= maximumHeaderBytes) return "a header past 64 MiB";
    }
}

}  // namespace

// Judges just the bytes given, so a header that runs past them is a fault here and not a reason to
// read on.
std::optional<std::string> ggufHeaderFault(std::string_view header, std::uint64_t fileSize) {
    return checkPrefix(header, fileSize).fault;
}

// Looks at the header alone: there is no trial in the helper, and a faulty file stays in its
// place.
std::optional<std::string> checkModelFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "no file";
    return checkReadable(path, static_cast<std::uint64_t>(info.st_size));
}

std::unique_ptr<LlamaPellContext> openCheckedModel(const std::string& path) {
    // One open file for the check, the trial and the load, so all three see one file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw PellError::couldNotLoadModel(path);
    // Closes the descriptor on the normal return and on every throw below. The loaded model does
    // not need it, since opening the /proc path gives llama.cpp a descriptor of its own.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // O_NONBLOCK keeps open from waiting on a named pipe without a writer; this test then turns
    // away whatever is not a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) throw PellError::couldNotLoadModel(path);
    const FileIdentity identity = identityOf(info);
    // This name leads to the open file even if the path is renamed or replaced in the meantime.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);

    if (const auto fault = checkReadable(self, static_cast<std::uint64_t>(info.st_size))) {
        setAside(path, identity, *fault);
        throw PellError::couldNotLoadModel(path);
    }
    bool known = false;
    {
        // Held for the lookup only, because a trial can take minutes. Two threads may therefore
        // both try a new file, and the second insertion then changes nothing.
        std::lock_guard guard(passed().lock);
        known = passed().files.count(identity) != 0;
    }
    if (!known) {
        const auto helper = fileCheckProgram();
        // Without the helper an untried file is not loaded. Nothing is known against it, so it is
        // not set aside.
        if (!helper) {
            log().error("Neural model not tried: no ravo-file-check");
            throw PellError::couldNotLoadModel(path);
        }
        // The helper opens this process's open file, so that it tries the file loaded below.
        const std::string ours = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
        const auto result = platform::runHelper(*helper, {"model", ours}, trialTime, 1 << 16);
        using Outcome = platform::HelperResult::Outcome;
        // An unknown outcome says nothing about the file: it stays in place and is not remembered,
        // so the next open tries it again.
        if (result.outcome == Outcome::unknown) {
            log().error("Neural model not tried: %{public}s", result.reason);
            throw PellError::couldNotLoadModel(path);
        }
        if (result.outcome == Outcome::failed) {
            // A model llama.cpp refuses outright does it no harm here either; one it aborts on is set aside.
            if (result.status != helperRefused && result.status != helperUnreadable)
                setAside(path, identity, "llama.cpp " + result.reason);
            throw PellError::couldNotLoadModel(path);
        }
        std::lock_guard guard(passed().lock);
        // Reached when the outcome was neither unknown nor failed. Recorded before the load, so an
        // error in the load below does not cost another trial.
        passed().files.insert(identity);
    }
    try {
        return LlamaPellContext::openModel(self);
    } catch (const PellError& error) {
        // The error from openModel names the /proc path, which means nothing to the caller, so it
        // is thrown again with the path that was asked for. Vocabulary and context errors pass
        // through unchanged.
        if (error.code() == PellErrorCode::couldNotLoadModel) throw PellError::couldNotLoadModel(path);
        throw;
    }
}

}  // namespace kanakanji
