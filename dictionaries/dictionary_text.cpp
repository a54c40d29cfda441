/*
 * Works out the encoding of a byte string by elimination and returns the text as UTF-8. A
 * byte-order mark settles the encoding outright; otherwise strict UTF-8 is tried, then UTF-8 that
 * breaks off inside its last character, then the two legacy encodings in an order set by the mode.
 * The attempts are strict, so one undefined byte sends control on to the next encoding. For input
 * known to be truncated, an attempt is repeated with up to three bytes less at the end.
 */
#include "dictionaries/dictionary_text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/text.h"

namespace ravo::DictionaryText {
namespace {

using Bytes = std::string_view;

constexpr std::size_t npos = std::string_view::npos;

unsigned char byteAt(Bytes bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// The UTF-8 prefixes of one input: which of its first m bytes are well-formed.
class UTF8Prefixes {
public:
    explicit UTF8Prefixes(Bytes bytes) : bytes_(bytes), invalid_(platform::text::firstInvalidUTF8(bytes)) {}
    // The bytes before invalid_ are well-formed, so a prefix within them is whole exactly when the
    // next byte does not continue a character. In "aé" (61 C3 A9), valid(1) and valid(3) hold, and
    // valid(2) fails because A9 follows. The full length is tested first, as there is no next byte
    // to look at.
    bool valid(std::size_t m) const {
        if (invalid_ == npos) return m == bytes_.size() || (byteAt(bytes_, m) & 0xC0) != 0x80;
        return m <= invalid_ && (m == invalid_ || (byteAt(bytes_, m) & 0xC0) != 0x80);
    }

private:
    Bytes bytes_;
    std::size_t invalid_;
};

// Whether `tail` is the beginning of a UTF-8 character cut short: a lead byte
// and fewer continuation bytes than it announces.
bool isCutCharacter(Bytes tail) {
    if (tail.empty()) return false;
    const unsigned char lead = byteAt(tail, 0);
    // Stays 0 for a byte that cannot lead a character, and the size test below then refuses the
    // tail. E3 81 needs 3 bytes and has 2, so it counts as cut.
    std::size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF) needed = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) needed = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) needed = 4;
    if (tail.size() >= needed) return false;
    for (std::size_t k = 1; k < tail.size(); ++k)
        if ((byteAt(tail, k) & 0xC0) != 0x80) return false;
    return true;
}

std::size_t allowance(Bytes bytes, bool truncated) {
    // Three is enough because the longest character in these encodings has four bytes. At least
    // one byte is left, so two bytes allow a cut of 1, and subtracting a cut from the size cannot
    // wrap below zero.
    if (!truncated || bytes.empty()) return 0;
    return std::min<std::size_t>(3, bytes.size() - 1);
}

std::optional<std::string> utf8(Bytes bytes, std::size_t allowed) {
    const UTF8Prefixes prefixes(bytes);
    // Shortest cut first, so the longest well-formed prefix wins. With an allowance of 0 the whole
    // input must be valid.
    for (std::size_t cut = 0; cut <= allowed; ++cut)
        if (prefixes.valid(bytes.size() - cut)) return std::string(bytes.substr(0, bytes.size() - cut));
    return std::nullopt;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    // Any byte the encoding does not define fails the attempt.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

struct Attempt {
    std::optional<std::string> text;
    // Where the bytes that failed it end: no shorter input reaching past them can succeed.
    std::size_t failedBy = npos;
};

Attempt convert(const char* name, Bytes bytes) {
    Converter source = open(name);
    Converter target = open("UTF-8");
    if (!source || !target) return {};
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    std::array<UChar, 4096> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* in = bytes.data();
    const char* const inEnd = bytes.data() + bytes.size();
    std::size_t written = 0;
    // True for the first round only: a later reset would discard the converters' state and the
    // UTF-16 text still waiting in the pivot buffer.
    bool reset = true;
    for (;;) {
        char* to = out.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(target.get(), source.get(), &to, out.data() + out.size(), &in, inEnd, pivot.data(),
                       &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, true, &status);
        reset = false;
        written = static_cast<std::size_t>(to - out.data());
        // The output was too small; the input is not at fault. What is written so far stays, and
        // the next round recomputes its pointer, since resizing may move the buffer.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) {
            Attempt failed;
            // A character cut at the end leaves failedBy at npos, so legacy() goes on to a shorter
            // input.
            if (status != U_TRUNCATED_CHAR_FOUND) failed.failedBy = static_cast<std::size_t>(in - bytes.data());
            return failed;
        }
        out.resize(written);
        return {std::move(out)};
    }
}

