/*
 * Finds the other devices' files in a shared folder, decodes them on a worker, merges the changed
 * ones into the local store and writes this device's own rows back. A pull runs scan() in the
 * background and hands its snapshot to merge() in the callback. scan() works on its arguments
 * alone, while merge() uses the store and merged_, the digests by file name that let unchanged
 * files be passed over. An export takes its rows from the store before the worker starts, so the
 * worker handles only paths and finished bytes.
 */
#include "dictionaries/sync_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/digest.h"
#include "platform/files.h"

namespace ravo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view placeholderSuffix = ".ravodict.icloud";

// Nothing is held only in the cloud here, so there is nothing to ask for.
void startDownloading(const fs::path&) {}

// Follows links. With no date, for example for a dangling link, scan() does not treat the file as
// old but tries to read it, so the failure is listed instead of hidden.
std::optional<platform::TimePoint> modificationDate(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return platform::TimePoint(std::chrono::duration_cast<platform::Duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// A file another device may still be writing ends without its final line
// break: only whole lines are decoded, and the rest waits for the file to
// change again (its digest then differs).
std::string_view wholeLines(std::string_view bytes) {
    // "a\nb\nc" gives "a\nb\n", and bytes without any line break give nothing.
    const std::size_t last = bytes.find_last_of('\n');
    return last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1);
}

// The file's whole lines, or none past maximumRows.
std::shared_ptr<const RavoDictionaryFile::Contents> decodeDeviceFile(std::string_view bytes) {
    auto contents = std::make_shared<RavoDictionaryFile::Contents>();
    std::size_t rows = 0;
    bool tooMany = false;
    const auto counted = [&] {
        // Words and deletions share one count. Row 200'000 is still taken; row 200'001 sets the
        // flag and ends the read.
        tooMany = ++rows > SyncFolder::maximumRows;
        return !tooMany;
    };
    RavoDictionaryFile::decodeRows(
        wholeLines(bytes),
        [&](LearnedWord&& word) {
            if (!counted()) return false;
            contents->words.push_back(std::move(word));
            return true;
        },
        [&](WordDeletion&& deletion) {
            if (!counted()) return false;
            contents->deletions.push_back(std::move(deletion));
            return true;
        });
    // Null means too many rows; a file without a valid row gives empty contents instead, which
    // merge() records like any other.
    if (tooMany) return nullptr;
    return contents;
}

template <typename T>
void keepUserOnly(std::vector<T>& items) {
    std::erase_if(items, [](const T& item) { return item.kind != LearnedWord::Kind::user; });
}

}  // namespace

SyncFolder::SyncFolder(fs::path folder, std::string deviceID, LearnedStore& store,
                       std::map<std::string, std::string> merged, platform::MainLoop& loop)
    : folder_(std::move(folder)), deviceID_(std::move(deviceID)), store_(store), merged_(std::move(merged)),
      loop_(loop) {}

SyncFolder::Snapshot SyncFolder::scan(const fs::path& folder, const std::string& ownName,
                                      platform::TimePoint cutoff) {
    Snapshot snapshot;
    // Throws filesystem_error when the folder is missing or cannot be listed.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting fixes the order of merging and of the unreadable
    // list.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The length test demands at least one character between the leading dot and the suffix.
        // The name passed on loses that dot and the seven characters of ".icloud":
        // ".GHOST.ravodict.icloud" becomes "GHOST.ravodict".
        if (name.size() > placeholderSuffix.size() + 1 && name.starts_with('.') && name.ends_with(placeholderSuffix)) {
            startDownloading(folder / name.substr(1, name.size() - 1 - 7));
            continue;
        }
        if (fs::path(name).extension() != "." + std::string(fileExtension)) continue;
        if (name == ownName) continue;
        const fs::path path = folder / name;
        if (const auto modified = modificationDate(path); modified && *modified < cutoff) continue;
        try {
            // Only regular files: a pipe would stall the scan, a link to a device never end it.
            std::string data = platform::readRegularFile(path, maximumFileBytes);
            auto contents = decodeDeviceFile(data);
            if (!contents) {
                snapshot.unreadable.push_back(name);
                continue;
            }
            // Taken over all bytes, including a last line that was not decoded, and before `data`
            // is moved into the entry below.
            std::string digest = platform::sha256Hex(data);
            snapshot.files.push_back({name, std::move(data), std::move(digest), std::move(contents)});
        } catch (const std::exception&) {
            // One bad file costs only itself; the scan goes on with the next name.
            snapshot.unreadable.push_back(name);
        }
    }
    return snapshot;
}

