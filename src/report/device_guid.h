#pragma once
// The machine GUID: derived from hardware facts through MD5 and remembered in
// the record file "GlobalMgr.db", so that a later change of the network
// adapter alone, or of the disk alone, keeps it. All running copies share one
// value through a shared block, so it is made at most once while any copy runs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "report/hardware_facts.h"

namespace velmora::platform {
class IniFile;
class SharedBlock;
}  // namespace velmora::platform

namespace velmora::report {

using Guid = std::array<uint8_t, 16>;

// 32 lowercase hexadecimal digits of an MD5 digest (of `text`), or the raw digest.
std::string Md5Hex(const std::string& text);
Guid Md5Raw(const std::string& text);
std::string GuidHex(const Guid& guid);

struct RecordCheck {
  bool accepted = false;
  bool include_brand = false;    // the new GUID takes the brand text too
  std::optional<Guid> recorded;  // config1, when the record matched
  // A field does not read as written (rewritten when the record is accepted).
  bool damaged = false;
};

struct FactHashes {
  std::string mac;   // always present
  std::string disk;  // "" when no disk answered
  std::string cpu;   // "" when the processor gave no brand text
};

// Weighs a stored record against the current facts' hashes.
RecordCheck CheckRecord(const platform::IniFile& record, const FactHashes& hashes);

// One generation: facts, record check, record rewrite. The record's folder is
// created when missing.
Guid GenerateDeviceGuid(HardwareFacts& facts, const std::filesystem::path& record_file);

class DeviceGuidSource {
 public:
  // `block_name` names the block shared by all running copies.
  DeviceGuidSource(std::unique_ptr<HardwareFacts> facts, std::filesystem::path record_file,
                   std::string block_name);
  ~DeviceGuidSource();
  // The 32-digit text, made once per object.
  std::string Get();

 private:
  std::unique_ptr<HardwareFacts> facts_;
  std::filesystem::path record_file_;
  std::string block_name_;
  std::unique_ptr<platform::SharedBlock> block_;  // kept open while this copy runs
  std::once_flag once_;
  std::string text_;
};

// roaming app data \Halvorn\kelvo\GlobalMgr.db as a host path ("" when unmappable).
std::filesystem::path DefaultGuidRecordPath();

// The process's machine GUID (host facts, default record file, block "VXGuid").
std::string GetDeviceGuid();

}  // namespace velmora::report
