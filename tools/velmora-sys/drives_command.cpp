// velmora-sys drives: the drive survey of the current prefix as a table,
// followed by the install and data drives the installer would choose.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "commands.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "sysinfo/drive_survey.h"

namespace {

using velmora::sysinfo::DriveType;

const char* TypeName(DriveType type) {
  switch (type) {
    case DriveType::kFixed: return "fixed";
    case DriveType::kRemovable: return "removable";
    case DriveType::kRemote: return "remote";
    case DriveType::kCdRom: return "cdrom";
    case DriveType::kRamDisk: return "ramdisk";
    // Leaves the switch for the shared return, which also serves a value outside the enumerators.
    // Having no default lets a compiler warn when a new drive type is not handled.
    case DriveType::kUnknown: break;
  }
  return "unknown";
}

// A zero letter stands for "no drive" and prints as "-"; L'C' prints as "C:".
std::string Letter(wchar_t letter) {
  return letter ? velmora::platform::WideToUtf8(std::wstring(1, letter)) + ":" : "-";
}

}  // namespace

int DrivesCommand(int argc, char** argv) {
  // Arguments after the command name: none are taken.
  for (int i = 1; i < argc; ++i) {
    std::fprintf(stderr, "velmora-sys drives: unexpected argument \"%s\"\n", argv[i]);
    return 1;
  }

  std::unique_ptr<velmora::sysinfo::DriveFacts> facts = velmora::sysinfo::MakeHostDriveFacts();
  // The choice is made before the table is printed because each row looks its letter up in the
  // list of solid-state drives found here.
  const velmora::sysinfo::DriveChoice choice = velmora::sysinfo::ChooseDrives(*facts);
  const std::wstring& ssd = choice.solid_state.ssd_drives;

  std::printf("%-6s %-40s %-10s %-5s %-12s %-4s %s\n", "Drive", "Target", "Type", "Disk",
              "Solid-state", "USB", "Free GiB");
  for (wchar_t letter : facts->Letters()) {
    const auto target = velmora::platform::DriveTarget(letter);
    const auto disk = facts->DiskNumberOf(letter);
    const auto usb = facts->IsUsb(letter);
    // Facts that could not be had get a mark of their own: "(missing)" for the target, "-" for the
    // disk number and "?" for USB, which is kept apart from a known "no". The shift by 30 turns
    // bytes into whole GiB, rounding down, so 1.9 GiB prints as 1.
    std::printf("%-6s %-40s %-10s %-5s %-12s %-4s %llu\n", Letter(letter).c_str(),
                target ? PathToUtf8(*target).c_str() : "(missing)", TypeName(facts->TypeOf(letter)),
                disk ? std::to_string(*disk).c_str() : "-",
                ssd.find(letter) != std::wstring::npos ? "yes" : "no",
                usb ? (*usb ? "yes" : "no") : "?",
                static_cast<unsigned long long>(facts->FreeBytes(letter) >> 30));
  }

  // Any of the three letters below may be zero when nothing suits, and Letter then prints "-".
  std::printf("\nBest solid-state drive: %s (%llu GiB free)\n",
              Letter(choice.solid_state.letter).c_str(),
              static_cast<unsigned long long>(choice.solid_state.free_gib));
  std::printf("Install drive: %s\n", Letter(choice.install_drive).c_str());
  std::printf("Data drive: %s\n", Letter(choice.data_drive).c_str());
  return 0;
}
