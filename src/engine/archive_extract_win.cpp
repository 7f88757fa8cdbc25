#include "engine/archive_extract.h"

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

#include "platform/text.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

constexpr size_t kInputBufferSize = 1 << 18;
constexpr DWORD kWritePiece = 1 << 20;

// Archives made on Linux keep the POSIX mode in the high 16 bits of the
// attributes, marked by this bit; a symbolic link's data is its target.
constexpr UInt32 kUnixExtension = 0x8000;
constexpr UInt32 kUnixTypeMask = 0170000;
constexpr UInt32 kUnixLink = 0120000;

const ISzAlloc kAlloc = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The open archive: file, look-ahead buffer, catalogue and the decoded solid
// block that the decoder keeps between entries.
class Archive {
 public:
  Archive() {
    SzArEx_Init(&db_);
    look_.buf = nullptr;
  }
  ~Archive() {
    if (block_ != nullptr) ISzAlloc_Free(&kAlloc, block_);
    if (opened_) SzArEx_Free(&db_, &kAlloc);
    if (look_.buf != nullptr) ISzAlloc_Free(&kAlloc, look_.buf);
    if (file_open_) File_Close(&file_.file);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // The system's code when the file cannot be opened, else the decoder's.
  int Open(const fs::path& path) {
    if (const WRes w = InFile_OpenW(&file_.file, path.c_str()); w != 0) return static_cast<int>(w);
    file_open_ = true;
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

  size_t Count() const { return db_.NumFiles; }
  bool IsDir(size_t i) const { return SzArEx_IsDir(&db_, i); }
  std::wstring Name(size_t i) const {
    const size_t len = SzArEx_GetFileNameUtf16(&db_, i, nullptr);  // with the terminator
    std::vector<UInt16> name(len);
    SzArEx_GetFileNameUtf16(&db_, i, name.data());
    return std::wstring(name.begin(), name.end() - (len > 0 ? 1 : 0));
  }
  bool IsUnixLink(size_t i) const {
    if (!SzBitWithVals_Check(&db_.Attribs, i)) return false;
    const UInt32 a = db_.Attribs.Vals[i];
    return (a & kUnixExtension) != 0 && ((a >> 16) & kUnixTypeMask) == kUnixLink;
  }
  const CNtfsFileTime* ModifiedTime(size_t i) const {
    return SzBitWithVals_Check(&db_.MTime, i) ? &db_.MTime.Vals[i] : nullptr;
  }
  // Decodes entry i; its bytes stay valid until the next call.
  SRes Data(size_t i, const Byte** data, size_t* size) {
    size_t offset = 0;
    const SRes r = SzArEx_Extract(&db_, &look_.vt, static_cast<UInt32>(i), &block_index_, &block_,
                                  &block_size_, &offset, size, &kAlloc, &kAllocTemp);
    *data = block_ != nullptr ? block_ + offset : nullptr;
    return r;
  }

 private:
  CFileInStream file_{};
  CLookToRead2 look_{};
  CSzArEx db_{};
  bool file_open_ = false;
  bool opened_ = false;
  UInt32 block_index_ = 0xFFFFFFFF;
  Byte* block_ = nullptr;
  size_t block_size_ = 0;
};

ExtractResult Failure(int code, const std::string& message) { return {false, code, message}; }

ExtractResult SystemFailure(const char* what, const std::wstring& path) {
  const DWORD error = GetLastError();
  return Failure(static_cast<int>(error), std::string(what) + " " + platform::WideToUtf8(path) +
                                              ": system error " + std::to_string(error));
}

ExtractResult DecodeFailure(const std::wstring& entry, SRes code) {
  return Failure(code, "decode " + platform::WideToUtf8(entry) + ": error " + std::to_string(code));
}

ExtractResult Refuse(const std::wstring& entry, const char* why) {
  return Failure(kRefusedEntry, "unsafe entry " + platform::WideToUtf8(entry) + ": " + why);
}

bool IsLink(const fs::path& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Folder-relative paths compared as Windows compares names: "\" and "/"
// alike, letter case ignored.
std::wstring Key(const fs::path& relative) {
  std::wstring key = relative.lexically_normal().make_preferred().native();
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

// Whether `relative` runs through a link on its way down from `root`: a link
// this archive laid down, or one the folder already held. Every folder it
// names is judged before anything is written below it, so neither an entry
// nor a link target can reach outside through a link (a link to "."
// followed by "that/..", for one).
bool RunsThroughLink(const fs::path& root, const fs::path& relative, const std::set<std::wstring>& links,
                     bool include_last) {
  fs::path at;
  std::vector<fs::path> parts(relative.begin(), relative.end());
  if (!include_last && !parts.empty()) parts.pop_back();
  for (const fs::path& part : parts) {
    if (part.empty() || part == "." || part == "\\" || part == "/") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    at /= part;
    if (links.count(Key(at)) != 0 || IsLink(root / at)) return true;
  }
  return false;
}

// Creates the folders of `relative` below `root` (none of them a link).
ExtractResult MakeFolders(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    at /= part;
    if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return SystemFailure("create folder", at.native());
    }
  }
  return {true, 0, ""};
}

ExtractResult WriteFileData(const fs::path& path, const Byte* data, size_t size,
                            const CNtfsFileTime* modified) {
  // A link left at the entry's own path goes first: writing would follow it.
  if (IsLink(path) && !DeleteFileW(path.c_str()) && !RemoveDirectoryW(path.c_str())) {
    return SystemFailure("remove link", path.native());
  }
  std::unique_ptr<void, HandleCloser> file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                       nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return SystemFailure("create file", path.native());
  while (size > 0) {
    const DWORD piece = size < kWritePiece ? static_cast<DWORD>(size) : kWritePiece;
    DWORD written = 0;
    if (!WriteFile(file.get(), data, piece, &written, nullptr) || written == 0) {
      return SystemFailure("write file", path.native());
    }
    data += written;
    size -= written;
  }
  if (modified != nullptr) {
    FILETIME t{modified->Low, modified->High};
    SetFileTime(file.get(), nullptr, nullptr, &t);
  }
  if (!CloseHandle(file.release())) return SystemFailure("close file", path.native());
  return {true, 0, ""};
}

// A link whose target stays inside: a symbolic link like the one the archive
// was made from (the installer runs with administrator rights, which may
// make them).
ExtractResult MakeLink(const fs::path& path, const fs::path& target) {
  fs::path native_target = target;
  native_target.make_preferred();
  const DWORD kind = fs::is_directory(path.parent_path() / target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(path.c_str(), native_target.c_str(),
                           kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return SystemFailure("create link", path.native());
  }
  // A system that reports success without making the link (Wine does) must
  // not pass for one that made it: the component would miss a file.
  if (!IsLink(path)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return SystemFailure("create link", path.native());
  }
  return {true, 0, ""};
}

}  // namespace

ExtractResult ExtractArchive(const fs::path& archive_path, const fs::path& target) {
  static const bool crc_ready = (CrcGenerateTable(), true);
  (void)crc_ready;

  Archive archive;
  if (const int r = archive.Open(archive_path); r != 0) {
    return Failure(r, "open archive " + platform::WideToUtf8(archive_path.native()) + ": error " +
                          std::to_string(r));
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return Failure(ec.value(), "create target folder: " + ec.message());
  const fs::path root = fs::absolute(target, ec);
  if (ec) return Failure(ec.value(), "target folder: " + ec.message());

  // Every entry is judged before anything is written: names, then link
  // targets (decoded here), against all the links the archive holds.
  const size_t count = archive.Count();
  std::vector<std::wstring> names(count);
  std::set<std::wstring> links;  // folder-relative keys
  for (size_t i = 0; i < count; ++i) {
    names[i] = archive.Name(i);
    if (archive.IsUnixLink(i)) links.insert(Key(names[i]));
  }
  std::map<size_t, fs::path> link_targets;
  for (size_t i = 0; i < count; ++i) {
    const fs::path relative(names[i]);
    if (!StaysInside(relative)) return Refuse(names[i], "path leaves the target folder");
    if (RunsThroughLink(root, relative, links, /*include_last=*/false)) {
      return Refuse(names[i], "path runs through a link");
    }
    if (!archive.IsUnixLink(i)) continue;
    const Byte* data = nullptr;
    size_t size = 0;
    if (const SRes r = archive.Data(i, &data, &size); r != SZ_OK) return DecodeFailure(names[i], r);
    const fs::path target(platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size)));
    const fs::path resolved = relative.parent_path() / target;
    if (target.has_root_path() || !StaysInside(resolved) ||
        RunsThroughLink(root, resolved, links, /*include_last=*/false)) {
      return Refuse(names[i], "link points outside the target folder");
    }
    link_targets[i] = target;
  }

  for (size_t i = 0; i < count; ++i) {
    const fs::path relative(names[i]);
    const fs::path path = root / relative;
    if (archive.IsDir(i)) {
      if (ExtractResult r = MakeFolders(root, relative); !r.ok) return r;
      continue;
    }
    if (ExtractResult r = MakeFolders(root, relative.parent_path()); !r.ok) return r;
    if (const auto link = link_targets.find(i); link != link_targets.end()) {
      if (ExtractResult r = MakeLink(path, link->second); !r.ok) return r;
      continue;
    }
    const Byte* data = nullptr;
    size_t size = 0;
    if (const SRes r = archive.Data(i, &data, &size); r != SZ_OK) return DecodeFailure(names[i], r);
    if (ExtractResult r = WriteFileData(path, data, size, archive.ModifiedTime(i)); !r.ok) return r;
  }
  return {true, 0, ""};
}

}  // namespace velmora::engine
