#pragma once
// Why the event store refused a write, in the words the SDK log uses. A full
// disk, a failing disk and a read-only store need other remedies than a store
// that another program holds locked, and a support person reading the log
// must be able to tell them apart.

#include <string>

namespace SQLite {
class Exception;
}

namespace velmora::report {

enum class StoreFault {
  kNone,
  kLocked,       // another connection held the lock past the busy time-out
  kFull,         // no room left on the disk
  kWriteFailed,  // an I/O error (a failing disk, a quota, a file-size limit)
  kReadOnly,     // the file, its folder or the medium cannot be written
  kDamaged,      // not a database, or damaged pages
  kOther,
};

// By SQLite's primary result code.
StoreFault FaultOf(const SQLite::Exception& error);

// A few words naming the fault: "the disk is full", ...
const char* FaultText(StoreFault fault);

// Room freed on the disk may let the write through: a full disk, and an I/O
// error (which is what a quota or a size limit gives).
bool RoomMayHelp(StoreFault fault);

// The SDK log line for events given up at exit because the store could not
// take them: "3 events lost: the disk is full, the store had no room for them".
std::string StoreLossText(size_t count, StoreFault fault);

}  // namespace velmora::report
