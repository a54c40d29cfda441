#pragma once
// The shared sync folder as this device sees it during one sync run. Every
// device owns one file in it, "<device id>.ravodict" in the own dictionary
// format, which only it writes; it reads the others' files and merges those
// whose content changed since it last merged them. Here there is no cloud
// drive: every entry is a current local file and a download request (for a
// ".<name>.ravodict.icloud" placeholder) does nothing. The object and the store
// calls belong to the main thread; listing, reading and writing run on a worker.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionaries/ravo_dictionary_file.h"
#include "learning/learned_store.h"
#include "platform/main_loop.h"

namespace ravo {

class SyncFolder {
public:
    static constexpr std::string_view fileExtension = "ravodict";
    // Device files untouched for a year are not read.
    static constexpr double cutoffAge = 31'536'000;  // seconds
    // A device file past these is damage or another program's, not a store's
    // words: it is listed as unreadable instead of read or merged.
    static constexpr std::size_t maximumFileBytes = std::size_t{32} << 20;
    static constexpr std::size_t maximumRows = 200'000;

    struct File {
        std::string name;
        std::string data;
        std::string digest;
        // The whole lines of `data`, decoded where it was read (off the main
        // thread); none for a file made by hand, which merge() decodes itself.
        std::shared_ptr<const RavoDictionaryFile::Contents> contents;
        bool operator==(const File& other) const {
            return name == other.name && data == other.data && digest == other.digest;
        }
    };
    struct Snapshot {
        std::vector<File> files;
        std::vector<std::string> unreadable;  // device files that could not be read
    };
    struct ReadResult {
        Snapshot snapshot;
        std::exception_ptr error;  // the folder could not be listed
    };
    struct PullResult {
        std::int64_t changes = 0;
        std::exception_ptr error;
    };

    // `merged`: device file name to the digest of the content last merged.
    // The store and the loop outlive the folder object.
    SyncFolder(std::filesystem::path folder, std::string deviceID, LearnedStore& store,
               std::map<std::string, std::string> merged, platform::MainLoop& loop);

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& deviceID() const { return deviceID_; }
    const std::map<std::string, std::string>& merged() const { return merged_; }
    std::string ownFileName() const { return deviceID_ + "." + std::string(fileExtension); }

    // The other devices' files, read on a worker; `done` runs on the loop.
    void read(std::function<void(ReadResult)> done) const;
    // Merges the snapshot's changed files (deletions before words) and returns
    // the changes the store reports. Throws the store's error at the first
    // failing call; files merged before it keep their new digests.
    std::int64_t merge(const Snapshot& snapshot, bool includeLearned);
    // Rewrites this device's file; `done` gets the error, if any. A missing
    // folder fails with no_such_file_or_directory and is never made.
    void exportFile(bool includeLearned, std::function<void(std::exception_ptr)> done) const;
    // read() and merge().
    void pull(bool includeLearned, std::function<void(PullResult)> done);

    // The scan itself, on any thread: every device file but `ownName`
    // modified at or after `cutoff`, read and decoded. A file that is no regular
    // file, or is past maximumFileBytes or maximumRows, is unreadable.
    static Snapshot scan(const std::filesystem::path& folder, const std::string& ownName,
                         platform::TimePoint cutoff);

private:
    std::filesystem::path folder_;
    std::string deviceID_;
    LearnedStore& store_;
    std::map<std::string, std::string> merged_;
    platform::MainLoop& loop_;
};

}  // namespace ravo
