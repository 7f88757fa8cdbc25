/*
 * Reads a zip from memory with libarchive, entry by entry, into a local map. That map replaces the
 * table only after the whole archive has been read, so a failure at any point leaves the table
 * empty.
 */
#include "ui/toolkit/resource_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace velmora::ui {

bool ResourceZip::Load(std::span<const uint8_t> bytes) {
  entries_.clear();
  if (bytes.empty()) return false;
  std::unique_ptr<archive, decltype(&archive_read_free)> ar(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(ar.get());
  if (archive_read_open_memory(ar.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return false;
  archive_entry* entry = nullptr;
  std::map<std::string, std::string> read;
  int rc;
  while ((rc = archive_read_next_header(ar.get(), &entry)) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string name = CleanName(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
    std::string data;
    char buf[16384];
    la_ssize_t n;
    while ((n = archive_read_data(ar.get(), buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    // Zero ends the entry normally; a negative count is an error, and one bad entry refuses the
    // whole archive.
    if (n < 0) return false;
    read.emplace(std::move(name), std::move(data));
  }
  if (rc != ARCHIVE_EOF) return false;
  entries_ = std::move(read);
  return true;
}

}  // namespace velmora::ui
