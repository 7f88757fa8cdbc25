// The download stage: every component's archive in the working folder,
// verified by MD5; the segmented downloader first, a plain GET as fallback.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/disk_space.h"
#include "engine/http/download_proxy.h"
#include "engine/http/http_client.h"
#include "engine/install.h"
#include "engine/resume_files.h"
#include "platform/file_system.h"
#include "platform/work_folder.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "ravud/hash/file_md5.h"
#include "ravud/ravud.h"
#include "config/global_config.h"
#include "config/logger.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

constexpr auto kStopPollPeriod = std::chrono::milliseconds(100);

// "null" (a file that could not be read) never matches, whatever the manifest says.
bool Md5Matches(const std::string& local, const std::string& expected) {
  return local != "null" && platform::EqualsIgnoreCase(local, expected);
}

std::wstring ArchivePath(const CompStruct& comp) {
  return GlobalConfig::Get().work_dir + L"\\" + platform::Utf8ToWide(comp.name) + L".7z";
}

// The downloader takes UTF-8 paths on every platform (string() would give
// the ANSI code page's bytes on Windows).
std::string Utf8Path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void RemoveEntry(const fs::path& path) {
  std::error_code ec;
  platform::RemoveTree(path, ec);
}

// What a transfer into `archive` may leave: the archive, the downloader's
// temporary file and its index.
std::vector<fs::path> Leftovers(const fs::path& archive) {
  return {archive, fs::path(archive) += ".ravud", fs::path(archive) += ".efdindex"};
}

}  // namespace

std::shared_ptr<ravud::Ravud> Install::CurrentDownloader() {
  std::lock_guard lock(downloader_mutex_);
  return downloader_;
}

void Install::ReleaseDownloader() {
  std::shared_ptr<ravud::Ravud> downloader;
  {
    std::lock_guard lock(downloader_mutex_);
    downloader = std::move(downloader_);
  }
  // Destroyed here, outside the lock, as it waits for its task.
}

