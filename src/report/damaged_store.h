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

// True for the errors that say the file is no usable database (not a database
// at all, a bad header, damaged pages), as opposed to one that is locked or
// cannot be reached.
bool IsDamage(const SQLite::Exception& error);

// "" when the table has the columns the store reads by position, in order;
// otherwise what is wrong.
std::string SchemaProblem(SQLite::Database& db);

// "" when SQLite finds the file sound; otherwise its first complaint.
std::string IntegrityProblem(SQLite::Database& db);

// Renames `db_file` (and its -wal and -shm companions, when present) to
// "<name>.damaged-YYYYMMDD-HHMMSS" (UTC; "-2", "-3" … when taken). Returns the
// new name of the database file, or "" when it could not be moved.
std::filesystem::path MoveDamagedStoreAside(const std::filesystem::path& db_file);

}  // namespace velmora::report
