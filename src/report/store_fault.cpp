/*
 * Turns SQLite errors into the few causes the reporting code tells apart, and those causes into
 * log text. FaultOf does the sorting; the other functions work on its result alone and need no
 * SQLite error at hand. FaultText holds the general wording, which StoreLossText falls back on.
 */
#include "report/store_fault.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <fmt/format.h>

namespace velmora::report {

StoreFault FaultOf(const SQLite::Exception& error) {
  // The low byte of an SQLite code is its primary code, so an extended one sorts alike:
  // SQLITE_IOERR_WRITE is 778, and 778 & 0xFF is 10, SQLITE_IOERR.
  switch (error.getErrorCode() & 0xFF) {
    case SQLITE_OK: return StoreFault::kNone;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreFault::kLocked;
    case SQLITE_FULL: return StoreFault::kFull;
    case SQLITE_IOERR: return StoreFault::kWriteFailed;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return StoreFault::kReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return StoreFault::kDamaged;
    default: return StoreFault::kOther;
  }
}

const char* FaultText(StoreFault fault) {
  switch (fault) {
    case StoreFault::kNone: return "no fault";
    case StoreFault::kLocked: return "the store stayed locked by another program";
    case StoreFault::kFull: return "the disk is full";
    case StoreFault::kWriteFailed: return "writing the store failed (disk I/O error)";
    case StoreFault::kReadOnly: return "the store is read-only or cannot be written";
    case StoreFault::kDamaged: return "the store is damaged";
    case StoreFault::kOther: return "the store refused the write (database error)";
  }
  // Reached only by a value outside the enum, since each named fault returns above.
  return "?";
}

// Locked, read-only and damaged stores give false, as free space changes none of these.
bool RoomMayHelp(StoreFault fault) {
  return fault == StoreFault::kFull || fault == StoreFault::kWriteFailed;
}

std::string StoreLossText(size_t count, StoreFault fault) {
  switch (fault) {
    case StoreFault::kLocked:
      return fmt::format("{} events lost: the store stayed locked past the time at exit", count);
    case StoreFault::kFull:
      return fmt::format("{} events lost: the disk is full, the store had no room for them",
                         count);
    // Two events and kDamaged give "2 events lost: the store is damaged".
    default: return fmt::format("{} events lost: {}", count, FaultText(fault));
  }
}

}  // namespace velmora::report