bool Install::Download() {
  GlobalConfig& config = GlobalConfig::Get();
  // The downloader goes as soon as the stage returns, whatever the outcome:
  // its connections must not live on into the later stages, or past the
  // process's clean-up of the HTTP library at exit.
  struct ReleaseOnReturn {
    Install& engine;
    ~ReleaseOnReturn() { engine.ReleaseDownloader(); }
  } release{*this};
  {
    auto downloader = std::make_shared<ravud::Ravud>();
    const unsigned threads = std::thread::hardware_concurrency();
    downloader->setThreadNum(threads == 0 ? 1 : static_cast<int32_t>(threads));
    downloader->setVerboseOutput(
        [](const std::string& text) { Logger::Instance().WriteDownloaderLine(text); });
    std::lock_guard lock(downloader_mutex_);
    // A quit that came before this stage leaves no downloader to start with.
    if (!stop_requested_) downloader_ = std::move(downloader);
  }

  if (!WorkFolderWritable()) return false;
  // What an earlier, interrupted run left for components this manifest no
  // longer has only takes room.
  if (const auto work = platform::ToHostPath(config.work_dir)) {
    if (const int removed = RemoveUnlistedResumeFiles(*work, components_); removed > 0) {
      Log("removed {} files of earlier downloads that this release does not use", removed);
    }
  }
  if (!EnoughSpace()) return false;

  // A downloaded archive's MD5 is computed on a helper thread while the next
  // archive downloads, so the check costs no time of its own on all but the
  // last component. Its verdict is taken as soon as the next transfer has
  // ended, before anything of that component's outcome is logged or a
  // fallback starts; a mismatch stops that next transfer at once.
  PendingCheck& pending = pending_;
  held_.clear();
  held_.resize(components_.size());
  for (size_t index = 0; index < components_.size(); ++index) {
    const CompStruct& comp = components_[index];
    if (!CurrentDownloader()) {
      SettleCheck(pending);
      return false;
    }
    Stage("download " + comp.name);
    Log("start download {}", comp.name);
    config.current_component = comp.name;

    const std::wstring archive = ArchivePath(comp);
    const auto host = platform::ToHostPath(archive);
    if (!host) {
      Log("archive path {} cannot be mapped", platform::WideToUtf8(archive));
      config.error_code = 2;
      SettleCheck(pending);
      return false;
    }
    std::error_code ec;
    if (platform::KindOf(*host, ec) != platform::FileKind::kNone) {
      // Checked through the handle the extraction will read, which stays open.
      auto held = std::make_unique<HeldArchive>();
      const std::string local = held->Open(*host, std::launch::deferred) ? held->Md5() : "null";
      if (Md5Matches(local, comp.md5)) {
        Log("already download md5 {}", local);
        Log("{} already downloaded", comp.name);
        NotifyDownloadProgress(100.0, comp.size, comp.type);
        finished_bytes_ += comp.size;
        held_[index] = std::move(held);
        continue;
      }
      held.reset();  // closed first: Windows denies deleting a held file
      RemoveEntry(*host);
    }
    // An interrupted run's partial file shows as done from the first frame;
    // the downloader decides for itself whether it can really be resumed.
    if (const auto resumable = ResumableBytes(*host); resumable && *resumable > 0 && comp.size > 0) {
      Log("resuming {} from {} bytes", comp.name, *resumable);
      NotifyDownloadProgress(
          static_cast<double>(std::min<uint64_t>(*resumable, comp.size)) * 100.0 / static_cast<double>(comp.size),
          comp.size, comp.type);
    }

    // Only the last archive is hashed while it downloads: the others are
    // checked through their held handles while the next one downloads, so
    // that no archive but the last is hashed twice.
    const bool downloaded =
        DownloadWithRetries(archive, comp, /*hash_during_transfer=*/index + 1 == components_.size());
    // DoDownload has settled the check unless it returned early.
    if (!SettleCheck(pending) || !downloaded) return false;
    // The progress thread samples every half second and may miss the end:
    // the component's part is shown whole once its download is complete.
    NotifyDownloadProgress(100.0, comp.size, comp.type);
    // Counted now so that the next component's progress starts from here.
    finished_bytes_ += comp.size;
    // Held from now on and hashed through the handle on a helper thread,
    // while the next archive downloads: the extraction finds its check done.
    if (auto held = std::make_unique<HeldArchive>(); held->Open(*host, std::launch::async)) {
      held_[index] = std::move(held);
    }
    pending.comp = &comp;
    // The last archive was mostly hashed while it downloaded (from the
    // downloader's file, which no handle held: the held hash still runs for
    // the extraction); only its tail is left here.
    pending.md5 = std::async(std::launch::async, [this, path = *host, expected = comp.md5,
                                                  hashed = std::move(prefix_md5_), held = held_[index].get()] {
      std::string local = hashed ? hashed->Finish(path) : held ? held->Md5() : GetFileMd5(path);
      if (!Md5Matches(local, expected)) check_failed_ = true;
      return local;
    });
  }
  if (!SettleCheck(pending)) return false;
  config.current_component.clear();
  return true;
}

