/*
 * Chooses default drives from the answers of a DriveFacts. Fixed drives are grouped by physical
 * disk, the disks that pass as solid-state are searched for their roomiest letter, and a separate
 * pass over the letters finds the roomiest fixed drive of any kind. ChooseDrives runs both and
 * prefers the solid-state result for installing if it has enough room.
 */
#include "sysinfo/drive_survey.h"

namespace velmora::sysinfo {
namespace {

// Rounds down to whole GiB, so 20.9 GiB counts as 20.
uint64_t FreeGiB(DriveFacts& facts, wchar_t letter) { return facts.FreeBytes(letter) >> 30; }

// A disk is solid-state unless a probe that answered says otherwise.
bool IsSolidState(const DiskProbes& probes) {
  // A disk whose probes all stayed silent therefore passes, as do rotation rates 0 and 1; 7200
  // doesn't.
  if (probes.seek_penalty && *probes.seek_penalty) return false;
  if (probes.trim_enabled && !*probes.trim_enabled) return false;
  if (probes.rotation_rate && *probes.rotation_rate >= 2) return false;
  return true;
}

}  // namespace

DiskMap MapDisksToDrives(DriveFacts& facts) {
  DiskMap disks;
  for (wchar_t letter : facts.Letters()) {
    if (facts.TypeOf(letter) != DriveType::kFixed) continue;
    const std::optional<int> disk = facts.DiskNumberOf(letter);
    // A volume without a disk number can't become a solid-state candidate, but
    // FindRoomiestFixedDrive may still pick it.
    if (!disk) continue;
    disks[*disk].push_back(letter);
  }
  return disks;
}

SolidStateResult FindSolidStateDrives(DriveFacts& facts, const DiskMap& disks) {
  SolidStateResult result;
  for (const auto& [disk, letters] : disks) {
    const std::optional<DiskProbes> probes = facts.ProbeDisk(disk);
    if (!probes || !IsSolidState(*probes)) continue;
    // Full drives are listed here too; free space only affects the choice of the best letter.
    result.ssd_drives += letters;

    // Strictly more wins, so a letter with 0 GiB free never does.
    wchar_t disk_best = 0;
    uint64_t disk_best_gib = 0;
    for (wchar_t letter : letters) {
      const uint64_t gib = FreeGiB(facts, letter);
      if (gib > disk_best_gib) {
        disk_best = letter;
        disk_best_gib = gib;
      }
    }
    // On equal GiB the lower disk number stays, since the map iterates in that order: D with 80 on
    // disk 0 beats E with 80 on disk 1.
    if (disk_best_gib > result.free_gib) {
      result.letter = disk_best;
      result.free_gib = disk_best_gib;
    }
  }
  return result;
}

std::wstring FindRoomiestFixedDrive(DriveFacts& facts) {
  wchar_t best = 0;
  uint64_t best_free = 0;
  for (wchar_t letter : facts.Letters()) {
    if (letter < L'C' || letter > L'Z') continue;
    if (facts.TypeOf(letter) != DriveType::kFixed) continue;
    // A drive whose bus cannot be asked stays a candidate.
    if (facts.IsUsb(letter).value_or(false)) continue;
    const uint64_t free = facts.FreeBytes(letter);
    // Compares bytes, not GiB. As 0 >= 0 holds, a drive with no known free space can still be
    // chosen, and A is left for when no drive qualified.
    if (free >= best_free) {  // later letters win ties
      best = letter;
      best_free = free;
    }
  }
  return std::wstring(1, best ? best : L'A') + L":\\";
}

DriveChoice ChooseDrives(DriveFacts& facts) {
  DriveChoice choice;
  choice.solid_state = FindSolidStateDrives(facts, MapDisksToDrives(facts));
  choice.roomiest = FindRoomiestFixedDrive(facts).front();
  choice.data_drive = choice.roomiest;
  // Whole GiB are compared, so at least 21 are needed. Passing also guarantees a real letter,
  // because free_gib is 0 when none was found.
  if (choice.solid_state.free_gib > 20) {
    choice.install_drive = choice.solid_state.letter;
    choice.recommended_ssd_drive = choice.solid_state.letter;
  } else {
    choice.install_drive = choice.roomiest;
  }
  return choice;
}

}  // namespace velmora::sysinfo
