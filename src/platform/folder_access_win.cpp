/*
 * Builds an access list in a byte buffer and puts it on a folder, replacing the one there.
 * Building is separate from applying, and an empty buffer is the only sign of failure between the
 * two steps.
 */
#include "platform/folder_access.h"

#include <windows.h>
#include <aclapi.h>

#include <array>
#include <vector>

#include "platform/folder_acl_win.h"
#include "platform/long_path.h"

namespace velmora::platform {
namespace {

// A well-known SID in a buffer of its own.
struct Sid {
  explicit Sid(WELL_KNOWN_SID_TYPE type) {
    // In and out: the call reads the room available here and writes back the length used.
    DWORD size = static_cast<DWORD>(bytes.size());
    ok = CreateWellKnownSid(type, nullptr, bytes.data(), &size) != FALSE;
  }
  PSID get() { return bytes.data(); }
  std::array<BYTE, SECURITY_MAX_SID_SIZE> bytes{};
  bool ok = false;
};

constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

}  // namespace

std::vector<BYTE> ProtectedFolderAcl(bool users_read) {
  Sid admins(WinBuiltinAdministratorsSid), system(WinLocalSystemSid), users(WinBuiltinUsersSid);
  if (!admins.ok || !system.ok || !users.ok) return {};
  // An ACCESS_ALLOWED_ACE already counts the first DWORD of its SID, so that is taken off before
  // the full SID lengths are added: 8 + 3 * (12 - 4) + 16 + 12 + 16 = 76 bytes. Without the users'
  // entry the tail stays unused.
  const DWORD size = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                     GetLengthSid(admins.get()) + GetLengthSid(system.get()) + GetLengthSid(users.get());
  std::vector<BYTE> buffer(size);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  if (!InitializeAcl(acl, size, ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, admins.get()) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, system.get()) ||
      (users_read && !AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                            users.get()))) {
    return {};
  }
  return buffer;
}

bool ProtectFolder(const std::filesystem::path& folder) {
  std::vector<BYTE> buffer = ProtectedFolderAcl();
  Sid admins(WinBuiltinAdministratorsSid);
  if (buffer.empty() || !admins.ok) return false;
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  // A copy of its own, because SetNamedSecurityInfoW takes a non-const string.
  std::wstring path = FileApiPath(folder).wstring();
  // The PROTECTED flag cuts off entries inherited from the parent; without it they would be merged
  // in beside these.
  const SECURITY_INFORMATION dacl = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  // The owner may always change the list again, so the administrators
  // become the owner; a process without the right to make them owner still
  // sets the list.
  if (SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, dacl | OWNER_SECURITY_INFORMATION, admins.get(),
                            nullptr, acl, nullptr) == ERROR_SUCCESS) {
    return true;
  }
  return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, dacl, nullptr, nullptr, acl, nullptr) ==
         ERROR_SUCCESS;
}

}  // namespace velmora::platform