bool Install::DownloadWithRetries(const std::wstring& archive_path, const CompStruct& comp,
                                  bool hash_during_transfer) {
  GlobalConfig& config = GlobalConfig::Get();
  const std::vector<std::chrono::milliseconds>& waits = wait_plan_.waits;
  for (size_t tried = 0;; ++tried) {
    network_failure_ = false;
    if (DoDownload(archive_path, comp, hash_during_transfer)) return true;
    if (!network_failure_ || stop_requested_) return false;
    if (tried >= waits.size()) {
      Log("download of {} failed {} times for want of a network, giving up", comp.name, tried + 1);
      return false;
    }
    const std::chrono::milliseconds wait = waits[tried];
    Log("network unavailable for {}, try {} of {} in {} s", comp.name, tried + 2, waits.size() + 1,
        std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    NotifyNetworkWait(comp.type, wait);
    const bool waited = wait_plan_.sleep ? wait_plan_.sleep(wait) : stop_wait_.Wait(wait);
    if (!waited || stop_requested_) {
      Log("waiting for the network stopped, the user quit");
      return false;
    }
    config.error_code = 0;
    config.detail_code_0 = 0;
    config.detail_code_1 = 0;
  }
}

void Install::NotifyNetworkWait(int type, std::chrono::milliseconds retry_in) {
  if (GlobalConfig::Get().cancel_requested) return;
  notify_.OnInstallNotify(
      nlohmann::json{{"state", "network_wait"},
                     {"component", type},
                     {"retry_in", std::chrono::duration_cast<std::chrono::seconds>(retry_in).count()}});
}

bool Install::SettleCheck(PendingCheck& pending) {
  if (pending.comp == nullptr) return true;
  const CompStruct& comp = *pending.comp;
  Stage("md5 " + comp.name);
  const std::string local = pending.md5.get();
  pending.comp = nullptr;
  // Logged under the stage's name, where the check belongs.
  Logger& log = Logger::Instance();
  if (!Md5Matches(local, comp.md5)) {
    log.WriteLine("Download",
                  fmt::format("compare md5 fail, local md5 {}, expect md5 {}", local, comp.md5));
    GlobalConfig& config = GlobalConfig::Get();
    config.current_component = comp.name;
    config.error_code = 7;
    return false;
  }
  log.WriteLine("Download", fmt::format("download success {}", comp.name));
  return true;
}

bool Install::DoDownload(const std::wstring& archive_path, const CompStruct& comp, bool hash_during_transfer) {
  GlobalConfig& config = GlobalConfig::Get();
  const auto host = platform::ToHostPath(archive_path);
  if (!host) return false;

  // Written by the downloader's task thread before the future becomes ready.
  std::atomic<int32_t> outcome{ravud::CANCELED};
  // The archive's real size as the server told the downloader (the manifest
  // may understate it), for the room a full drive lacks.
  std::atomic<int64_t> real_size{0};
  // Bytes the transfer reported so far, for telling a silent server.
  std::atomic<int64_t> arrived{0};
  prefix_md5_.reset();
  if (const std::shared_ptr<ravud::Ravud> downloader = CurrentDownloader()) {
    // The system's proxy for this URL, as the manifest request had it.
    downloader->setProxy(DownloadProxyFor(comp.url));
    std::unique_ptr<PrefixMd5> hashing;
    if (hash_during_transfer) {
      hashing = std::make_unique<PrefixMd5>(fs::path(*host) += ".ravud");
      downloader->setPrefixOutput(
          [hashing = hashing.get()](int64_t plan, int64_t bytes) { hashing->Advance(plan, bytes); });
    }
    std::shared_future<ravud::Result> done = downloader->start(
        comp.url, Utf8Path(*host), [&outcome](ravud::Result r) { outcome = r; },
        [this, &comp, &real_size, &arrived](int64_t total, int64_t downloaded) {
          arrived = downloaded;
          if (total > 0) {
            real_size = total;
            NotifyDownloadProgress(static_cast<double>(downloaded) * 100.0 /
                                       static_cast<double>(total),
                                   comp.size, comp.type);
          }
        },
        [](int64_t) {});
    // A stop that arrives before the task has marked itself running is lost
    // by the downloader, so it is repeated until the task has ended.
    // An earlier archive found wrong stops this download too.
    // A server that goes silent keeps the transfer open with nothing
    // arriving until the downloader gives up on it: the front-end is told
    // meanwhile that the installer waits for the network, not frozen.
    int64_t last_arrived = 0;
    auto last_change = wait_plan_.now();
    bool told_quiet = false;
    while (done.wait_for(kStopPollPeriod) != std::future_status::ready) {
      if (stop_requested_ || check_failed_) downloader->stop();
      const int64_t now_arrived = arrived;
      const auto now = wait_plan_.now();
      if (now_arrived != last_arrived) {
        last_arrived = now_arrived;
        last_change = now;
        told_quiet = false;
      } else if (!told_quiet && now - last_change >= wait_plan_.quiet) {
        told_quiet = true;
        Log("nothing of {} arrived for {} s, waiting for the network", comp.name,
            std::chrono::duration_cast<std::chrono::seconds>(now - last_change).count());
        NotifyNetworkWait(comp.type, std::chrono::milliseconds(0));
      }
    }
    outcome = done.get();
    if (hashing) downloader->setPrefixOutput(nullptr);
    if (outcome == ravud::SUCCESSED) prefix_md5_ = std::move(hashing);
  }

  // The earlier archive's verdict comes first, in the log as in the codes.
  if (!SettleCheck(pending_)) return false;

  const int32_t code = outcome;
  if (code == ravud::SUCCESSED) return true;
  if (code == ravud::CANCELED) {
    // Only the user's quit cancels a transfer here (a wrong earlier archive
    // was settled above). It leaves no archive, and its check could only
    // read as a checksum fault; the code stays the one a cancelled download
    // has always reported.
    Log("download of {} stopped, the user quit", comp.name);
    config.error_code = 7;
    return false;
  }

  Log("curl download fail, ravud code: {}", code);
  config.error_code = 2;
  config.detail_code_0 = code;
  RemoveEntry(*host);
  // A full drive stays full for a plain GET, which would only fill it to the
  // last byte and leave the piece it got.
  if (code == ravud::NO_SPACE_LEFT || OutOfSpaceFor(*host, comp)) return DiskFull(*host, comp, real_size);

  HttpClient client;
  const HttpResult result = client.GetToFile(
      comp.url, *host,
      [this, &comp](double percentage) { NotifyDownloadProgress(percentage, comp.size, comp.type); },
      &stop_requested_);
  if (result.ok && result.status == 200) {
    config.error_code = 0;
    config.detail_code_0 = 0;
    return true;
  }
  Log("http download fail, http code: {}", result.error);
  config.detail_code_1 = static_cast<int32_t>(result.error);
  if (result.disk_full || OutOfSpaceFor(*host, comp)) return DiskFull(*host, comp, real_size);
  network_failure_ = !stop_requested_ && IsNetworkFailure(result.network_error, result.status);
  return false;
}

bool Install::WorkFolderWritable() {
  GlobalConfig& config = GlobalConfig::Get();
  const std::optional<fs::path> host = platform::ToHostPath(config.work_dir);
  if (!host) return true;  // the archive paths fail on their own, naming themselves
  // Made (again) the installer's own: nothing is written through a link
  // or into a folder another user made (platform/work_folder.h).
  if (const platform::OwnFolderResult ready = platform::PrepareWorkFolder(config.work_dir); !ready.ok) {
    Logger::Instance().WriteLine("Download", ready.what);
    config.error_code = 2;
    config.detail_code_0 = 0;
    config.detail_code_1 = ready.error;
    return false;
  }
  const uint32_t error = FolderWriteError(*host);
  if (error == 0) return true;
  Logger::Instance().WriteLine(
      "Download", fmt::format("working folder {} cannot be written: {} ({})", platform::WideToUtf8(config.work_dir),
                              std::system_category().message(static_cast<int>(error)), error));
  config.error_code = 2;
  config.detail_code_0 = 0;
  config.detail_code_1 = static_cast<int32_t>(error);
  return false;
}

bool Install::EnoughSpace() {
  GlobalConfig& config = GlobalConfig::Get();
  uint64_t present = 0;
  for (const CompStruct& comp : components_) {
    if (const auto host = platform::ToHostPath(ArchivePath(comp))) {
      std::error_code ec;
      if (const std::optional<uint64_t> size = platform::FileSize(*host, ec)) {
        present += std::min<uint64_t>(*size, comp.size);
      } else if (const auto resumable = ResumableBytes(*host)) {
        present += std::min<uint64_t>(*resumable, comp.size);
      }
    }
  }
  space_needs_ = SpaceNeeds(config.work_dir, config.data_path, components_, present);
  for (const SpaceNeed& need : space_needs_) {
    const std::optional<uint64_t> free = FreeBytes(need.folder);
    if (!free || *free >= need.needed) continue;
    Logger::Instance().WriteLine(
        "Download", fmt::format("not enough space on drive {}, {} bytes free, {} bytes needed",
                                platform::WideToUtf8(need.drive), *free, need.needed));
    config.error_code = 2;
    config.detail_code_0 = 0;
    config.detail_code_1 = DiskFullCode();
    config.low_space_drive = need.drive;
    config.space_needed = need.needed;
    return false;
  }
  return true;
}

bool Install::OutOfSpaceFor(const fs::path& archive, const CompStruct& comp) const {
  // The partial files of a failed transfer count as room: once the disk is
  // known to be full they only keep it full, and nothing can resume them.
  // Only the blocks they hold count; the temporary file is sparse.
  uint64_t reclaimable = 0;
  for (const fs::path& file : Leftovers(archive)) reclaimable += AllocatedBytes(file);
  const std::optional<uint64_t> free = FreeBytes(GlobalConfig::Get().work_dir);
  return free && SaturatingAdd(*free, reclaimable) < comp.size;
}

bool Install::DiskFull(const fs::path& archive, const CompStruct& comp, int64_t real_size) {
  for (const fs::path& file : Leftovers(archive)) RemoveEntry(file);
  GlobalConfig& config = GlobalConfig::Get();
  config.error_code = 2;
  config.detail_code_1 = DiskFullCode();
  // The plan counted the manifest's size; the server's may be larger.
  const uint64_t real = real_size > 0 ? static_cast<uint64_t>(real_size) : 0;
  RecordLowSpace(config.work_dir, SaturatingAdd(PlannedNeed(config.work_dir), real > comp.size ? real - comp.size : 0));
  const std::optional<uint64_t> free = FreeBytes(config.work_dir);
  std::string line = fmt::format("not enough space on drive {} for {}, {} bytes free",
                                 platform::WideToUtf8(config.low_space_drive), comp.name, free.value_or(0));
  if (config.space_needed != 0) line += fmt::format(", {} bytes needed", config.space_needed);
  Logger::Instance().WriteLine("DoDownload", line);
  return false;
}

uint64_t Install::PlannedNeed(const std::wstring& folder) const {
  const std::wstring drive = DriveOf(folder);
  for (const SpaceNeed& need : space_needs_) {
    if (need.drive == drive) return need.needed;
  }
  return 0;
}

void Install::RecordLowSpace(const std::wstring& folder, uint64_t needed) {
  GlobalConfig& config = GlobalConfig::Get();
  config.low_space_drive = DriveOf(folder);
  // A figure no larger than what is free now cannot be the room that was
  // missing (a manifest that understates a size gives such a plan): no
  // figure then, rather than one too small.
  const std::optional<uint64_t> free = FreeBytes(folder);
  config.space_needed = free && needed > *free ? needed : 0;
}

void Install::StopDownload() {
  std::shared_ptr<ravud::Ravud> downloader;
  {
    std::lock_guard lock(downloader_mutex_);
    stop_requested_ = true;
    downloader = std::move(downloader_);
  }
  // When the worker still holds the downloader, it is destroyed there once
  // the stopped transfer has returned; the window's thread never waits for it.
  if (downloader) downloader->stop();
  stop_wait_.Stop();
}

}  // namespace velmora::engine
