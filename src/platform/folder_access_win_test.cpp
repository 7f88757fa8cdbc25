// The access list of a protected folder, read back. Wine stores security
// descriptors as Windows does but never enforces them, so what is checked
// here is the list itself, not whether a standard user is refused.
#include "platform/folder_access.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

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
  // Every allowing entry: its SID, mask and flags.
  std::vector<ACCESS_ALLOWED_ACE*> Entries() const {
    std::vector<ACCESS_ALLOWED_ACE*> entries;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (GetAce(dacl, i, &ace)) entries.push_back(static_cast<ACCESS_ALLOWED_ACE*>(ace));
    }
    return entries;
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

void ExpectProtectedList(const std::filesystem::path& folder) {
  Descriptor d(folder);
  ASSERT_TRUE(d.ok) << folder;
  EXPECT_TRUE(d.Protected()) << folder;
  EXPECT_TRUE(IsWellKnown(d.owner, WinBuiltinAdministratorsSid)) << folder;
  const std::vector<ACCESS_ALLOWED_ACE*> entries = d.Entries();
  ASSERT_EQ(entries.size(), std::size(kExpected)) << folder;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i]->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
    EXPECT_EQ(entries[i]->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
        << i;
    EXPECT_EQ(entries[i]->Mask, kExpected[i].mask) << i;
    EXPECT_TRUE(IsWellKnown(&entries[i]->SidStart, kExpected[i].who)) << i;
  }
  // Nobody else, and in particular not authenticated users or everyone, may write.
  for (ACCESS_ALLOWED_ACE* e : entries) {
    if (IsWellKnown(&e->SidStart, WinBuiltinUsersSid)) {
      EXPECT_EQ(e->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER), 0u);
    }
  }
}

TEST(FolderAccessWin, TopmostCreatedFolderGetsTheProtectedList) {
  velmora::testing::TempDir dir;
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