void SyncFolder::read(std::function<void(ReadResult)> done) const {
    // The worker gets copies and a cutoff computed here, so it touches neither this object nor the
    // loop's clock.
    const fs::path folder = folder_;
    const std::string ownName = ownFileName();
    const platform::TimePoint cutoff = platform::saturatingAdd(loop_.clock().now(), -platform::seconds(cutoffAge));
    loop_.runInBackground<ReadResult>(
        [folder, ownName, cutoff](const platform::CancellationToken&) {
            ReadResult result;
            try {
                result.snapshot = scan(folder, ownName, cutoff);
            } catch (...) {
                // The exception travels as a value, so `done` hears of a failed listing through
                // the result.
                result.error = std::current_exception();
            }
            return result;
        },
        std::move(done));
}

std::int64_t SyncFolder::merge(const Snapshot& snapshot, bool includeLearned) {
    std::int64_t total = 0;
    for (const File& file : snapshot.files) {
        if (auto known = merged_.find(file.name); known != merged_.end() && known->second == file.digest) continue;
        RavoDictionaryFile::Contents own;
        const RavoDictionaryFile::Contents* contents = file.contents.get();
        // The decoded contents are shared and const, so filtering works on a copy; unfiltered
        // contents are used in place.
        if (!contents || !includeLearned) {
            own = contents ? *contents : RavoDictionaryFile::decodeContents(wholeLines(file.data));
            if (!includeLearned) {
                keepUserOnly(own.words);
                keepUserOnly(own.deletions);
            }
            contents = &own;
        }
        if (!contents->deletions.empty()) total += store_.applyDeletions(contents->deletions);
        if (!contents->words.empty()) total += store_.merge(contents->words);
        // Recorded after both store calls: if one throws, this file keeps its old digest and is
        // merged again next time. The digest does not say whether learned words were included, so
        // rows filtered out now are not looked at again until the file changes or its digest is
        // dropped.
        merged_[file.name] = file.digest;
    }
    std::set<std::string> present;
    for (const File& file : snapshot.files) present.insert(file.name);
    // Unreadable files count as present, so a file that fails for one run keeps its digest and is
    // not merged again when it returns unchanged. Files that are gone or past the cutoff are
    // forgotten.
    present.insert(snapshot.unreadable.begin(), snapshot.unreadable.end());
    std::erase_if(merged_, [&](const auto& entry) { return !present.contains(entry.first); });
    return total;
}

void SyncFolder::exportFile(bool includeLearned, std::function<void(std::exception_ptr)> done) const {
    std::vector<LearnedWord> words = store_.allWords();
    std::vector<WordDeletion> deletions = store_.allDeletions();
    if (!includeLearned) {
        keepUserOnly(words);
        keepUserOnly(deletions);
    }
    const fs::path folder = folder_;
    const fs::path target = folder_ / ownFileName();
    // Shared, so that copying the worker's callable does not copy the file's bytes.
    auto bytes = std::make_shared<std::string>(RavoDictionaryFile::encode(words, deletions));
    loop_.runInBackground<std::exception_ptr>(
        [folder, target, bytes](const platform::CancellationToken&) -> std::exception_ptr {
            try {
                std::error_code ec;
                // With an error code, exists() also answers false when the status cannot be read,
                // so that case is reported as a missing folder too. The folder can vanish after
                // this check, hence the write below is told not to create folders.
                if (!fs::exists(folder, ec))
                    throw fs::filesystem_error("The sync folder does not exist", folder,
                                               std::make_error_code(std::errc::no_such_file_or_directory));
                platform::atomicWriteWith(target, *bytes, {.createFolders = false, .hiddenTemporary = true});
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        std::move(done));
}

void SyncFolder::pull(bool includeLearned, std::function<void(PullResult)> done) {
    // The callback captures this object, which must therefore live until `done` has run.
    read([this, includeLearned, done = std::move(done)](ReadResult result) {
        // Returns before merge(): the empty snapshot of a failed listing would make it erase every
        // digest in merged_.
        if (result.error) return done({0, result.error});
        try {
            done({merge(result.snapshot, includeLearned), nullptr});
        } catch (...) {
            done({0, std::current_exception()});
        }
    });
}

}  // namespace ravo
