#include "report/device_guid.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/shared_block.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace velmora::report {
namespace {

constexpr size_t kBlockSize = 4 + 16;  // state word, GUID
constexpr int32_t kStateMaking = 255;
constexpr int32_t kStateReady = 1;
// A copy that dies while making the GUID would leave the others spinning for
// ever; past this they make it themselves.
constexpr auto kMaxWaitForOtherCopy = std::chrono::seconds(10);

bool ParseHexGuid(const std::string& text, Guid& out) {
  if (text.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return false;
    }
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

std::string GuidHex(const Guid& guid) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : guid) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string Md5Hex(const std::string& text) { return GuidHex(Md5Raw(text)); }

namespace {

// A hash field reads when it is empty or 32 hexadecimal digits (as far as the
// profile reader takes it). One that does not is damaged: it is no evidence
// either way, so it neither matches nor contradicts the current facts.
bool HashReads(const std::string& field) {
  Guid ignored;
  return field.empty() || ParseHexGuid(field, ignored);
}

// config5 marks a record written in this format. Only a record without it,
// or with 0, is of the older one: a value that is there but does not read as
// a number (damaged, too long, overflowing) still marks the newer format.
bool OlderFormat(const platform::IniFile& record) {
  if (record.GetString("Profile", "config5", "", 1).empty()) return true;
  return record.GetInt("Profile", "config5", 1) == 0;
}

// Fields that do not read as they were written: one longer than the 32
// characters the reader takes, or a config5 that is there but no number.
bool FieldsDamaged(const platform::IniFile& record) {
  for (const char* key : {"config1", "config2", "config3", "config4"})
    if (record.GetString("Profile", key, "", 33).size() > 32) return true;
  if (record.GetString("Profile", "config5", "", 1).empty()) return false;
  return record.GetInt("Profile", "config5", 1) != record.GetInt("Profile", "config5", 2);
}

// Rewrites an accepted record whose damaged hash fields are replaced by the
// current facts' hashes; its GUID and every field that reads stay as they are.
void RepairRecord(const platform::IniFile& stored, const FactHashes& h,
                  const std::filesystem::path& file) {
  platform::IniFile record;
  record.set_encoding(stored.encoding());
  record.Set("Profile", "config1", stored.GetString("Profile", "config1", "", 32));
  const std::pair<const char*, const std::string*> hashes[] = {
      {"config2", &h.mac}, {"config3", &h.disk}, {"config4", &h.cpu}};
  for (const auto& [key, current] : hashes) {
    const std::string field = stored.GetString("Profile", key, "", 32);
    record.Set("Profile", key, HashReads(field) ? field : *current);
  }
  record.Set("Profile", "config5", "1");
  record.Save(file);
}

}  // namespace

RecordCheck CheckRecord(const platform::IniFile& record, const FactHashes& h) {
  RecordCheck result;
  const std::string c1 = record.GetString("Profile", "config1", "", 32);
  const std::string c2 = record.GetString("Profile", "config2", "", 32);
  const std::string c3 = record.GetString("Profile", "config3", "", 32);
  const std::string c4 = record.GetString("Profile", "config4", "", 32);
  using platform::EqualsIgnoreCase;
  const bool c2_reads = HashReads(c2), c3_reads = HashReads(c3), c4_reads = HashReads(c4);
  result.damaged = !c2_reads || !c3_reads || !c4_reads || FieldsDamaged(record);
  const bool cpu_matches = !c4_reads || EqualsIgnoreCase(c4, h.cpu);
  const bool id_matches = (c2_reads && EqualsIgnoreCase(c2, h.mac)) ||
                          (c3_reads && EqualsIgnoreCase(c3, h.disk)) || (!c2_reads && !c3_reads);
  const bool match = cpu_matches && id_matches;
  if (c1.size() != 32) return result;
  Guid recorded{};
  if (match) {
    if (!ParseHexGuid(c1, recorded)) return result;
    result.recorded = recorded;
  }
  const int present = !c2.empty() + !c3.empty() + !c4.empty();
  const int available = 1 + !h.disk.empty() + !h.cpu.empty();
  if (OlderFormat(record) && !h.cpu.empty() && !(!c2.empty() && !c3.empty()) && available != 3 &&
      available >= present) {
    // A record of the older format: made again, this time with the brand text.
    result.include_brand = true;
    return result;
  }
  result.accepted = match && available <= present;
  return result;
}

Guid GenerateDeviceGuid(HardwareFacts& facts, const std::filesystem::path& record_file) {
  const std::string mac = ChooseMacText(facts.Adapters());
  const auto disk = facts.Disk();
  const std::string disk_text = disk ? DiskIdentityText(*disk) : std::string();
  const std::string brand = facts.Brand();

  FactHashes hashes;
  hashes.mac = Md5Hex(mac);
  hashes.disk = disk_text.empty() ? "" : Md5Hex(disk_text);
  hashes.cpu = brand.empty() ? "" : Md5Hex(brand);

  std::error_code ec;
  bool include_brand = false;
  platform::IniFile record;
  // A record that cannot be read (missing, a folder in its place, a read
  // error) counts as no record: the GUID comes from the facts alone.
  if (const auto stored = record_file.empty() ? std::nullopt : platform::IniFile::Load(record_file)) {
    // Written back in the encoding it was found in (UTF-16 from an editor).
    record.set_encoding(stored->encoding());
    const RecordCheck check = CheckRecord(*stored, hashes);
    if (check.accepted && check.recorded) {
      if (check.damaged) RepairRecord(*stored, hashes, record_file);
      return *check.recorded;
    }
    include_brand = check.include_brand;
  }

  std::string source = mac + disk_text;
  if (include_brand) source += brand;
  const Guid guid = Md5Raw(source);

  if (!record_file.empty()) {
    platform::CreateFolders(record_file.parent_path(), ec);
    record.Set("Profile", "config1", GuidHex(guid));
    record.Set("Profile", "config2", hashes.mac);
    record.Set("Profile", "config3", hashes.disk);
    record.Set("Profile", "config4", hashes.cpu);
    record.Set("Profile", "config5", "1");
    record.Save(record_file);  // a record that cannot be written is simply not kept
  }
  return guid;
}

DeviceGuidSource::DeviceGuidSource(std::unique_ptr<HardwareFacts> facts,
                                   std::filesystem::path record_file, std::string block_name)
    : facts_(std::move(facts)),
      record_file_(std::move(record_file)),
      block_name_(std::move(block_name)) {}

DeviceGuidSource::~DeviceGuidSource() = default;

std::string DeviceGuidSource::Get() {
  std::call_once(once_, [this] {
    block_ = platform::SharedBlock::Open(block_name_, kBlockSize);
    if (!block_ || block_->size() < kBlockSize) {
      text_ = GuidHex(GenerateDeviceGuid(*facts_, record_file_));
      return;
    }
    auto* bytes = static_cast<uint8_t*>(block_->data());
    std::atomic_ref<int32_t> state(*reinterpret_cast<int32_t*>(bytes));
    int32_t expected = 0;
    if (state.compare_exchange_strong(expected, kStateMaking)) {
      const Guid g = GenerateDeviceGuid(*facts_, record_file_);
      std::memcpy(bytes + 4, g.data(), g.size());
      state.exchange(kStateReady);
    } else {
      const auto deadline = std::chrono::steady_clock::now() + kMaxWaitForOtherCopy;
      while (state.load() == kStateMaking) {
        if (std::chrono::steady_clock::now() > deadline) {
          text_ = GuidHex(GenerateDeviceGuid(*facts_, record_file_));
          return;
        }
        std::this_thread::yield();
      }
    }
    Guid g{};
    std::memcpy(g.data(), bytes + 4, g.size());
    text_ = GuidHex(g);
  });
  return text_;
}

std::filesystem::path DefaultGuidRecordPath() {
  auto host = platform::ToHostPath(platform::RoamingAppDataFolder() +
                                   L"\\Halvorn\\kelvo\\GlobalMgr.db");
  return host ? *host : std::filesystem::path();
}

std::string GetDeviceGuid() {
  static DeviceGuidSource source(MakeHostHardwareFacts(), DefaultGuidRecordPath(), "VXGuid");
  return source.Get();
}

}  // namespace velmora::report
