// dictionary_import: previews dictionary files and, with --store, imports them
// into a learned-word store, printing what was accepted and what was skipped
// and why.
//
//   dictionary_import [--format NAME] [--store learned.sqlite] FILE...
//
// Several files are one import, held to the 100,000-entry limit together, as
// the import sheet holds them. The exit status is 0 when every file was read
// (and imported), 1 otherwise.
#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/text_analysis/lexicon.h"
#include "dictionaries/dictionary_importer.h"
#include "dictionaries/dictionary_preview.h"
#include "learning/learned_store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "platform/property_list.h"

namespace {

using namespace ravo;

// Returns 2, so that a wrong command line can be told from the status 1 of a failed read or
// import.
int usage() {
    std::fprintf(stderr, "usage: dictionary_import [--format NAME] [--store learned.sqlite] FILE...\nformats:");
    for (DictionaryFormat f : allCases<DictionaryFormat>()) std::fprintf(stderr, " %s", std::string(rawValue(f)).c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

// Rethrows the stored exception to find its type, so the pointer must not be null. ImportError is
// caught first to print its own error name rather than a general message.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DictionaryImporter::ImportError& e) {
        return std::string(rawValue(e.error()));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The preview of one file, with the format given or detected.
DictionaryPreview preview(const std::filesystem::path& file, std::optional<DictionaryFormat> format,
                          ReadReport& report) {
    // The ravo format takes the same path as no format at all: DictionaryPreview::read opens the
    // file. Any other named format goes straight to the importer below.
    if (!format || *format == DictionaryFormat::ravo) return DictionaryPreview::read(file, &report);
    DictionaryPreview preview{file, *format, DictionaryImporter::read(file, format, &report), std::nullopt};
    // A file that yields no entries under the named format is treated as a failure, so main
    // reports it as not read instead of accepting zero words.
    if (preview.entries.empty()) throw DictionaryImporter::ImportError(DictionaryImporter::Error::unreadable);
    return preview;
}

void printReport(const DictionaryPreview& preview, const ReadReport& report) {
    std::printf("%s\n  format: %s\n  accepted: %zu\n", preview.url.string().c_str(),
                std::string(rawValue(preview.format)).c_str(), preview.entries.size());
    std::printf("  skipped: %zu\n", report.total());
    for (SkipReason reason : allCases<SkipReason>())
        if (report.count(reason) > 0)
            std::printf("    %s: %zu\n", std::string(rawValue(reason)).c_str(), report.count(reason));
}

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so 204800 prints as 200 MB.
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<DictionaryFormat> format;
    std::optional<std::filesystem::path> storePath;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            format = fromRaw<DictionaryFormat>(argv[++i]);
            if (!format) return usage();
        } else if (arg == "--store" && i + 1 < argc) {
            storePath = argv[++i];
        } else if (arg.starts_with("--")) {
            // Also catches --format or --store as the last argument, where no value follows.
            return usage();
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) return usage();

    std::vector<DictionaryPreview> previews;
    std::size_t total = 0;
    bool failed = false;
    for (const auto& file : files) {
        // A new report for each file keeps the skipped counts from running together.
        ReadReport report;
        try {
            previews.push_back(preview(file, format, report));
            printReport(previews.back(), report);
            total += previews.back().entries.size();
        } catch (...) {
            // A file that cannot be read does not stop the others. They are still previewed and
            // imported, and the failure shows only in the exit status at the end.
            std::printf("%s\n  not read: %s\n", file.string().c_str(), describe(std::current_exception()).c_str());
            failed = true;
        }
    }
    // Measured after the reading loop, while the previews are still held, so the peak includes all
    // the files' entries.
    std::printf("peak memory: %ld MB\n", peakMegabytes());
    // Checked on the sum and before the store is opened, so an import that is too large leaves the
    // store untouched. A total exactly at the limit passes.
    if (total > DictionaryImporter::maximumEntries) {
        std::printf("too many words to import together: %zu (at most %zu)\n", total, DictionaryImporter::maximumEntries);
        return 1;
    }
    if (!storePath || previews.empty()) return failed ? 1 : 0;

    platform::SystemClock& clock = platform::SystemClock::shared();
    std::optional<PinyinSyllabary> syllabary;
    // With no syllables loaded the store is opened without a syllabary rather than with an empty
    // one.
    if (const WordSet syllables = Lexicon::load(Lexicon::syllablesFile, platform::Locations::standard().resources / "Lexicon");
        !syllables.empty())
        syllabary.emplace(syllables);
    try {
        LearnedStore store(*storePath, std::move(syllabary), clock);
        std::size_t fresh = 0;
        // Has to be counted before importAll, because afterwards the imported words are in the
        // store and would no longer be new.
        for (const DictionaryPreview& p : previews) fresh += p.newCount(store);
        std::printf("new to the store: %zu of %zu\n", fresh, total);
        platform::MainLoop loop(clock);
        std::optional<DictionaryPreview::ImportResult> result;
        // The result arrives through the callback, possibly only once the loop runs. The store,
        // the previews and the loop must therefore outlive runUntilIdle.
        DictionaryPreview::importAll(previews, store, loop, [&](DictionaryPreview::ImportResult r) { result = r; });
        loop.runUntilIdle();
        // The loop can become idle without the callback having been called, which would leave
        // result empty.
        if (!result) {
            std::printf("the import did not finish\n");
            return 1;
        }
        std::printf("imported: %lld words added; %zu of %zu saved\n", static_cast<long long>(result->count),
                    result->saved, result->total);
        // A partial save still prints its counts above, then ends with status 1.
        if (!result->complete()) {
            std::printf("the rest could not be saved: %s\n", describe(result->error).c_str());
            return 1;
        }
    } catch (...) {
        std::printf("the store could not be opened: %s\n", describe(std::current_exception()).c_str());
        return 1;
    }
    // The import itself succeeded here; the status is still 1 if a file had been left out because
    // it could not be read.
    return failed ? 1 : 0;
}
