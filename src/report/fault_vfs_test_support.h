/*
 * Registers a named SQLite VFS that forwards to the default one and refuses some operations on the
 * way. SQLite calls the static functions through vfs_ and kMethods; each finds its FaultVfs
 * through pAppData or File::owner and the real file through File::real. Write, Truncate and ShmMap
 * check the room left, Write and Sync may fail at random, and Open applies the read-only switch.
 * The settings can change while files are open, so they are guarded by mutex_. The object must
 * outlive the connections opened through it.
 */
#pragma once
// Test support: an SQLite file layer (VFS) over SQLite's default one that
// behaves like a small or failing disk, so that the store's handling of a
// full disk, of I/O errors and of a read-only medium can be tried without a
// small file system of its own (which a test cannot mount).
//
// The "disk" is one folder: the sizes of the regular files in it (the store,
// its journal and index, its reserve, anything else) count against the
// capacity. A write that would grow a file past the capacity fails as a
// full disk does (SQLITE_FULL; growing the shared-memory index:
// SQLITE_IOERR_SHMSIZE); deleting a file gives its room back. Writes and
// syncs can also fail at random (seeded), and files can be opened read-only.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace velmora::report::testing {

class FaultVfs {
 public:
  FaultVfs(std::string name, std::filesystem::path disk)
      : name_(std::move(name)), disk_(std::move(disk)), real_(sqlite3_vfs_find(nullptr)) {
    // Version 2 adds xCurrentTimeInt64 to the structure; the system call methods of version 3 are
    // not offered.
    vfs_.iVersion = 2;
    // SQLite allocates szOsFile bytes per open file. File lies at the front and the real VFS's
    // file behind it, at an offset rounded up to 16 for alignment: a size of 40 would give (40 +
    // 15) / 16 * 16 = 48.
    file_offset_ = (sizeof(File) + 15) / 16 * 16;
    vfs_.szOsFile = static_cast<int>(file_offset_) + real_->szOsFile;
    vfs_.mxPathname = real_->mxPathname;
    // SQLite keeps this pointer, so name_ must not change or move while the VFS is registered.
    vfs_.zName = name_.c_str();
    vfs_.pAppData = this;
    vfs_.xOpen = &Open;
    // The forwarders pass Real(v), not v, because the real VFS expects its own structure. A
    // deletion needs no bookkeeping here: Used() measures the folder again each time.
    vfs_.xDelete = [](sqlite3_vfs* v, const char* n, int s) { return Real(v)->xDelete(Real(v), n, s); };
    vfs_.xAccess = [](sqlite3_vfs* v, const char* n, int f, int* o) {
      return Real(v)->xAccess(Real(v), n, f, o);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* n, int s, char* o) {
      return Real(v)->xFullPathname(Real(v), n, s, o);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* v, const char* n) { return Real(v)->xDlOpen(Real(v), n); };
    vfs_.xDlError = [](sqlite3_vfs* v, int n, char* o) { Real(v)->xDlError(Real(v), n, o); };
    vfs_.xDlSym = [](sqlite3_vfs* v, void* h, const char* s) { return Real(v)->xDlSym(Real(v), h, s); };
    vfs_.xDlClose = [](sqlite3_vfs* v, void* h) { Real(v)->xDlClose(Real(v), h); };
    vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* o) { return Real(v)->xRandomness(Real(v), n, o); };
    vfs_.xSleep = [](sqlite3_vfs* v, int us) { return Real(v)->xSleep(Real(v), us); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* t) { return Real(v)->xCurrentTime(Real(v), t); };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* o) {
      return Real(v)->xGetLastError(Real(v), n, o);
    };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* t) {
      return Real(v)->xCurrentTimeInt64(Real(v), t);
    };
    // The 0 registers it without making it the default, so only connections that ask for this name
    // go through it.
    sqlite3_vfs_register(&vfs_, 0);
  }
  ~FaultVfs() { sqlite3_vfs_unregister(&vfs_); }
  // vfs_ holds pointers to this object and to the text of name_, which a copy would leave pointing
  // at the original.
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  const std::string& name() const { return name_; }

  // nullopt: no limit.
  void SetCapacity(std::optional<uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    capacity_ = bytes;
  }
  // The disk is full from now on: its capacity is what its files take now.
  void FillUp() { SetCapacity(Used()); }
  // Takes effect at the next Open; files already open keep the mode they have.
  void SetReadOnly(bool on) {
    std::lock_guard lock(mutex_);
    read_only_ = on;
  }
  // Each write and sync fails with an I/O error with probability `p`.
  void SetRandomIoErrors(double p, uint32_t seed) {
    // A probability of 0 turns the errors off. The same seed and the same order of calls repeat
    // the same failures.
    std::lock_guard lock(mutex_);
    io_error_p_ = p;
    random_.seed(seed);
  }
  // Counts random I/O errors and refused growth together, but not opens turned read-only.
  int refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }

  // Takes no lock, and must not: NoRoomFor calls it while holding mutex_, which is not recursive.
  // Subfolders are not entered, a folder that cannot be listed counts as 0, and a file whose size
  // cannot be read is left out.
  uint64_t Used() const {
    uint64_t used = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(disk_, ec)) {
      std::error_code size_ec;
      if (entry.is_regular_file(size_ec)) {
        const auto size = entry.file_size(size_ec);
        if (!size_ec) used += size;
      }
    }
    return used;
  }

 private:
  // base must stay first, because SQLite's sqlite3_file pointer is cast to File. SQLite supplies
  // raw memory and runs no constructor or destructor, so shm_name is a plain pointer that Open
  // sets and Close deletes.
  struct File {
    sqlite3_file base;
    FaultVfs* owner;
    sqlite3_file* real;
    std::string* shm_name;
  };

  static sqlite3_vfs* Real(sqlite3_vfs* v) { return static_cast<FaultVfs*>(v->pAppData)->real_; }
  static File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* R(sqlite3_file* f) { return Of(f)->real; }

  bool RandomIoError() {
    std::lock_guard lock(mutex_);
    if (io_error_p_ <= 0) return false;
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= io_error_p_) return false;
    ++refused_;
    return true;
  }
  bool NoRoomFor(uint64_t growth) {
    std::lock_guard lock(mutex_);
    // Writes that stay inside a file pass even on a full disk. With a capacity of 8192 and 4096 in
    // use, a growth of 4096 still fits and 4097 does not.
    if (growth == 0 || !capacity_) return false;
    if (Used() + growth <= *capacity_) return false;
    ++refused_;
    return true;
  }
  // Only the part past the present end counts: 1024 bytes written at 3584 into a file of 4096 end
  // at 4608, a growth of 512. If the size cannot be read, the whole new length counts.
  static uint64_t Growth(sqlite3_file* f, sqlite3_int64 new_end) {
    sqlite3_int64 size = 0;
    if (R(f)->pMethods->xFileSize(R(f), &size) != SQLITE_OK) size = 0;
    return new_end > size ? static_cast<uint64_t>(new_end - size) : 0;
  }

  static int Open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* self = static_cast<FaultVfs*>(v->pAppData);
    File* file = Of(f);
    // SQLite calls xClose after a failed open only when pMethods is set, so it stays null until
    // everything has succeeded.
    file->base.pMethods = nullptr;
    file->owner = self;
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + self->file_offset_);
    file->shm_name = nullptr;
    bool read_only;
    {
      std::lock_guard lock(self->mutex_);
      read_only = self->read_only_;
    }
    // Without the create flag a missing file cannot be made either, so this covers new journals as
    // well as existing files.
    if (read_only && (flags & SQLITE_OPEN_READWRITE))
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    const int rc = self->real_->xOpen(self->real_, name, file->real, flags, out);
    if (rc != SQLITE_OK) {
      // SQLite will not call Close for this file, so a real file left with methods has to be
      // closed here.
      if (file->real->pMethods) file->real->pMethods->xClose(file->real);
      return rc;
    }
    // The shared-memory index has no sqlite3_file of its own; its name is kept so that ShmMap can
    // measure it.
    if (name && (flags & SQLITE_OPEN_MAIN_DB)) file->shm_name = new std::string(std::string(name) + "-shm");
    file->base.pMethods = &kMethods;
    return SQLITE_OK;
  }

  static int Close(sqlite3_file* f) {
    delete Of(f)->shm_name;
    Of(f)->shm_name = nullptr;
    return R(f)->pMethods->xClose(R(f));
  }
  static int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
    return R(f)->pMethods->xRead(R(f), b, n, at);
  }
  static int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
    FaultVfs* self = Of(f)->owner;
    // The random error is drawn first and returns at once, so a refused write is counted once and
    // changes nothing on disk.
    if (self->RandomIoError()) return SQLITE_IOERR_WRITE;
    if (self->NoRoomFor(Growth(f, at + n))) return SQLITE_FULL;
    return R(f)->pMethods->xWrite(R(f), b, n, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    // Shrinking has a growth of 0 and always passes, even on a full disk.
    if (Of(f)->owner->NoRoomFor(Growth(f, size))) return SQLITE_FULL;
    return R(f)->pMethods->xTruncate(R(f), size);
  }
  static int Sync(sqlite3_file* f, int flags) {
    if (Of(f)->owner->RandomIoError()) return SQLITE_IOERR_FSYNC;
    return R(f)->pMethods->xSync(R(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* s) { return R(f)->pMethods->xFileSize(R(f), s); }
  static int Lock(sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); }
  static int Unlock(sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); }
  static int CheckReservedLock(sqlite3_file* f, int* o) {
    return R(f)->pMethods->xCheckReservedLock(R(f), o);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) {
    return R(f)->pMethods->xFileControl(R(f), op, arg);
  }
  static int SectorSize(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
  static int DeviceCharacteristics(sqlite3_file* f) {
    return R(f)->pMethods->xDeviceCharacteristics(R(f));
  }
  static int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    // Without extend no new room is asked for, so there is nothing to check.
    if (extend && Of(f)->shm_name) {
      std::error_code ec;
      const auto have = std::filesystem::file_size(*Of(f)->shm_name, ec);
      // Regions count from 0: region 1 of 32768 bytes needs 65536, so a file of 32768 has to grow
      // by 32768. A file that does not exist yet counts as 0.
      const uint64_t need = static_cast<uint64_t>(region + 1) * static_cast<uint64_t>(size);
      const uint64_t now = ec ? 0 : have;
      if (need > now && Of(f)->owner->NoRoomFor(need - now)) return SQLITE_IOERR_SHMSIZE;
    }
    return R(f)->pMethods->xShmMap(R(f), region, size, extend, p);
  }
  static int ShmLock(sqlite3_file* f, int o, int n, int fl) { return R(f)->pMethods->xShmLock(R(f), o, n, fl); }
  static void ShmBarrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
  static int ShmUnmap(sqlite3_file* f, int del) { return R(f)->pMethods->xShmUnmap(R(f), del); }

  // Version 2 ends with the shared-memory methods that WAL needs. The two null entries, xFetch and
  // xUnfetch, belong to version 3, so SQLite reads the database through Read instead of mapping
  // it.
  static constexpr sqlite3_io_methods kMethods = {
      2,        &Close,      &Read,    &Write,   &Truncate,        &Sync,
      &FileSize, &Lock,      &Unlock,  &CheckReservedLock, &FileControl, &SectorSize,
      &DeviceCharacteristics, &ShmMap, &ShmLock, &ShmBarrier, &ShmUnmap, nullptr, nullptr};

  std::string name_;
  std::filesystem::path disk_;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
  size_t file_offset_ = 0;
  // Guards the settings, the generator and the counter below; mutable so that refused() can lock
  // it in a const object.
  mutable std::mutex mutex_;
  std::optional<uint64_t> capacity_;
  bool read_only_ = false;
  double io_error_p_ = 0;
  std::mt19937 random_{0};
  int refused_ = 0;
};

}  // namespace velmora::report::testing
