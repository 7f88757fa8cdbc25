#include "report/store_reserve.h"

#include <sqlite3.h>

#include <memory>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "report/utf8_path.h"

namespace velmora::report {
namespace {

sqlite3_vfs* FindVfs(const std::string& name) {
  return sqlite3_vfs_find(name.empty() ? nullptr : name.c_str());
}

// The name as SQLite's file layer expects one: UTF-8, and followed by two
// more NULs, as the names SQLite itself hands over are (the layer may look
// for parameters after the name).
std::string LayerName(const std::filesystem::path& file) {
  std::string name = Utf8FromPath(file);
  name.append(2, '\0');
  return name;
}

}  // namespace

StoreReserve::StoreReserve(std::filesystem::path file, std::string vfs)
    : file_(std::move(file)), vfs_(std::move(vfs)) {}

std::filesystem::path StoreReserve::FileFor(const std::filesystem::path& db_file) {
  std::filesystem::path reserve = db_file;
  reserve += ".reserve";
  return reserve;
}

bool StoreReserve::Ensure() {
  std::error_code ec;
  const platform::FileKind kind = platform::KindOf(file_, ec);
  if (kind == platform::FileKind::kFile) {
    const auto size = platform::FileSize(file_, ec);
    if (size && *size == static_cast<uint64_t>(kBytes)) return true;
  }
  // A short file (a run that stopped while writing it), a link, a folder:
  // removed (a link itself, never its target), then written anew.
  if (kind != platform::FileKind::kNone) platform::RemovePath(file_, ec);
  return Write();
}

bool StoreReserve::Write() {
  sqlite3_vfs* vfs = FindVfs(vfs_);
  if (!vfs) return false;
  const std::string name = LayerName(file_);
  // The layer's file object, suitably aligned for whatever it holds.
  const size_t words = (static_cast<size_t>(vfs->szOsFile) + sizeof(sqlite3_int64) - 1) /
                       sizeof(sqlite3_int64);
  std::vector<sqlite3_int64> storage(words + 1, 0);
  auto* f = reinterpret_cast<sqlite3_file*>(storage.data());
  int out_flags = 0;
  // Exclusive: fails on anything at the name, a link included, so nothing
  // planted there is ever written through.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                    SQLITE_OPEN_TRANSIENT_DB;
  if (vfs->xOpen(vfs, name.c_str(), f, flags, &out_flags) != SQLITE_OK) {
    if (f->pMethods) f->pMethods->xClose(f);
    return false;
  }
  // Zeros written, not a size set: a file only made long would take no room
  // on the disk (a sparse file on Linux) and free none when deleted.
  const std::vector<char> zeros(64 * 1024, 0);
  bool ok = true;
  for (int64_t at = 0; ok && at < kBytes; at += static_cast<int64_t>(zeros.size()))
    ok = f->pMethods->xWrite(f, zeros.data(), static_cast<int>(zeros.size()), at) == SQLITE_OK;
  ok = ok && f->pMethods->xSync(f, SQLITE_SYNC_NORMAL) == SQLITE_OK;
  f->pMethods->xClose(f);
  if (!ok) vfs->xDelete(vfs, name.c_str(), 0);
  return ok;
}

bool StoreReserve::Release() {
  std::error_code ec;
  if (platform::KindOf(file_, ec) != platform::FileKind::kFile) return false;
  sqlite3_vfs* vfs = FindVfs(vfs_);
  if (vfs) return vfs->xDelete(vfs, LayerName(file_).c_str(), 0) == SQLITE_OK;
  return platform::RemovePath(file_, ec);
}

}  // namespace velmora::report
