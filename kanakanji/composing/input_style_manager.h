#pragma once
// The process-wide registry of input tables: the built-in tables, tables
// registered by name, and table files read on first use; plus the reader and
// the checker of the table file format (one rule per line: key, tab, value).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kanakanji/composing/input_piece.h"
#include "kanakanji/composing/input_table.h"

namespace kanakanji {

// A table file that cannot be read as UTF-8 text.
class InputTableFileError : public std::runtime_error {
public:
    enum class Reason { unreadable, notUTF8 };
    InputTableFileError(Reason reason, const std::string& path)
        : std::runtime_error((reason == Reason::unreadable ? "Input table file unreadable: "
                                                           : "Input table file is not UTF-8: ") + path),
          reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Not synchronised: registrations and lookups (which may load and cache a
// file table) must not run at the same time; creation of the instance is.
class InputStyleManager {
public:
    enum class Side { key, value };

    struct FormatErrorCase {
        enum class Kind { invalidTabCount, unknownBraceToken, unclosedBrace, shiftTokenNotAtTail, duplicateRule };
        using Side = InputStyleManager::Side;

        Kind kind;
        std::int64_t found = 0;           // invalidTabCount
        std::string token;                // unknownBraceToken, shiftTokenNotAtTail
        Side side = Side::key;            // unknownBraceToken
        std::int64_t firstDefinedAt = 0;  // duplicateRule

        explicit FormatErrorCase(Kind kind) : kind(kind) {}
        static FormatErrorCase invalidTabCount(std::int64_t found) {
            FormatErrorCase c(Kind::invalidTabCount);
            c.found = found;
            return c;
        }
        static FormatErrorCase unknownBraceToken(std::string token, Side side) {
            FormatErrorCase c(Kind::unknownBraceToken);
            c.token = std::move(token);
            c.side = side;
            return c;
        }
        static FormatErrorCase unclosedBrace() { return FormatErrorCase(Kind::unclosedBrace); }
        static FormatErrorCase shiftTokenNotAtTail(std::string token) {
            FormatErrorCase c(Kind::shiftTokenNotAtTail);
            c.token = std::move(token);
            return c;
        }
        static FormatErrorCase duplicateRule(std::int64_t firstDefinedAt) {
            FormatErrorCase c(Kind::duplicateRule);
            c.firstDefinedAt = firstDefinedAt;
            return c;
        }
        friend bool operator==(const FormatErrorCase&, const FormatErrorCase&) = default;
    };

    struct FormatError {
        std::int64_t line;  // zero-based, counting every line
        FormatErrorCase error;
        friend bool operator==(const FormatError&, const FormatError&) = default;
    };

    struct FormatReport {
        enum class Kind { fullyValid, invalidLines };
        Kind kind = Kind::fullyValid;
        std::vector<FormatError> errors;  // invalidLines, in the order found

        bool isFullyValid() const { return kind == Kind::fullyValid; }
        friend bool operator==(const FormatReport&, const FormatReport&) = default;
    };

    static InputStyleManager& shared();

    // Never fails: an unknown name or an unreadable file gives the empty
    // table after one warning line on standard output.
    InputTable table(const InputTableID& id);

    // Stores the table under the name, replacing an earlier one.
    static void registerInputStyle(const InputTable& table, const std::string& name);
    // Reads a table file; throws InputTableFileError. Does not register it.
    static InputTable loadTable(const FileURL& url);
    static FormatReport checkFormat(std::string_view content);

    static InputTable::Key parseKey(std::string_view text);
    static InputTable::Value parseValue(std::string_view text);

    // The lines of a table file: split at every newline character.
    static std::vector<std::string_view> lines(std::string_view content);

private:
    InputStyleManager();
    std::unordered_map<InputTableID, InputTable> tables_;
};

}  // namespace kanakanji
