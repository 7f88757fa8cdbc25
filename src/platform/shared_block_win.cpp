#include "platform/shared_block.h"

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <utility>

#include "platform/own_folder.h"
#include "platform/text.h"

namespace velmora::platform {

namespace {

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) { return sid && IsWellKnownSid(sid, type); }

// Whether `sid` is this process's own user.
bool IsOwnUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                    EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid);
  CloseHandle(token);
  return same;
}

// Any user may create objects in Global\, and one who makes the mutex's name
// first holds every installer off for good. The mutex an elevated run makes
// is owned by the administrators with access for them and SYSTEM only, and a
// mutex of that name is used only when administrators (or SYSTEM) own it. A
// run without administrator rights cannot tell a squatter from its own
// earlier copy except by the owner: its own account.
HANDLE CreateGuardedMutex(const std::wstring& name, DWORD& error) {
  BYTE admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
  DWORD admins_size = sizeof admins, system_size = sizeof system;
  BYTE acl_buffer[256];
  auto* acl = reinterpret_cast<PACL>(acl_buffer);
  SECURITY_DESCRIPTOR sd;
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  const bool elevated = IsElevated();
  const bool built = elevated && CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) &&
                     CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) &&
                     InitializeAcl(acl, sizeof acl_buffer, ACL_REVISION) &&
                     AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, admins) &&
                     AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, system) &&
                     InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                     SetSecurityDescriptorOwner(&sd, admins, FALSE) && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  HANDLE handle = CreateMutexW(built ? &sa : nullptr, FALSE, name.c_str());
  if (!handle && built && GetLastError() == ERROR_INVALID_OWNER) {
    SetSecurityDescriptorOwner(&sd, nullptr, FALSE);  // a token that cannot name the administrators owner
    handle = CreateMutexW(&sa, FALSE, name.c_str());
  }
  if (!handle) {
    // ERROR_ACCESS_DENIED: somebody made the name with a list that keeps us
    // out; ERROR_INVALID_HANDLE: the name is another kind of object.
    error = GetLastError();
    return nullptr;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) return handle;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR found = nullptr;
  bool trusted = false;
  if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &found) == ERROR_SUCCESS) {
    trusted = IsSid(owner, WinBuiltinAdministratorsSid) || IsSid(owner, WinLocalSystemSid) ||
              (!elevated && IsOwnUser(owner));
    LocalFree(found);
  }
  if (trusted) return handle;
  CloseHandle(handle);
  error = ERROR_INVALID_OWNER;
  return nullptr;
}

}  // namespace

struct NamedMutex::State {
  HANDLE handle = nullptr;  // made on first use
  std::wstring name;
  bool held = false;
  DWORD error = 0;

  // Waits up to `ms` for the mutex. An abandoned mutex (its holder died
  // holding it) is ours now, as a lock file's lock would be.
  bool Take(DWORD ms) {
    if (held) return true;
    error = 0;
    if (!handle) handle = CreateGuardedMutex(name, error);
    if (!handle) return false;
    const DWORD r = WaitForSingleObject(handle, ms);
    held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    if (r == WAIT_FAILED) error = GetLastError();
    return held;
  }
};

struct SharedBlock::State {
  HANDLE mapping = nullptr;
};

NamedMutex::NamedMutex(const std::string& name) : state_(std::make_unique<State>()) {
  state_->name = Utf8ToWide(name);
}

NamedMutex::~NamedMutex() {
  unlock();
  if (state_->handle) CloseHandle(state_->handle);
}

bool NamedMutex::lock() { return state_->Take(INFINITE); }

bool NamedMutex::try_lock() { return state_->Take(0); }

int NamedMutex::error() const { return static_cast<int>(state_->error); }

std::string NamedMutex::ErrorText() const {
  const DWORD error = state_->error;
  if (error == 0) return "";
  const char* why = error == ERROR_INVALID_OWNER ? "a mutex of that name was made by another user"
                    : error == ERROR_ACCESS_DENIED ? "an object of that name keeps this program out"
                    : error == ERROR_INVALID_HANDLE ? "the name belongs to another kind of object"
                                                    : "the system refused";
  return "lock " + WideToUtf8(state_->name) + " cannot be used: " + why + " (" + std::to_string(error) + ")";
}

void NamedMutex::unlock() {
  if (state_->held && ReleaseMutex(state_->handle)) state_->held = false;
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name, size_t size) {
  if (size == 0) return nullptr;
  // Memory backed by the paging file: the system gives the first opener zero
  // bytes and drops the block when the last handle to it closes.
  const ULONGLONG bytes = size;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                      Utf8ToWide(name).c_str());
  if (!mapping) return nullptr;
  void* data = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!data) {
    CloseHandle(mapping);
    return nullptr;
  }
  return std::unique_ptr<SharedBlock>(new SharedBlock(std::make_unique<State>(State{mapping}), data, size));
}

SharedBlock::SharedBlock(std::unique_ptr<State> state, void* data, size_t size)
    : state_(std::move(state)), data_(data), size_(size) {}

SharedBlock::~SharedBlock() {
  UnmapViewOfFile(data_);
  CloseHandle(state_->mapping);
}

}  // namespace velmora::platform
