#pragma once
// Room kept on the disk for the events of the moment it fills up. An install
// that fills the disk fails, and the event that reports the failure is
// reported just then: the store would have no room for it. A file of zeros
// beside the store ("kc_<key>_0e.db.reserve") holds some room while all is
// well; a store write that finds the disk full deletes it and tries again.
// The next run that finds room writes it again.
//
// The file is written through SQLite's own file layer (the store's), so that
// it names the same disk by the same path rules, and created exclusively:
// whatever a user's program left at its name (a link, a file of another size)
// is removed, never written through.

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::report {

class StoreReserve {
 public:
  static constexpr int64_t kBytes = 256 * 1024;

  // `vfs`: the SQLite file layer the store uses ("" = SQLite's default).
  StoreReserve(std::filesystem::path file, std::string vfs);

  // The reserve file beside the store `db_file`.
  static std::filesystem::path FileFor(const std::filesystem::path& db_file);

  // Makes sure the reserve is there: kept when a file of kBytes stands at its
  // name, written otherwise. False when it could not be written (then
  // nothing of it is left).
  bool Ensure();
  // Deletes the reserve; true when that freed room (it was there).
  bool Release();

  const std::filesystem::path& file() const { return file_; }

 private:
  bool Write();

  std::filesystem::path file_;
  std::string vfs_;
};

}  // namespace velmora::report
