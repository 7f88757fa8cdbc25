#pragma once
// Telling a damaged event store from one that is merely busy, and moving a
// damaged one aside so that a fresh store can take its place. The damaged file
// is kept (under a dated name), never deleted.

#include <filesystem>
#include <string>

namespace SQLite {
class Database;
class Exception;
}  // namespace SQLite

namespace velmora::report {

// True for the errors that say another connection holds the file's lock for
// longer than the busy time-out.
bool IsBusy(const SQLite::Exception& error);

// True for the errors that say the file is no usable database (not a database
// at all, a bad header, damaged pages), as opposed to one that is locked or
// cannot be reached.
bool IsDamage(const SQLite::Exception& error);

// "" when the table has the columns the store reads by position, in order;
// otherwise what is wrong.
std::string SchemaProblem(SQLite::Database& db);

// "" when SQLite finds the file sound; otherwise its first complaint.
std::string IntegrityProblem(SQLite::Database& db);

// True when something other than a regular file stands at `path` (a folder,
// a pipe, a device; a link is followed): no store can be opened there.
bool NotARegularFile(const std::filesystem::path& path);

// `db_file` or one of its -wal and -shm companions is not a regular file.
bool StoreFilesBlocked(const std::filesystem::path& db_file);

// The name beside `db_file` that the store takes when whatever stands at its
// own name cannot be moved: "kc_<key>_0e-1.db" for "kc_<key>_0e.db". The same
// each time, so that the next run finds what this one stored.
std::filesystem::path FreshNameBeside(const std::filesystem::path& db_file);

// Renames `db_file` (and its -wal and -shm companions, when present) to
// "<name>.damaged-YYYYMMDD-HHMMSS" (UTC; "-2", "-3" … when taken). Returns the
// new name of the database file, or "" when it could not be moved.
std::filesystem::path MoveDamagedStoreAside(const std::filesystem::path& db_file);

}  // namespace velmora::report
