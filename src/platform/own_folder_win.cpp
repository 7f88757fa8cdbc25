#include "platform/own_folder.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/folder_acl_win.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

struct Handle {
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h(o.h) { o.h = INVALID_HANDLE_VALUE; }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
  HANDLE h;
};

std::wstring Native(const fs::path& path) { return FileApiPath(path).native(); }

// The entry itself: FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction
// as what it is, never what it leads to. Without FILE_SHARE_DELETE nobody
// renames or deletes it while it is open.
HANDLE OpenEntry(const fs::path& path, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileW(Native(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

constexpr DWORD kTakeAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE | FILE_READ_ATTRIBUTES;

bool IsLink(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool IsFolder(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Deletes the very object the handle holds (a link as itself) when it closes.
bool DeleteOnClose(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

OwnFolderResult Failed(DWORD error, const std::string& what) {
  return {false, static_cast<int>(error), fmt::format("{}: {} ({})", what, std::system_category().message(static_cast<int>(error)), error)};
}

std::string Text(const fs::path& path) { return WideToUtf8(path.native()); }

struct Security {
  explicit Security(FolderRights rights) : acl(ProtectedFolderAcl(rights == FolderRights::kShared)) {
    DWORD size = sizeof admins;
    ok = !acl.empty() && CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
         InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE) &&
         SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
         SetSecurityDescriptorOwner(&sd, admins, FALSE);
  }
  // Owner Administrators and the protected list on the object the handle
  // holds. A token that cannot name the administrators owner (a run without
  // administrator rights) still sets the list.
  DWORD Apply(HANDLE handle) {
    const SECURITY_INFORMATION dacl = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    auto* list = reinterpret_cast<PACL>(acl.data());
    if (SetSecurityInfo(handle, SE_FILE_OBJECT, dacl | OWNER_SECURITY_INFORMATION, admins, nullptr, list,
                        nullptr) == ERROR_SUCCESS) {
      return ERROR_SUCCESS;
    }
    return SetSecurityInfo(handle, SE_FILE_OBJECT, dacl, nullptr, nullptr, list, nullptr);
  }
  std::vector<BYTE> acl;
  BYTE admins[SECURITY_MAX_SID_SIZE]{};
  SECURITY_DESCRIPTOR sd{};
  bool ok = false;
};

// Administrators (or SYSTEM) own it and its list inherits nothing: only an
// elevated process made it so.
bool IsOwn(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool own = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) &&
                   GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
  LocalFree(sd);
  return own;
}

DWORD TakeOverBelow(const fs::path& folder, Security& security) {
  std::error_code ec;
  const std::vector<fs::path> entries = FolderEntries(folder, ec);
  if (ec) return static_cast<DWORD>(ec.value());
  for (const fs::path& entry : entries) {
    // Entries below may be open elsewhere (a setup still running from its
    // folder): shared in every way, since the folder that holds them is
    // already ours and held in place.
    Handle handle(OpenEntry(entry, kTakeAccess & ~DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle.ok()) {
      // In use and not shared (seen under Wine for entries of a folder a
      // finished setup ran in): left as it is. The folder holding it is
      // ours already; the component folders are removed and made anew
      // before anything is unpacked into them.
      if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_SHARING_VIOLATION) continue;
      return GetLastError();
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle.h, &info)) return GetLastError();
    // A link or junction goes as itself; so does a file with a second name
    // elsewhere: changing its owner or list would change that file too.
    // By name: DeleteFileW and RemoveDirectoryW remove a link, never its
    // target, and the folder is already ours, so the name is what was seen.
    if (IsLink(info) || (!IsFolder(info) && info.nNumberOfLinks > 1)) {
      CloseHandle(handle.h);
      handle.h = INVALID_HANDLE_VALUE;
      const std::wstring name = Native(entry);
      if (!(IsFolder(info) ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str()))) return GetLastError();
      continue;
    }
    if (const DWORD error = security.Apply(handle.h); error != ERROR_SUCCESS) return error;
    if (IsFolder(info)) {
      if (const DWORD error = TakeOverBelow(entry, security); error != ERROR_SUCCESS) return error;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

OwnFolderResult MakeOwnFolder(const fs::path& root, const fs::path& below, FolderRights rights,
                              ExistingFolder existing) {
  std::vector<fs::path> parts;
  for (const fs::path& part : below.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return Failed(ERROR_BAD_PATHNAME, Text(below) + " leaves " + Text(root));
    parts.push_back(part);
  }
  if (parts.empty()) return Failed(ERROR_BAD_PATHNAME, "no folder named below " + Text(root));
  Security security(rights);
  if (!security.ok) return Failed(GetLastError(), "cannot build the protected access list");

  // Every step stays open (and so in place) until the folder is ready.
  std::vector<Handle> steps;
  fs::path walked = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    walked /= parts[i];
    Handle step(OpenEntry(walked, FILE_READ_ATTRIBUTES | SYNCHRONIZE));
    if (!step.ok() && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
      if (!CreateDirectoryW(Native(walked).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return Failed(GetLastError(), "cannot create " + Text(walked));
      }
      step.h = OpenEntry(walked, FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    }
    if (!step.ok()) return Failed(GetLastError(), "cannot open " + Text(walked));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(step.h, &info)) return Failed(GetLastError(), "cannot examine " + Text(walked));
    if (IsLink(info)) return Failed(ERROR_STOPPED_ON_SYMLINK, Text(walked) + " is a link or junction");
    if (!IsFolder(info)) return Failed(ERROR_DIRECTORY, Text(walked) + " is no folder");
    steps.push_back(std::move(step));
  }

  walked /= parts.back();
  {
    Handle found(OpenEntry(walked, kTakeAccess | FILE_LIST_DIRECTORY));
    const DWORD open_error = found.ok() ? ERROR_SUCCESS : GetLastError();
    if (!found.ok() && open_error != ERROR_FILE_NOT_FOUND && open_error != ERROR_PATH_NOT_FOUND) {
      return Failed(open_error, "cannot open what stands at " + Text(walked));
    }
    if (found.ok()) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(found.h, &info)) return Failed(GetLastError(), "cannot examine " + Text(walked));
      if (IsLink(info) || !IsFolder(info)) {
        // A link or junction goes as a link, a file as itself.
        if (!DeleteOnClose(found.h)) return Failed(GetLastError(), "cannot remove what stands at " + Text(walked));
      } else if (existing == ExistingFolder::kTakeOver || !IsOwn(found.h)) {
        // Windows takes a folder that is not yet its own over where it
        // stands rather than removing it: Wine keeps no owner or list on
        // its folders, so removing would throw away every partial download
        // there on each run. Links below go as links, files with a second
        // name are removed, the rest gets the administrators' list.
        if (const DWORD error = security.Apply(found.h); error != ERROR_SUCCESS) {
          return Failed(error, "cannot protect " + Text(walked));
        }
        // Below the folder, best effort: under Wine an entry of a folder a
        // setup ran in answers "sharing violation" to the change (not
        // understood yet). The folder itself is ours and protected, and
        // the component folders are removed and made anew, inheriting its
        // list, before anything is unpacked or run there.
        TakeOverBelow(walked, security);
        return {true, 0, {}};
      } else {
        if (const DWORD error = security.Apply(found.h); error != ERROR_SUCCESS) {
          return Failed(error, "cannot protect " + Text(walked));
        }
        return {true, 0, {}};
      }
    }
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &security.sd, FALSE};
  if (!CreateDirectoryW(Native(walked).c_str(), &attributes)) {
    if (GetLastError() != ERROR_INVALID_OWNER) return Failed(GetLastError(), "cannot create " + Text(walked));
    SetSecurityDescriptorOwner(&security.sd, nullptr, FALSE);
    if (!CreateDirectoryW(Native(walked).c_str(), &attributes)) {
      return Failed(GetLastError(), "cannot create " + Text(walked));
    }
  }
  Handle made(OpenEntry(walked, FILE_READ_ATTRIBUTES | SYNCHRONIZE));
  BY_HANDLE_FILE_INFORMATION info;
  if (!made.ok() || !GetFileInformationByHandle(made.h, &info)) return Failed(GetLastError(), "cannot open " + Text(walked));
  if (IsLink(info) || !IsFolder(info)) return Failed(ERROR_STOPPED_ON_SYMLINK, Text(walked) + " was replaced");
  return {true, 0, {}};
}

}  // namespace velmora::platform
