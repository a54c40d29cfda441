/*
 * Prepares dictionary files for import and writes the result to the learned store. A file in the
 * program's own format is decoded here, to keep its complete words beside the entries; other
 * formats go through DictionaryImporter, and a file that yields nothing is refused. Importing
 * several previews is a chain: a shared job holds the position and the running sum, and each
 * preview starts only after the one before it has reported.
 */
#include "dictionaries/dictionary_preview.h"

#include <memory>

#include "dictionaries/dictionary_importer.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "learning/learned_store.h"

namespace ravo {
namespace {

using DictionaryImporter::Error;
using DictionaryImporter::ImportError;

DictionaryPreview readOwnFormat(const std::filesystem::path& file, ReadReport* report) {
    const std::string contents = DictionaryImporter::readContents(file);
    std::vector<LearnedWord> words;
    bool tooLarge = false;
    RavoDictionaryFile::decodeRows(
        contents,
        [&](LearnedWord&& word) {
            // One word past the limit is enough to refuse the file.
            tooLarge = words.size() >= DictionaryImporter::maximumEntries;
            // The size is tested before the push: with a limit of N, word N finds N - 1 stored and
            // is kept, while word N + 1 finds N and stops the decoding.
            if (!tooLarge) words.push_back(std::move(word));
            return !tooLarge;
        },
        [&](WordDeletion&&) {
            if (report) report->skip(SkipReason::deletion);
            return true;
        },
        report);
    if (tooLarge) throw ImportError(Error::tooLarge);
    // A file that holds nothing but deletions ends here too.
    if (words.empty()) throw ImportError(Error::unreadable);
    DictionaryPreview preview{file, DictionaryFormat::ravo, {}, std::nullopt};
    preview.entries.reserve(words.size());
    // Copies, because the words themselves move into restoredWords below. Both lists keep the same
    // order and length.
    for (const LearnedWord& word : words) preview.entries.push_back({word.mode, word.reading, word.text});
    preview.restoredWords = std::move(words);
    return preview;
}

// Kept alive by the completion callback of the import under way. The previews must stay unchanged
// until the end, since each is imported through a reference into this vector.
struct ImportJob {
    std::vector<DictionaryPreview> previews;
    std::size_t next = 0;
    DictionaryPreview::ImportResult sum;
    DictionaryPreview::ImportCompletion done;
};

void importNext(std::shared_ptr<ImportJob> job, LearnedStore& store, platform::MainLoop& loop) {
    // An empty list comes here at once and reports a sum of zeros.
    if (job->next >= job->previews.size()) {
        job->done(job->sum);
        return;
    }
    // The position moves on before the import starts, so the completion finds the next preview
    // however soon it runs.
    const DictionaryPreview& preview = job->previews[job->next++];
    preview.importWords(store, loop, [job, &store, &loop](DictionaryPreview::ImportResult result) {
        // Added before the error is looked at, since batches committed before a failure stay in
        // the store. If two previews offer 10 and 20 words and the second fails after saving 5,
        // the sum says 15 saved of 30.
        job->sum.count += result.count;
        job->sum.saved += result.saved;
        if (result.error) {
            job->sum.error = result.error;
            job->done(job->sum);
            return;
        }
        importNext(job, store, loop);
    });
}

}  // namespace

DictionaryPreview DictionaryPreview::read(const std::filesystem::path& file, ReadReport* report) {
    const std::optional<DictionaryFormat> format = detectFormat(file);
    if (!format) throw ImportError(Error::unrecognizedFormat);
    if (*format == DictionaryFormat::ravo) return readOwnFormat(file, report);
    DictionaryPreview preview{file, *format, DictionaryImporter::read(file, format, report), std::nullopt};
    if (preview.entries.empty()) throw ImportError(Error::unreadable);
    return preview;
}

platform::Cancellable DictionaryPreview::read(const std::filesystem::path& file, platform::MainLoop& loop,
                                              std::function<void(ReadResult)> done) {
    // The path is captured by value because the caller's reference may be gone when the worker
    // runs. The token is not consulted, so a read that has begun runs to its end.
    return loop.runInBackground<ReadResult>(
        [file](const platform::CancellationToken&) {
            ReadResult result;
            try {
                result.preview = read(file);
            } catch (...) {
                // An exception is carried to `done` as a value, so the receiver gets either a
                // preview or an error.
                result.error = std::current_exception();
            }
            return result;
        },
        std::move(done));
}

std::vector<DictionaryPreview> DictionaryPreview::readAll(const std::vector<std::filesystem::path>& files) {
    std::vector<DictionaryPreview> previews;
    std::size_t entries = 0;
    for (const auto& file : files) {
        previews.push_back(read(file));
        entries += previews.back().entries.size();
    }
    // The limit applies to the sum, so files that each fit can still be refused together. An entry
    // found in two files counts twice.
    if (entries > DictionaryImporter::maximumEntries) throw ImportError(Error::tooLarge);
    return previews;
}

std::size_t DictionaryPreview::newCount(const LearnedStore& store) const {
    std::size_t count = 0;
    for (const DictionaryEntry& entry : entries)
        if (!store.contains(entry.reading, entry.text, entry.mode)) ++count;
    return count;
}

void DictionaryPreview::importWords(LearnedStore& store, platform::MainLoop& loop, ImportCompletion done) const {
    const std::size_t total = restoredWords ? restoredWords->size() : entries.size();
    // Captures the total and the callback but not `this`, so reporting the result does not need
    // the preview.
    auto finish = [total, done = std::move(done)](LearnedStore::BatchResult batch) {
        done(ImportResult{batch.count, batch.saved, total, batch.error});
    };
    // Decided by presence: an own-format preview is restored with every field, never added as
    // plain user words.
    if (restoredWords) {
        store.restore(*restoredWords, loop, std::move(finish));
        return;
    }
    std::vector<LearnedStore::ImportEntry> words;
    words.reserve(entries.size());
    for (const DictionaryEntry& entry : entries) words.push_back({entry.reading, entry.text, entry.mode});
    store.importUserWords(std::move(words), loop, std::move(finish));
}

void DictionaryPreview::importAll(std::vector<DictionaryPreview> previews, LearnedStore& store,
                                  platform::MainLoop& loop, ImportCompletion done) {
    auto job = std::make_shared<ImportJob>();
    // Counted up front, so the total also covers previews that a failure keeps from being tried.
    for (const DictionaryPreview& preview : previews)
        job->sum.total += preview.restoredWords ? preview.restoredWords->size() : preview.entries.size();
    job->previews = std::move(previews);
    job->done = std::move(done);
    importNext(std::move(job), store, loop);
}

}  // namespace ravo
