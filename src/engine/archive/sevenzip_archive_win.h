#pragma once
// An open 7z archive read with the 7-Zip C decoder: its catalogue (names,
// kinds, sizes, CRCs, times) and its solid blocks as streams.

#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include "7z.h"
#include "7zFile.h"
}

#include "engine/archive/folder_stream_win.h"
#include "platform/held_file.h"

namespace velmora::engine {

class SevenZipArchive {
 public:
  static constexpr UInt32 kNoFolder = 0xFFFFFFFF;

  SevenZipArchive();
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

  // The system's code when the file cannot be opened, else the decoder's.
  // Reads the archive through its own duplicate of `file`'s handle, from
  // the file's start.
  int Open(const platform::HeldFile& file);

  size_t Count() const { return db_.NumFiles; }
  bool IsDir(size_t i) const { return SzArEx_IsDir(&db_, i); }
  std::wstring Name(size_t i) const;
  // Archives made on Linux mark a symbolic link in the POSIX mode they keep
  // in the attributes; its data is the link's target.
  bool IsUnixLink(size_t i) const;
  const CNtfsFileTime* ModifiedTime(size_t i) const;
  UInt64 Size(size_t i) const { return SzArEx_GetFileSize(&db_, i); }
  // The solid block holding the entry's bytes; kNoFolder for an entry
  // without any (a folder, an empty file).
  UInt32 Folder(size_t i) const { return db_.FileToFolder[i]; }
  // Where the entry's bytes start in its block.
  UInt64 OffsetInFolder(size_t i) const;
  // The CRC the archive gives for the entry's bytes, if it gives one.
  bool Crc(size_t i, UInt32* crc) const;

  // A stream over one block; only one may be in use at a time.
  std::unique_ptr<FolderStream> OpenFolder(UInt32 folder);

 private:
  CFileInStream file_{};
  CLookToRead2 look_{};
  CSzArEx db_{};
  bool file_open_ = false;
  bool opened_ = false;
};

}  // namespace velmora::engine
