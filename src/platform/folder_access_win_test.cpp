// The access list of a protected folder: as built, and read back from the
// folder where the system keeps the lists it is given (Windows does; Wine
// keeps them only where it can store them beside the file, and never
// enforces them, so a standard user's refusal is not checked here).
#include "platform/folder_access.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/folder_acl_win.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

struct Ace {
  WELL_KNOWN_SID_TYPE who;
  DWORD mask;
};

struct Descriptor {
  explicit Descriptor(const std::filesystem::path& folder) {
    ok = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                               nullptr, &sd) == ERROR_SUCCESS;
  }
  ~Descriptor() {
    if (sd) LocalFree(sd);
  }
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
  }
  bool ok = false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
};

constexpr Ace kExpected[] = {
    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
    {WinLocalSystemSid, FILE_ALL_ACCESS},
    {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
};

// Every allowing entry of an ACL.
std::vector<ACCESS_ALLOWED_ACE*> Entries(PACL dacl) {
  std::vector<ACCESS_ALLOWED_ACE*> entries;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(dacl, i, &ace)) entries.push_back(static_cast<ACCESS_ALLOWED_ACE*>(ace));
  }
  return entries;
}

void ExpectProtectedEntries(PACL dacl) {
  const std::vector<ACCESS_ALLOWED_ACE*> entries = Entries(dacl);
  ASSERT_EQ(entries.size(), std::size(kExpected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i]->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
    EXPECT_EQ(entries[i]->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
        << i;
    EXPECT_EQ(entries[i]->Mask, kExpected[i].mask) << i;
    EXPECT_TRUE(IsWellKnown(&entries[i]->SidStart, kExpected[i].who)) << i;
  }
}

void ExpectProtectedList(const std::filesystem::path& folder) {
  Descriptor d(folder);
  ASSERT_TRUE(d.ok) << folder;
  EXPECT_TRUE(d.Protected()) << folder;
  EXPECT_TRUE(IsWellKnown(d.owner, WinBuiltinAdministratorsSid)) << folder;
  ExpectProtectedEntries(d.dacl);
}

// Whether this system keeps a list it is given: a folder that gets a
// protected list naming only SYSTEM must read back that way.
bool KeepsAccessLists(const std::filesystem::path& probe) {
  std::filesystem::create_directories(probe);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BYTE buffer[256];
  auto* acl = reinterpret_cast<PACL>(buffer);
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size) || !InitializeAcl(acl, sizeof buffer, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) {
    return false;
  }
  std::wstring path = probe.native();
  if (SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                            nullptr) != ERROR_SUCCESS) {
    return false;
  }
  Descriptor d(probe);
  return d.ok && d.Protected() && d.dacl != nullptr && d.dacl->AceCount == 1;
}

TEST(FolderAccessWin, ListNamesAdministratorsSystemAndUsersOnly) {
  std::vector<BYTE> acl = ProtectedFolderAcl();
  ASSERT_FALSE(acl.empty());
  ExpectProtectedEntries(reinterpret_cast<PACL>(acl.data()));
}

TEST(FolderAccessWin, TopmostCreatedFolderGetsTheProtectedList) {
  velmora::testing::TempDir dir;
  if (!KeepsAccessLists(dir / "probe")) {
    // Wine without a place to store security descriptors answers with a
    // list made from the Unix mode bits; the list as built is checked above.
    GTEST_SKIP() << "this system does not keep the access lists it is given";
  }
  const std::filesystem::path top = dir / "VelmoraData";
  const std::filesystem::path deep = top / "Component" / "Velmora";
  ASSERT_TRUE(CreateProtectedFolder(deep, /*protect_existing=*/false));
  ASSERT_TRUE(std::filesystem::is_directory(deep));
  ExpectProtectedList(top);

  // A folder that was there before keeps what it had, unless asked for.
  const std::filesystem::path existing = dir / "existing";
  std::filesystem::create_directories(existing);
  ASSERT_TRUE(CreateProtectedFolder(existing, /*protect_existing=*/false));
  EXPECT_FALSE(Descriptor(existing).Protected());
  ASSERT_TRUE(CreateProtectedFolder(existing, /*protect_existing=*/true));
  ExpectProtectedList(existing);
}

}  // namespace
}  // namespace velmora::platform
