#pragma once
// Fixtures the dictionary tests build themselves: files in a temporary folder,
// text in the legacy encodings, and Sogou cell dictionaries written byte by
// byte from their layout.

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionaries/sogou_cell_dictionary.h"
#include "platform/testing/temporary_folder.h"
#include "platform/text.h"

namespace ravo {
inline void PrintTo(const DictionaryEntry& e, std::ostream* os) {
    *os << "(" << rawValue(e.mode) << " " << e.reading << " " << e.text << ")";
}
}  // namespace ravo

namespace ravo::testing {

// The import error `read` throws; a test failure when it throws none.
inline DictionaryImporter::Error importErrorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const DictionaryImporter::ImportError& e) {
        return e.error();
    }
    ADD_FAILURE() << "no import error";
    return DictionaryImporter::Error::unrecognizedFormat;
}

inline std::filesystem::path writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

// UTF-8 text in another encoding, through ICU.
inline std::string encoded(std::string_view utf8, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 4 + 16, '\0');
    const int32_t length = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                        static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot encode in ") + encoding);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Bytes in an encoding as UTF-8, through ICU (for expected values).
inline std::string decoded(std::string_view bytes, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(bytes.size() * 4 + 16, '\0');
    const int32_t length = ucnv_convert("UTF-8", encoding, out.data(), static_cast<int32_t>(out.size()),
                                        bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot decode from ") + encoding);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

inline std::string utf16LE(std::string_view utf8) { return "\xFF\xFE" + encoded(utf8, "UTF-16LE"); }
inline std::string utf16BE(std::string_view utf8) { return "\xFE\xFF" + encoded(utf8, "UTF-16BE"); }

// A Sogou cell dictionary: the signature, a header of zeros, the syllable
// table at 0x1544 and the word groups from 0x2628.
class ScelBuilder {
public:
    struct Word {
        std::string text;
        std::string extension = std::string("\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10);
    };

    ScelBuilder& syllable(std::uint16_t index, std::string_view text) {
        table_ += u16(index);
        const std::string bytes = encoded(text, "UTF-16LE");
        table_ += u16(static_cast<std::uint16_t>(bytes.size()));
        table_ += bytes;
        return *this;
    }
    // Raw bytes appended to the table (a zero-length record, a cut record).
    ScelBuilder& tableBytes(std::string_view bytes) {
        table_ += bytes;
        return *this;
    }
    ScelBuilder& group(const std::vector<std::uint16_t>& indices, const std::vector<Word>& words) {
        groups_ += u16(static_cast<std::uint16_t>(words.size()));
        groups_ += u16(static_cast<std::uint16_t>(indices.size() * 2));
        for (std::uint16_t i : indices) groups_ += u16(i);
        for (const Word& w : words) {
            const std::string bytes = encoded(w.text, "UTF-16LE");
            groups_ += u16(static_cast<std::uint16_t>(bytes.size()));
            groups_ += bytes;
            groups_ += u16(static_cast<std::uint16_t>(w.extension.size()));
            groups_ += w.extension;
        }
        return *this;
    }
    ScelBuilder& groupBytes(std::string_view bytes) {
        groups_ += bytes;
        return *this;
    }

    std::string bytes() const {
        std::string out(SogouCellDictionary::signature);
        out.resize(SogouCellDictionary::syllableTableOffset, '\0');
        out += table_.substr(0, std::min(table_.size(), SogouCellDictionary::wordGroupsOffset - out.size()));
        out.resize(SogouCellDictionary::wordGroupsOffset, '\0');
        out += groups_;
        return out;
    }

    static std::string u16(std::uint16_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    }

private:
    std::string table_;
    std::string groups_;
};

}  // namespace ravo::testing