std::optional<std::string> legacy(const char* name, Bytes bytes, std::size_t allowed) {
    for (std::size_t cut = 0; cut <= allowed; ++cut) {
        const std::size_t length = bytes.size() - cut;
        Attempt attempt = convert(name, bytes.substr(0, length));
        if (attempt.text) return attempt.text;
        // The shortest candidate still holds bytes.size() - allowed bytes. With 1000 bytes and an
        // allowance of 3, a failure by 500 would recur at 997, so the loop stops; one by 999 may
        // vanish with the next cut.
        if (attempt.failedBy != npos && attempt.failedBy <= bytes.size() - allowed) break;
    }
    return std::nullopt;
}

bool holdsHalfwidthKatakana(std::string_view utf8) {
    // U+FF61 to U+FF9F: EF BD A1 to EF BD BF and EF BE 80 to EF BE 9F.
    for (std::size_t i = utf8.find('\xEF'); i != npos && i + 2 < utf8.size(); i = utf8.find('\xEF', i + 1)) {
        const unsigned char second = byteAt(utf8, i + 1), third = byteAt(utf8, i + 2);
        if ((second == 0xBD && third >= 0xA1) || (second == 0xBE && third <= 0x9F)) return true;
    }
    return false;
}

constexpr const char* gb18030 = "gb18030";
// Shift-JIS with the Windows extensions, as the Japanese input methods export it.
constexpr const char* shiftJIS = "windows-31j";

}  // namespace

std::size_t lineBreakLength(std::string_view utf8, std::size_t i) {
    // Read unchecked, so i must lie inside the text.
    const unsigned char c = byteAt(utf8, i);
    if (c == '\r') return i + 1 < utf8.size() && utf8[i + 1] == '\n' ? 2 : 1;
    if (c >= 0x0A && c <= 0x0C) return 1;
    if (c == 0xC2 && i + 1 < utf8.size() && byteAt(utf8, i + 1) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < utf8.size() && byteAt(utf8, i + 1) == 0x80 &&
        (byteAt(utf8, i + 2) == 0xA8 || byteAt(utf8, i + 2) == 0xA9))
        return 3;
    return 0;
}

std::optional<std::string> decode(std::string_view bytes, std::optional<InputMode> mode, bool truncated) {
    const auto marked = [&](std::size_t length) { return bytes.substr(length); };
    // A mark is final: if the marked encoding fails, the result is none and no other is tried.
    if (bytes.starts_with("\xFF\xFE")) return legacy("UTF-16LE", marked(2), allowance(marked(2), truncated));
    if (bytes.starts_with("\xFE\xFF")) return legacy("UTF-16BE", marked(2), allowance(marked(2), truncated));
    if (bytes.starts_with("\xEF\xBB\xBF")) return utf8(marked(3), allowance(marked(3), truncated));

    const std::size_t allowed = allowance(bytes, truncated);
    if (auto text = utf8(bytes, allowed)) return text;

    // A complete file whose last character was cut keeps its complete lines.
    if (!truncated && bytes.size() >= 4) {
        const UTF8Prefixes prefixes(bytes);
        for (std::size_t k = 1; k <= 3; ++k) {
            const std::size_t length = bytes.size() - k;
            // For "a\nb" followed by E3 81, k = 2 leaves a valid "a\nb" and a cut tail; the result
            // is "a", without the break or the unfinished line.
            if (!prefixes.valid(length) || !isCutCharacter(bytes.substr(length))) continue;
            const std::string_view text = bytes.substr(0, length);
            std::optional<std::size_t> lastBreak;
            for (std::size_t i = 0; i < text.size();) {
                const std::size_t breakLength = lineBreakLength(text, i);
                if (breakLength > 0) lastBreak = i;
                i += std::max<std::size_t>(breakLength, 1);
            }
            // No break means that even the first line is incomplete. The empty string still counts
            // as decoded, so the legacy encodings are not tried.
            return lastBreak ? std::string(text.substr(0, *lastBreak)) : std::string();
        }
    }

    if (mode == InputMode::chinese) {
        if (auto text = legacy(gb18030, bytes, allowed)) return text;
        return legacy(shiftJIS, bytes, allowed);
    }
    if (mode == InputMode::japanese) {
        if (auto text = legacy(shiftJIS, bytes, allowed)) return text;
        return legacy(gb18030, bytes, allowed);
    }
    // Neither mode to go by. GB 18030 text can pass as Shift-JIS but then tends to show half-width
    // katakana: BA C3 is 好 in the one and ｺﾃ in the other. Such a result is held back and returned
    // only if GB 18030 fails.
    auto japanese = legacy(shiftJIS, bytes, allowed);
    if (japanese && !holdsHalfwidthKatakana(*japanese)) return japanese;
    if (auto chinese = legacy(gb18030, bytes, allowed)) return chinese;
    return japanese;
}

}  // namespace ravo::DictionaryText
