#include "rime/extensions/learned_words_db.h"

#include <sys/stat.h>

#include <rime/dict/table_db.h>
#include <rime/registry.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace ravo {
namespace {

class LearnedWordsDb;

// The open databases of the class. Sessions open and close them on librime's
// thread; the mutex only guards against a deployment's thread opening one.
struct OpenDatabases {
    std::mutex mutex;
    std::vector<LearnedWordsDb*> open;
};

OpenDatabases& openDatabases() {
    static auto* databases = new OpenDatabases;  // outlives librime's finalisation at exit
    return *databases;
}

// What tells a file that was replaced or rewritten from the one read.
using FileStamp = std::tuple<dev_t, ino_t, off_t, long, long>;

std::optional<FileStamp> stampOf(const std::string& file) {
    struct stat s {};
    if (::stat(file.c_str(), &s) != 0) return std::nullopt;
    return FileStamp{s.st_dev, s.st_ino, s.st_size, s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
}

class LearnedWordsDb final : public rime::StableDb {
public:
    LearnedWordsDb(const std::string& file, const std::string& name, bool listed)
        : rime::StableDb(file, name), listed_(listed) {
        if (!listed_) return;
        auto& databases = openDatabases();
        std::lock_guard lock(databases.mutex);
        databases.open.push_back(this);
    }
    ~LearnedWordsDb() override {
        if (!listed_) return;
        auto& databases = openDatabases();
        std::lock_guard lock(databases.mutex);
        std::erase(databases.open, this);
    }

    // A table read ahead (offerLearnedWords) saves reading the file while a
    // session is made; librime may open the database more than once then.
    bool Open() override;

    // Takes a copy's contents: O(1), the old ones leave with the copy.
    // Readers hold the table only inside one lookup, so between lookups this is safe.
    void swapContents(LearnedWordsDb& other) {
        data_.swap(other.data_);
        metadata_.swap(other.metadata_);
        // One whose file was missing when it opened is open from now on.
        std::swap(loaded_, other.loaded_);
        std::swap(readonly_, other.readonly_);
    }

private:
    bool listed_;
};

class LearnedWordsDbComponent final : public rime::Db::Component, protected rime::DbComponentBase {
public:
    rime::Db* Create(const std::string& name) override {
        return new LearnedWordsDb(DbFilePath(name, ".txt"), name, true);
    }
};

}  // namespace
}  // namespace ravo

// The handle the module's API passes around: one table read from its file.
struct RavoLearnedWords {
    explicit RavoLearnedWords(const std::string& file, const std::string& name) : db(file, name, false) {}
    ravo::LearnedWordsDb db;
};

namespace ravo {
namespace {

// The one table read ahead, and the file as it was when read.
struct Offered {
    std::mutex mutex;
    std::unique_ptr<RavoLearnedWords> table;
    FileStamp stamp;
};

Offered& offered() {
    static auto* slot = new Offered;  // outlives librime's finalisation at exit
    return *slot;
}

bool LearnedWordsDb::Open() {
    if (listed_ && !loaded()) {
        auto& slot = offered();
        std::lock_guard lock(slot.mutex);
        if (slot.table && slot.table->db.name() == name() && slot.table->db.file_name() == file_name() &&
            stampOf(file_name()) == slot.stamp) {
            data_ = slot.table->db.data_;
            metadata_ = slot.table->db.metadata_;
            loaded_ = true;
            readonly_ = true;
            return true;
        }
    }
    return rime::StableDb::Open();
}

}  // namespace

void registerLearnedWordsDb() {
    rime::Registry::instance().Register(learnedWordsDbClass, new LearnedWordsDbComponent);
}

RavoLearnedWords* loadLearnedWords(const char* file, const char* dbName) {
    if (file == nullptr || dbName == nullptr) return nullptr;
    try {
        auto loaded = std::make_unique<RavoLearnedWords>(file, dbName);
        if (!loaded->db.Open()) return nullptr;
        return loaded.release();
    } catch (...) {
        return nullptr;
    }
}

Bool adoptLearnedWords(RavoLearnedWords* loaded) {
    if (loaded == nullptr) return False;
    auto& databases = openDatabases();
    std::lock_guard lock(databases.mutex);
    std::vector<LearnedWordsDb*> named;
    for (LearnedWordsDb* db : databases.open)
        if (db->name() == loaded->db.name()) named.push_back(db);
    // One database per name is open at a time (librime shares it between
    // sessions); should there be more, each takes its own copy of the table.
    for (std::size_t i = 1; i < named.size(); ++i) {
        RavoLearnedWords copy(loaded->db.file_name(), loaded->db.name());
        if (!copy.db.Open()) return False;
        named[i]->swapContents(copy.db);
    }
    if (!named.empty()) named.front()->swapContents(loaded->db);
    return True;
}

void freeLearnedWords(RavoLearnedWords* loaded) { delete loaded; }

void forgetOfferedLearnedWords() {
    // Freed once the lock is let go.
    std::unique_ptr<RavoLearnedWords> table;
    auto& slot = offered();
    std::lock_guard lock(slot.mutex);
    table = std::move(slot.table);
}

Bool offerLearnedWords(const char* file, const char* dbName) {
    if (file == nullptr || dbName == nullptr) return False;
    // Stamped before the read: a change while reading shows as a different file.
    const auto stamp = stampOf(file);
    if (!stamp) return False;
    std::unique_ptr<RavoLearnedWords> table(loadLearnedWords(file, dbName));
    if (!table) return False;
    auto& slot = offered();
    std::lock_guard lock(slot.mutex);
    slot.table = std::move(table);
    slot.stamp = *stamp;
    return True;
}

}  // namespace ravo
