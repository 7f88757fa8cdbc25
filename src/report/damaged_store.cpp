/*
 * Sorts SQLite errors into busy and damaged, checks a store's columns and pages, and finds another
 * name or moves the old files when a store cannot be used. The error tests look only at the
 * exception, the schema and integrity checks need an open database, and the path functions work on
 * the files alone. The two checks return an empty text when nothing is wrong.
 */
#include "report/damaged_store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_system.h"

namespace velmora::report {
namespace {

// The order matters as much as the names, because SchemaProblem compares by position.
constexpr std::array<const char*, 8> kColumns = {
    "id",           "event_code",    "priority",
    "report_count", "event_time",    "event_content",
    "last_upload_failed_time", "running"};

std::string UtcStamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  return fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Appends to the name itself, without a separator: "a.db" and "-wal" give "a.db-wal".
std::filesystem::path WithSuffix(const std::filesystem::path& p, const std::string& suffix) {
  std::filesystem::path out = p;
  out += suffix;
  return out;
}

}  // namespace

bool IsBusy(const SQLite::Exception& error) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
  // which is SQLITE_BUSY.
  const int primary = error.getErrorCode() & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool NotARegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  switch (platform::KindOf(path, ec)) {
    case platform::FileKind::kDirectory:
    case platform::FileKind::kOther: return true;
    case platform::FileKind::kLink: return platform::PathExists(path) && platform::IsFolder(path);
    default: return false;
  }
}

bool StoreFilesBlocked(const std::filesystem::path& db_file) {
  return NotARegularFile(db_file) || NotARegularFile(WithSuffix(db_file, "-wal")) ||
         NotARegularFile(WithSuffix(db_file, "-shm"));
}

std::filesystem::path FreshNameBeside(const std::filesystem::path& db_file) {
  std::filesystem::path name = db_file.stem();
  name += "-1";
  name += db_file.extension();
  return db_file.parent_path() / name;
}

bool IsDamage(const SQLite::Exception& error) {
  const int primary = error.getErrorCode() & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string SchemaProblem(SQLite::Database& db) {
  // Yields one row per column, with the name in field 1. A table that does not exist yields no
  // rows, so it is reported below as 0 columns, not 8.
  SQLite::Statement info(db, "PRAGMA table_info(kelvo_events)");
  size_t i = 0;
  while (info.executeStep()) {
    const std::string name = info.getColumn(1).getString();
    if (i >= kColumns.size()) return "unexpected column " + name;
    if (name != kColumns[i]) return fmt::format("column {} is {}, not {}", i, name, kColumns[i]);
    ++i;
  }
  if (i != kColumns.size()) return fmt::format("{} columns, not {}", i, kColumns.size());
  return "";
}

std::string IntegrityProblem(SQLite::Database& db) {
  // The argument 1 stops the check at the first problem; a sound file answers with the single row
  // "ok".
  SQLite::Statement check(db, "PRAGMA quick_check(1)");
  if (!check.executeStep()) return "no answer to the integrity check";
  const std::string answer = check.getColumn(0).getString();
  return answer == "ok" ? "" : answer;
}

std::filesystem::path MoveDamagedStoreAside(const std::filesystem::path& db_file) {
  const std::string stamp = ".damaged-" + UtcStamp();
  std::error_code ec;
  std::filesystem::path aside = WithSuffix(db_file, stamp);
  // The stamp counts whole seconds, so a second move within the same second finds its name taken
  // and tries "-2".
  for (int n = 2; platform::PathExists(aside) && n < 100; ++n)
    aside = WithSuffix(db_file, stamp + "-" + std::to_string(n));
  // The database goes first: if it cannot be moved, its companions stay with it untouched.
  if (!platform::RenamePath(db_file, aside, ec)) return {};
  // The journal belongs to the damaged file; left in place, SQLite would
  // replay it into the fresh store.
  for (const char* companion : {"-wal", "-shm"}) {
    // The companion's suffix follows the complete new name, so the moved database and its journal
    // still match by name.
    const auto from = WithSuffix(db_file, companion);
    if (platform::PathExists(from)) platform::RenamePath(from, WithSuffix(aside, companion), ec);
  }
  return aside;
}

}  // namespace velmora::report
