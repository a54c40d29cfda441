/*
 * Turns the contents of one dictionary file into entries, with a reader per format behind a
 * dispatcher that loads the file and picks the reader. The text readers share a path: decode the
 * whole file, walk its lines, and hand each candidate pair, reading first, to an EntryCollector,
 * which is also told why a line was passed over. A collector lives for one call and gives up its
 * entries at the end, so the readers share no state. A bad line costs only itself, while a file
 * that cannot be decoded ends in an ImportError.
 */
#include "dictionaries/dictionary_importer.h"

#include "dictionaries/import_rules.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/sogou_cell_dictionary.h"
#include "platform/files.h"
#include "platform/property_list.h"

namespace ravo::DictionaryImporter {
namespace {

using ImportRules::EntryCollector;

// Room for a few further keys beside "shortcut" and "phrase".
constexpr std::size_t valuesPerReplacement = 8;

// Callers keep the result in a local for the whole walk, because the lines and fields they handle
// are only views.
std::string decoded(std::string_view bytes, std::optional<InputMode> mode) {
    auto text = DictionaryText::decode(bytes, mode, false);
    if (!text) throw ImportError(Error::unreadable);
    return std::move(*text);
}

// The pieces of `text` between `separator`s, empty ones dropped, joined.
std::string joinedWithout(std::string_view text, char separator) {
    // With ' as the separator, 'ni'hao becomes nihao; doubled or trailing separators leave nothing
    // behind.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != separator) out += c;
    return out;
}

}  // namespace

std::string readContents(const std::filesystem::path& file) {
    try {
        return platform::readRegularFile(file, maximumFileBytes);
    } catch (const platform::FileTooLargeError&) {
        // Only the size error is translated, so callers see one tooLarge whichever limit was hit;
        // other platform errors pass through.
        throw ImportError(Error::tooLarge);
    }
}

std::vector<DictionaryEntry> readTextReplacements(std::string_view bytes, ReadReport* report) {
    // A replacement is five values (the dictionary, two keys, two strings), and
    // a parsed value costs a hundred bytes or so: a list of more values than the
    // limit's entries could need, or of more text than a file may hold, once
    // shared objects are counted wherever they are used, is refused before it
    // is parsed. The list nests two levels.
    const platform::PropertyListLimits limits{valuesPerReplacement * maximumEntries + 16, maximumFileBytes, 8};
    const platform::PropertyList list = [&] {
        try {
            return platform::PropertyList::parse(bytes, limits);
        } catch (const platform::PropertyListTooLargeError&) {
            throw ImportError(Error::tooLarge);
        }
    }();
    const platform::PropertyList::Node root = list.root();
    if (!root.isArray()) throw ImportError(Error::unreadable);
    const std::size_t count = root.arraySize();
    // Checked in a pass of its own before the collector exists, so a list with one wrong element
    // is refused whole and none of its items reach the report.
    for (std::size_t i = 0; i < count; ++i)
        if (!root.at(i).isDictionary()) throw ImportError(Error::unreadable);
    EntryCollector entries(report);
    for (std::size_t i = 0; i < count; ++i) {
        const platform::PropertyList::Node item = root.at(i);
        const auto shortcut = item.value("shortcut");
        const auto phrase = item.value("phrase");
        // A missing key also ends as an empty optional, so the single test below covers both
        // values.
        const auto reading = shortcut ? shortcut->string() : std::nullopt;
        const auto text = phrase ? phrase->string() : std::nullopt;
        if (!reading || !text) {
            entries.skip(SkipReason::malformedLine);
            continue;
        }
        entries.add(ImportRules::makeEntry(*reading, *text));
    }
    return entries.take();
}

std::vector<DictionaryEntry> readImeList(std::string_view bytes, ReadReport* report) {
    const std::string text = decoded(bytes, InputMode::japanese);
    EntryCollector entries(report);
    std::vector<std::string_view> fields;
    DictionaryLines::forEach(text, [&](std::string_view line) {
        // Tested before the split, so a comment that contains tabs is not taken for an entry.
        if (line.starts_with('!')) {
            entries.skip(SkipReason::comment);
            return true;
        }
        // The one vector serves every line; its views are used up before the next line replaces
        // them.
        DictionaryLines::tabFields(line, fields, 2);
        if (fields.size() < 2) entries.skip(SkipReason::malformedLine);
        else entries.add(ImportRules::makeEntry(fields[0], fields[1]));
        return true;
    });
    return entries.take();
}

std::vector<DictionaryEntry> readSogouText(std::string_view bytes, ReadReport* report) {
    const std::string text = decoded(bytes, InputMode::chinese);
    EntryCollector entries(report);
    DictionaryLines::forEach(text, [&](std::string_view line) {
        const std::size_t separator = line.find_first_of(" \t");
        // For the line 'ni'hao 你好 the separator is at byte 7: the reading becomes nihao, and the
        // text is passed on with its leading space. A line without the opening apostrophe or
        // without a space or tab is skipped.
        if (!line.starts_with('\'') || separator == std::string_view::npos) {
            entries.skip(SkipReason::malformedLine);
            return true;
        }
        entries.add(ImportRules::makeEntry(joinedWithout(line.substr(0, separator), '\''), line.substr(separator)));
        return true;
    });
    return entries.take();
}

// Walks the text twice: the first walk only finds where the header ends, the second collects
// entries. Both count lines the same way, so a line number from the first is valid in the second.
std::vector<DictionaryEntry> readRime(std::string_view bytes, ReadReport* report) {
    const std::string text = decoded(bytes, InputMode::chinese);
    // The table follows the YAML header's end marker when there is one.
    std::size_t headerLines = 0, lineNumber = 0;
    DictionaryLines::forEach(text, [&](std::string_view line) {
        ++lineNumber;
        // Returning false ends the walk at the first marker. Without a marker headerLines stays 0
        // and every line is treated as part of the table.
        if (line != "...") return true;
        headerLines = lineNumber;
        return false;
    });
    EntryCollector entries(report);
    std::vector<std::string_view> fields;
    lineNumber = 0;
    DictionaryLines::forEach(text, [&](std::string_view line) {
        if (++lineNumber <= headerLines || line.starts_with('#')) {
            entries.skip(SkipReason::comment);
            return true;
        }
        DictionaryLines::tabFields(line, fields, 2);
        // The columns stand the other way round from the IME list: text first, then the reading,
        // whose spaces are removed, so "ni hao" becomes nihao.
        if (fields.size() < 2) entries.skip(SkipReason::malformedLine);
        else entries.add(ImportRules::makeEntry(joinedWithout(fields[1], ' '), fields[0]));
        return true;
    });
    return entries.take();
}

std::vector<DictionaryEntry> readWordList(std::string_view bytes, ReadReport* report) {
    // The format does not tell the language, so decoding gets no mode.
    const std::string text = decoded(bytes, std::nullopt);
    EntryCollector entries(report);
    DictionaryLines::forEach(text, [&](std::string_view line) {
        if (line.starts_with('#')) entries.skip(SkipReason::comment);
        else entries.add(ImportRules::wordListEntry(line));
        return true;
    });
    return entries.take();
}

std::vector<DictionaryEntry> readRavo(std::string_view bytes, ReadReport* report) {
    EntryCollector entries(report);
    RavoDictionaryFile::decodeRows(
        bytes,
        [&](LearnedWord&& word) {
            // Only these three parts of the word are kept. DictionaryPreview decodes the rows
            // itself because it needs the complete words.
            entries.add(DictionaryEntry{word.mode, std::move(word.reading), std::move(word.text)});
            return true;
        },
        [&](WordDeletion&&) {
            // A deletion is only counted; it takes no entry collected earlier back out.
            entries.skip(SkipReason::deletion);
            return true;
        },
        report);
    return entries.take();
}

std::vector<DictionaryEntry> read(const std::filesystem::path& file, std::optional<DictionaryFormat> format,
                                  ReadReport* report) {
    if (!format) format = detectFormat(file);
    if (!format) throw ImportError(Error::unrecognizedFormat);
    const std::string contents = readContents(file);
    // A view of the local above, which outlives the reader's call.
    const std::string_view bytes = contents;
    switch (*format) {
    case DictionaryFormat::ravo: return readRavo(bytes, report);
    case DictionaryFormat::textReplacements: return readTextReplacements(bytes, report);
    case DictionaryFormat::googleJapaneseInput:
    case DictionaryFormat::atok: return readImeList(bytes, report);
    case DictionaryFormat::sogouCell: return SogouCellDictionary::read(bytes, report);
    case DictionaryFormat::sogouText: return readSogouText(bytes, report);
    case DictionaryFormat::rime: return readRime(bytes, report);
    case DictionaryFormat::wordList: return readWordList(bytes, report);
    }
    // Reached only by a value outside the cases. The switch has no default, so a compiler can warn
    // when a new format is left out.
    throw ImportError(Error::unrecognizedFormat);
}

}  // namespace ravo::DictionaryImporter
