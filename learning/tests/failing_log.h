/*
 * Copies SQLite's default file layer, registers the copy as the new default and replaces its open
 * call. A file opened this way is a `File` header with the real layer's own file right behind it,
 * and the I/O methods forward to that one; `write` alone first looks at the owner's state. A test
 * steers from its own thread through `failing`, `hold` and `release`, while the thread that writes
 * the log blocks in `waitWhileHeld`. The object has to outlive the connections opened through it,
 * because they keep pointers to `vfs_` and to the owner.
 */
#pragma once
// Makes the writes of SQLite's write-ahead logs fail on command, as a full or
// failing disk would, or wait, as a disk held up by other processes' write-back
// does: while one lives, connections opened meanwhile go through a file layer
// over SQLite's own whose log writes fail while `failing` is set and wait
// while the log is held.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>

namespace ravo::testing {

class FailingLog {
public:
    FailingLog() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "ravo-failing-log";
        // SQLite allocates this many bytes for each file it opens, so the sum leaves room for the
        // header and for the real layer's file after it.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &FailingLog::open;
        // The 1 makes this the default layer, so connections that name no layer pick it up.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingLog() {
        sqlite3_vfs_unregister(&vfs_);
        // Registering the real layer again with 1 makes it the default once more for later
        // connections.
        sqlite3_vfs_register(real_, 1);
    }
    // SQLite holds the address of `vfs_` and open files hold the owner's, so a copy would not be
    // the object they refer to.
    FailingLog(const FailingLog&) = delete;
    FailingLog& operator=(const FailingLog&) = delete;

    // Atomic because `write` reads it on SQLite's thread without taking the mutex.
    std::atomic<bool> failing{false};

    // Log writes wait from `hold` until `release`.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Returns once a log write is waiting.
    void waitForHeldWrite() {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so a write that began to wait earlier is not
        // missed.
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    int heldWrites() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    void waitWhileHeld() {
        std::unique_lock lock(mutex_);
        if (!held_) return;
        ++waiting_;
        // Wakes `waitForHeldWrite`. Both directions share one condition variable, hence
        // `notify_all` and a condition of its own for each waiter.
        changed_.notify_all();
        // Waiting gives up the mutex, which lets `release` take it and clear `held_`.
        changed_.wait(lock, [&] { return !held_; });
        --waiting_;
    }

    struct File {
        // Has to stay the first member: SQLite passes a pointer to it, and `of` casts that back to
        // the whole `File`.
        sqlite3_file base;
        FailingLog* owner;
        bool log;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<FailingLog*>(vfs->pAppData);
        File* f = of(file);
        f->owner = self;
        // The name is null for temporary files, which therefore never count as logs.
        f->log = name && std::string_view(name).ends_with("-wal");
        const int result = self->real_->xOpen(self->real_, name, f->real(), flags, outFlags);
        // SQLite closes a file whose methods are set even if opening it failed, so they are set
        // just when the real layer set its own.
        f->base.pMethods = f->real()->pMethods ? &methods : nullptr;
        return result;
    }

    static int close(sqlite3_file* file) { return of(file)->real()->pMethods->xClose(of(file)->real()); }
    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
        return of(file)->real()->pMethods->xRead(of(file)->real(), buffer, amount, offset);
    }
    static int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
        File* f = of(file);
        // The wait comes before the check of `failing`, so a test can set the flag while a write
        // is held and have that write fail on release.
        if (f->log) f->owner->waitWhileHeld();
        if (f->log && f->owner->failing) return SQLITE_IOERR_WRITE;
        return f->real()->pMethods->xWrite(f->real(), buffer, amount, offset);
    }
    static int truncate(sqlite3_file* file, sqlite3_int64 size) {
        return of(file)->real()->pMethods->xTruncate(of(file)->real(), size);
    }
    static int sync(sqlite3_file* file, int flags) { return of(file)->real()->pMethods->xSync(of(file)->real(), flags); }
    static int fileSize(sqlite3_file* file, sqlite3_int64* size) {
        return of(file)->real()->pMethods->xFileSize(of(file)->real(), size);
    }
    static int lock(sqlite3_file* file, int level) { return of(file)->real()->pMethods->xLock(of(file)->real(), level); }
    static int unlock(sqlite3_file* file, int level) {
        return of(file)->real()->pMethods->xUnlock(of(file)->real(), level);
    }
    static int checkReservedLock(sqlite3_file* file, int* out) {
        return of(file)->real()->pMethods->xCheckReservedLock(of(file)->real(), out);
    }
    static int fileControl(sqlite3_file* file, int op, void* arg) {
        return of(file)->real()->pMethods->xFileControl(of(file)->real(), op, arg);
    }
    static int sectorSize(sqlite3_file* file) { return of(file)->real()->pMethods->xSectorSize(of(file)->real()); }
    static int deviceCharacteristics(sqlite3_file* file) {
        return of(file)->real()->pMethods->xDeviceCharacteristics(of(file)->real());
    }
    static int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
        return of(file)->real()->pMethods->xShmMap(of(file)->real(), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* file, int offset, int n, int flags) {
        return of(file)->real()->pMethods->xShmLock(of(file)->real(), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* file) { of(file)->real()->pMethods->xShmBarrier(of(file)->real()); }
    static int shmUnmap(sqlite3_file* file, int deleteFlag) {
        return of(file)->real()->pMethods->xShmUnmap(of(file)->real(), deleteFlag);
    }

    // Version 2: no memory-mapped reads, so every read goes through `read`.
    static inline const sqlite3_io_methods methods = {
        2,           &close,     &read,      &write,    &truncate,  &sync,       &fileSize,
        &lock,       &unlock,    &checkReservedLock,    &fileControl, &sectorSize, &deviceCharacteristics,
        &shmMap,     &shmLock,   &shmBarrier, &shmUnmap, nullptr,    nullptr};

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
};

}  // namespace ravo::testing
