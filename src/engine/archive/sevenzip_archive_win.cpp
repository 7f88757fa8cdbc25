/*
 * Opens a 7z archive through its own duplicate of the caller's handle, parses the catalogue into
 * db_ and answers queries from it by entry index. Open must succeed before entries are queried or
 * a block is opened. The streams it gives out borrow db_ and the look-ahead reader, so they must
 * not outlive this object, and they share one read position.
 */
#include "engine/archive/sevenzip_archive_win.h"

#include <vector>

extern "C" {
#include "7zAlloc.h"
#include "7zCrc.h"
}

namespace velmora::engine {
namespace {

// The archive is read through a buffer this large; stored blocks are handed
// out (and written) in pieces of up to this size.
constexpr size_t kInputBufferSize = FolderStream::kPieceSize;

constexpr UInt32 kUnixExtension = 0x8000;
constexpr UInt32 kUnixTypeMask = 0170000;
constexpr UInt32 kUnixLink = 0120000;

const ISzAlloc kAlloc = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

}  // namespace

SevenZipArchive::SevenZipArchive() {
  // A function-local static builds the decoder's CRC table once per process, even when several
  // threads construct archives.
  static const bool crc_ready = (CrcGenerateTable(), true);
  (void)crc_ready;
  SzArEx_Init(&db_);
  look_.buf = nullptr;
}

SevenZipArchive::~SevenZipArchive() {
  // Open sets each flag or pointer as it gets that far, so after an early return only what was
  // really acquired is released.
  if (opened_) SzArEx_Free(&db_, &kAlloc);
  if (look_.buf != nullptr) ISzAlloc_Free(&kAlloc, look_.buf);
  if (file_open_) File_Close(&file_.file);
}

int SevenZipArchive::Open(const platform::HeldFile& file) {
  HANDLE own = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(file.native()), process, &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return static_cast<int>(GetLastError());
  }
  file_.file.handle = own;
  file_open_ = true;
  // The archive starts where the handle stands; the two handles share it.
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(own, start, nullptr, FILE_BEGIN)) return static_cast<int>(GetLastError());
  FileInStream_CreateVTable(&file_);
  LookToRead2_CreateVTable(&look_, False);
  look_.buf = static_cast<Byte*>(ISzAlloc_Alloc(&kAlloc, kInputBufferSize));
  if (look_.buf == nullptr) return SZ_ERROR_MEM;
  look_.bufSize = kInputBufferSize;
  look_.realStream = &file_.vt;
  LookToRead2_INIT(&look_);
  const SRes r = SzArEx_Open(&db_, &look_.vt, &kAlloc, &kAllocTemp);
  opened_ = r == SZ_OK;
  return r;
}

std::wstring SevenZipArchive::Name(size_t i) const {
  const size_t len = SzArEx_GetFileNameUtf16(&db_, i, nullptr);  // with the terminator
  std::vector<UInt16> name(len);
  SzArEx_GetFileNameUtf16(&db_, i, name.data());
  return std::wstring(name.begin(), name.end() - (len > 0 ? 1 : 0));
}

bool SevenZipArchive::IsUnixLink(size_t i) const {
  if (!SzBitWithVals_Check(&db_.Attribs, i)) return false;
  const UInt32 a = db_.Attribs.Vals[i];
  // For attributes 0xA1FF8000 the marker bit 0x8000 is set and the high half is 0xA1FF; masked
  // with 0170000 (0xF000) it gives 0xA000, which is 0120000, a link.
  return (a & kUnixExtension) != 0 && ((a >> 16) & kUnixTypeMask) == kUnixLink;
}

const CNtfsFileTime* SevenZipArchive::ModifiedTime(size_t i) const {
  return SzBitWithVals_Check(&db_.MTime, i) ? &db_.MTime.Vals[i] : nullptr;
}

UInt64 SevenZipArchive::OffsetInFolder(size_t i) const {
  const UInt32 folder = Folder(i);
  if (folder == kNoFolder) return 0;
  // Positions run on across the whole archive, so the block's first entry is subtracted: 1300 for
  // the entry and 1000 for the first gives 300.
  return db_.UnpackPositions[i] - db_.UnpackPositions[db_.FolderToFile[folder]];
}

bool SevenZipArchive::Crc(size_t i, UInt32* crc) const {
  if (!SzBitWithVals_Check(&db_.CRCs, i)) return false;
  *crc = db_.CRCs.Vals[i];
  return true;
}

std::unique_ptr<FolderStream> SevenZipArchive::OpenFolder(UInt32 folder) {
  return std::make_unique<FolderStream>(db_, &look_.vt, folder);
}

}  // namespace velmora::engine
