#pragma once
// What the import sheet holds for one file between choosing and importing it:
// the file, its format, the entries read from it and, for the program's own
// format, the complete learned words it carries (restored with every field).
// Reading runs off the main thread; counting and importing use the learned
// store, on the main thread.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/learned_word.h"
#include "dictionaries/dictionary_entry.h"
#include "platform/main_loop.h"

namespace ravo {

class LearnedStore;

struct DictionaryPreview {
    std::filesystem::path url;
    DictionaryFormat format = DictionaryFormat::wordList;
    std::vector<DictionaryEntry> entries;                     // in file order
    std::optional<std::vector<LearnedWord>> restoredWords;  // own format only

    // Throws DictionaryImporter::ImportError (unrecognizedFormat, unreadable,
    // tooLarge), platform::FileError and platform::PropertyListError.
    static DictionaryPreview read(const std::filesystem::path& file, ReadReport* report = nullptr);

    struct ReadResult;
    // Reads on a worker; `done` runs on the loop unless the handle is cancelled first.
    static platform::Cancellable read(const std::filesystem::path& file, platform::MainLoop& loop,
                                      std::function<void(ReadResult)> done);
    // Files in order, the first failure ending the read; more than
    // DictionaryImporter::maximumEntries entries in all fails with tooLarge.
    static std::vector<DictionaryPreview> readAll(const std::vector<std::filesystem::path>& files);

    // How many entries the store does not hold yet.
    std::size_t newCount(const LearnedStore& store) const;

    // What an import wrote. A failure of the store part-way keeps the batches
    // committed before it: `count` and `saved` tell exactly what they hold, and
    // `error` why the rest could not be saved.
    struct ImportResult {
        std::int64_t count = 0;  // words added (or, restoring, added and changed) by the store
        std::size_t saved = 0;   // entries or words of the committed batches
        std::size_t total = 0;   // entries or words offered
        std::exception_ptr error;

        bool complete() const { return !error; }
    };
    using ImportCompletion = std::function<void(ImportResult)>;
    // Restores the words of an own-format file, otherwise adds the entries as
    // user words, in batches on `loop`; `done` runs on the loop.
    void importWords(LearnedStore& store, platform::MainLoop& loop, ImportCompletion done) const;
    // Each preview in turn, results summed; the first failure ends the import
    // and the previews imported before it stay imported.
    static void importAll(std::vector<DictionaryPreview> previews, LearnedStore& store, platform::MainLoop& loop,
                          ImportCompletion done);
};

// The preview or the error that stopped it.
struct DictionaryPreview::ReadResult {
    std::optional<DictionaryPreview> preview;
    std::exception_ptr error;
};

}  // namespace ravo
