#include "engine/archive/archive_extract.h"

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include "7zCrc.h"
}

#include "engine/archive/sevenzip_archive_win.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kWritePiece = 1 << 20;

using Stream = std::unique_ptr<FolderStream>;

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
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

// Every system call gets the extended-length form, so that entries deep
// below a long target folder still work past 260 characters.
std::wstring Native(const fs::path& path) { return platform::FileApiPath(path).native(); }

bool IsLink(const fs::path& path) {
  const DWORD a = GetFileAttributesW(Native(path).c_str());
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
    const std::wstring native = Native(at);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      continue;  // there already (a drive's root or a share may refuse to be made again)
    }
    if (!CreateDirectoryW(native.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return SystemFailure("create folder", at.native());
    }
  }
  return {true, 0, ""};
}

// What the entry's own path holds before it is written: a link left there
// goes first, since writing would follow it.
ExtractResult ClearLink(const fs::path& path) {
  if (IsLink(path) && !DeleteFileW(Native(path).c_str()) && !RemoveDirectoryW(Native(path).c_str())) {
    return SystemFailure("remove link", path.native());
  }
  return {true, 0, ""};
}

// Writes entry `i` from its block as the bytes come out, checking its CRC.
// A file that fails half-way is removed; `decode_failed` tells a damaged
// archive from a failing system.
ExtractResult WriteEntry(SevenZipArchive& archive, FolderStream* stream, size_t i, const std::wstring& name,
                         const fs::path& path, bool* decode_failed) {
  *decode_failed = false;
  if (ExtractResult r = ClearLink(path); !r.ok) return r;
  std::unique_ptr<void, HandleCloser> file(CreateFileW(Native(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return SystemFailure("create file", path.native());
  const auto fail = [&](ExtractResult r) {
    file.reset();
    DeleteFileW(Native(path).c_str());
    return r;
  };
  const auto fail_decode = [&](SRes code) {
    *decode_failed = true;
    return fail(DecodeFailure(name, code));
  };

  UInt64 left = archive.Size(i);
  if (left > 0) {
    if (stream == nullptr) return fail_decode(SZ_ERROR_FAIL);
    const UInt64 offset = archive.OffsetInFolder(i);
    if (offset < stream->Position()) return fail_decode(SZ_ERROR_FAIL);
    if (const SRes r = stream->Skip(offset - stream->Position()); r != SZ_OK) return fail_decode(r);
  }
  UInt32 crc = CRC_INIT_VAL;
  while (left > 0) {
    const Byte* data = nullptr;
    size_t got = 0;
    const size_t want = left < kWritePiece ? static_cast<size_t>(left) : kWritePiece;
    if (const SRes r = stream->Read(want, &data, &got); r != SZ_OK) return fail_decode(r);
    if (got == 0) return fail_decode(SZ_ERROR_DATA);
    crc = CrcUpdate(crc, data, got);
    left -= got;
    while (got > 0) {
      DWORD written = 0;
      if (!WriteFile(file.get(), data, static_cast<DWORD>(got), &written, nullptr) || written == 0) {
        return fail(SystemFailure("write file", path.native()));
      }
      data += written;
      got -= written;
    }
  }
  if (UInt32 expected = 0; archive.Crc(i, &expected) && CRC_GET_DIGEST(crc) != expected) {
    return fail_decode(SZ_ERROR_CRC);
  }
  if (const CNtfsFileTime* modified = archive.ModifiedTime(i); modified != nullptr) {
    FILETIME t{modified->Low, modified->High};
    SetFileTime(file.get(), nullptr, nullptr, &t);
  }
  if (!CloseHandle(file.release())) {
    ExtractResult r = SystemFailure("close file", path.native());
    DeleteFileW(Native(path).c_str());
    return r;
  }
  return {true, 0, ""};
}

// The targets of the archive's links (their data), read before anything is
// written, so that every link is judged first. Only blocks holding links are
// decoded, each up to its last link.
ExtractResult ReadLinkTargets(SevenZipArchive& archive, const std::vector<std::wstring>& names,
                              std::map<size_t, std::string>* targets) {
  Stream stream;
  UInt32 open = SevenZipArchive::kNoFolder;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!archive.IsUnixLink(i)) continue;
    std::string& target = (*targets)[i];
    const UInt32 folder = archive.Folder(i);
    if (folder == SevenZipArchive::kNoFolder) continue;
    if (folder != open) {
      stream.reset();  // one stream reads the archive at a time
      stream = archive.OpenFolder(folder);
      if (const SRes r = stream->Start(); r != SZ_OK) return DecodeFailure(names[i], r);
      open = folder;
    }
    const UInt64 offset = archive.OffsetInFolder(i);
    if (offset < stream->Position()) return DecodeFailure(names[i], SZ_ERROR_FAIL);
    if (const SRes r = stream->Skip(offset - stream->Position()); r != SZ_OK) return DecodeFailure(names[i], r);
    for (UInt64 left = archive.Size(i); left > 0;) {
      const Byte* data = nullptr;
      size_t got = 0;
      const size_t want = left < kWritePiece ? static_cast<size_t>(left) : kWritePiece;
      if (const SRes r = stream->Read(want, &data, &got); r != SZ_OK) return DecodeFailure(names[i], r);
      if (got == 0) return DecodeFailure(names[i], SZ_ERROR_DATA);
      target.append(reinterpret_cast<const char*>(data), got);
      left -= got;
    }
    if (UInt32 crc = 0; archive.Crc(i, &crc) && CrcCalc(target.data(), target.size()) != crc) {
      return DecodeFailure(names[i], SZ_ERROR_CRC);
    }
  }
  return {true, 0, ""};
}

// A link whose target stays inside: a symbolic link like the one the archive
// was made from (the installer runs with administrator rights, which may
// make them).
ExtractResult MakeLink(const fs::path& path, const fs::path& target) {
  fs::path native_target = target;
  native_target.make_preferred();
  const DWORD at = GetFileAttributesW(Native(path.parent_path() / target).c_str());
  const DWORD kind =
      at != INVALID_FILE_ATTRIBUTES && (at & FILE_ATTRIBUTE_DIRECTORY) != 0 ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(Native(path).c_str(), native_target.c_str(),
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

ExtractResult ExtractOpened(SevenZipArchive& archive, const fs::path& target) {
  std::error_code ec;
  const fs::path root = fs::absolute(target, ec);
  if (ec) return Failure(ec.value(), "target folder: " + ec.message());
  if (ExtractResult r = MakeFolders(root.root_path(), root.relative_path()); !r.ok) return r;

  // Every entry is judged before anything is written: names, then link
  // targets, against all the links the archive holds.
  const size_t count = archive.Count();
  std::vector<std::wstring> names(count);
  std::set<std::wstring> links;  // folder-relative keys
  for (size_t i = 0; i < count; ++i) {
    names[i] = archive.Name(i);
    if (archive.IsUnixLink(i)) links.insert(Key(names[i]));
  }
  std::map<size_t, std::string> link_data;
  if (ExtractResult r = ReadLinkTargets(archive, names, &link_data); !r.ok) return r;
  std::map<size_t, fs::path> link_targets;
  for (size_t i = 0; i < count; ++i) {
    const fs::path relative(names[i]);
    if (!StaysInside(relative)) return Refuse(names[i], "path leaves the target folder");
    if (RunsThroughLink(root, relative, links, /*include_last=*/false)) {
      return Refuse(names[i], "path runs through a link");
    }
    const auto data = link_data.find(i);
    if (data == link_data.end()) continue;
    const fs::path target(platform::Utf8ToWide(data->second));
    const fs::path resolved = relative.parent_path() / target;
    if (target.has_root_path() || !StaysInside(resolved) ||
        RunsThroughLink(root, resolved, links, /*include_last=*/false)) {
      return Refuse(names[i], "link points outside the target folder");
    }
    link_targets[i] = target;
  }

  // Entries come in the order of their bytes in the blocks, so each block is
  // decoded once, front to back, while its files are written. When a block
  // turns out damaged, the files it already gave are removed as well: no
  // file of a block that failed to decode is left looking complete.
  Stream stream;
  UInt32 open = SevenZipArchive::kNoFolder;
  size_t open_entry = 0;              // the latest entry read from the open block
  std::vector<fs::path> from_block;   // what the open block wrote
  const auto drop_block = [&] {
    for (const fs::path& made : from_block) {
      if (!DeleteFileW(Native(made).c_str())) RemoveDirectoryW(Native(made).c_str());
    }
    from_block.clear();
  };
  const auto finish_block = [&]() -> ExtractResult {
    if (stream == nullptr) return {true, 0, ""};
    const SRes r = stream->Finish();
    stream.reset();
    if (r != SZ_OK) {
      drop_block();
      return DecodeFailure(names[open_entry], r);
    }
    from_block.clear();
    return {true, 0, ""};
  };

  for (size_t i = 0; i < count; ++i) {
    const fs::path relative(names[i]);
    const fs::path path = root / relative;
    if (archive.IsDir(i)) {
      if (ExtractResult r = MakeFolders(root, relative); !r.ok) return r;
      continue;
    }
    if (ExtractResult r = MakeFolders(root, relative.parent_path()); !r.ok) return r;
    const UInt32 folder = archive.Folder(i);
    if (folder != SevenZipArchive::kNoFolder && folder != open) {
      if (ExtractResult r = finish_block(); !r.ok) return r;
      stream = archive.OpenFolder(folder);
      open = folder;
      if (const SRes r = stream->Start(); r != SZ_OK) return DecodeFailure(names[i], r);
    }
    if (folder != SevenZipArchive::kNoFolder) open_entry = i;

    if (const auto link = link_targets.find(i); link != link_targets.end()) {
      // Its bytes were read and checked already; the block moves past them.
      if (folder != SevenZipArchive::kNoFolder) {
        const UInt64 end = archive.OffsetInFolder(i) + archive.Size(i);
        if (end < stream->Position()) return DecodeFailure(names[i], SZ_ERROR_FAIL);
        if (const SRes r = stream->Skip(end - stream->Position()); r != SZ_OK) {
          drop_block();
          return DecodeFailure(names[i], r);
        }
      }
      if (ExtractResult r = MakeLink(path, link->second); !r.ok) return r;
      if (folder != SevenZipArchive::kNoFolder) from_block.push_back(path);
      continue;
    }
    bool decode_failed = false;
    if (ExtractResult r = WriteEntry(archive, stream.get(), i, names[i], path, &decode_failed); !r.ok) {
      if (decode_failed) drop_block();
      return r;
    }
    if (folder != SevenZipArchive::kNoFolder) from_block.push_back(path);
  }
  return finish_block();
}

}  // namespace

ExtractResult ExtractArchive(const platform::HeldFile& archive_file, const fs::path& target) {
  SevenZipArchive archive;
  if (const int r = archive.Open(archive_file); r != 0) {
    return Failure(r, "open archive: error " + std::to_string(r));
  }
  ExtractResult r = ExtractOpened(archive, target);
  if (r.code == ERROR_DISK_FULL || r.code == ERROR_HANDLE_DISK_FULL) {
    // The database lists every file's size up front.
    for (size_t i = 0; i < archive.Count(); ++i) {
      if (!archive.IsDir(i)) r.unpacked_bytes += archive.Size(i);
    }
  }
  return r;
}

}  // namespace velmora::engine
