#pragma once
// The install engine: one object per install run. InstallMain asks the update
// service for the components, downloads and verifies them, records the
// folders, extracts each archive and runs its setup, records version and
// channel, the uninstall entry, the URL scheme and the auto-start switches.
// Progress and the outcome go to the front-end as JSON documents; the reason
// of a failure lands in GlobalConfig's error_code and detail codes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/archive/held_md5.h"
#include "engine/comp_struct.h"
#include "engine/disk_space.h"
#include "engine/network_wait.h"
#include "engine/prefix_md5.h"
#include "config/install_base.h"

namespace ravud {
class Ravud;
}

namespace velmora::engine {

class Install {
 public:
  explicit Install(IInstallNotify& notify);
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  // Runs the whole pipeline once; the outcome is the last notification
  // ("complete" or "error", none after a quit) and error_code.
  void InstallMain();

  // The stages, in pipeline order.
  bool RequestCompInfo();
  bool Download();
  // `hash_during_transfer`: the archive's MD5 is computed while it downloads.
  bool DoDownload(const std::wstring& archive_path, const CompStruct& comp, bool hash_during_transfer);
  bool SetRegistry1();
  bool InstallComps();
  bool SetRegistry2();
  bool PostInstall();

  // False when nothing was sent because the user has quit.
  bool NotifyDownloadProgress(double percentage, uint64_t size, int type);
  void NotifyInstallProgress(size_t position, int type);
  void NotifyError();

  // From the window's thread when the user quits: the running download ends
  // as cancelled and no further component is started.
  void StopDownload();

  // Blocks until the pipeline has left its network stages (the manifest
  // request and the downloads), or until `bound` has passed; true when it
  // has, or when the pipeline never began. Whoever cleans up the process's
  // HTTP library waits here first, so that no transfer of a worker that
  // outlived its window is still open.
  bool WaitForNetworkStages(std::chrono::milliseconds bound);

  // Called on the pipeline's thread as it reaches each step that leaves
  // something on disk or in the registry ("download <name>", "md5 <name>",
  // "extract <name>", "setup <name>", "setup done <name>", "registry1",
  // "registry2", "post install", "auto start", "mark installed"), before the
  // step. The front-ends set none; the kill-anywhere search ends the
  // process at one of them. Set before InstallMain.
  void WatchStages(std::function<void(const std::string&)> watch) { stage_watch_ = std::move(watch); }

  // Replaces how the download stage spaces its tries and tells quiet from
  // waiting (tests give a clock and a wait of their own). Before InstallMain.
  void PlanNetworkWaits(NetworkWaitPlan plan) { wait_plan_ = std::move(plan); }

  const std::vector<CompStruct>& components() const { return components_; }
  uint64_t total_bytes() const { return total_bytes_; }
  uint64_t finished_bytes() const { return finished_bytes_; }

 private:
  // A downloaded archive whose MD5 is being computed in the background.
  struct PendingCheck {
    const CompStruct* comp = nullptr;
    std::future<std::string> md5;
  };
  // Waits for the check; false (error_code 7, logged) when the MD5 differs.
  bool SettleCheck(PendingCheck& pending);
  // DoDownload, tried again after the plan's waits while it fails for want
  // of a network; the front-end hears of each wait.
  bool DownloadWithRetries(const std::wstring& archive_path, const CompStruct& comp, bool hash_during_transfer);
  // {"state": "network_wait", "component": type, "retry_in": seconds}; 0
  // seconds while a transfer runs that brings nothing.
  void NotifyNetworkWait(int type, std::chrono::milliseconds retry_in);
  // Before the first transfer: false (error_code 2, the system's code as
  // detail_code_1, logged with the folder) when no file can be made in the
  // working folder (a read-only drive or folder): no download could land.
  bool WorkFolderWritable();
  // Before the first transfer: false (error_code 2, the disk-full code as
  // detail, logged) when a drive lacks the room the install needs.
  bool EnoughSpace();
  // After a failed transfer: true when the working folder's drive cannot
  // hold the archive, so no fallback can help.
  bool OutOfSpaceFor(const std::filesystem::path& archive, const CompStruct& comp) const;
  // The working folder's drive is full: removes what the transfers of
  // `archive` left, sets the disk-full codes and logs the drive; false.
  // `real_size` is the server's size of the archive when known (else 0).
  bool DiskFull(const std::filesystem::path& archive, const CompStruct& comp, int64_t real_size);
  // The room the plan before the first transfer gave the drive of `folder`.
  uint64_t PlannedNeed(const std::wstring& folder) const;
  // Names the drive of `folder` and the room it lacks (`needed`, dropped
  // when it is not more than what is free) in GlobalConfig.
  void RecordLowSpace(const std::wstring& folder, uint64_t needed);
  std::shared_ptr<ravud::Ravud> CurrentDownloader();
  // Drops the engine's downloader; its destruction waits for its task.
  void ReleaseDownloader();
  void BeginNetworkStages();
  void EndNetworkStages();
  void Stage(const std::string& what) const {
    if (stage_watch_) stage_watch_(what);
  }
  // Takes the completion mark away before anything of an install is
  // replaced; false (logged) when it stays.
  bool UnmarkInstalled();
  // Writes the completion mark, the last of all.
  bool MarkInstalled();

  IInstallNotify& notify_;
  std::function<void(const std::string&)> stage_watch_;
  std::atomic<uint64_t> total_bytes_{0};
  std::atomic<uint64_t> finished_bytes_{0};
  std::vector<CompStruct> components_;

  // The downloader is created by Download and released by StopDownload; the
  // worker keeps its own reference while a transfer runs, so a release from
  // the window's thread never destroys it under the running download.
  std::mutex downloader_mutex_;
  std::shared_ptr<ravud::Ravud> downloader_;
  std::atomic<bool> stop_requested_{false};
  NetworkWaitPlan wait_plan_;
  StoppableWait stop_wait_;
  // Set by DoDownload: its failure came from the network (worth a try later).
  bool network_failure_ = false;
  std::atomic<bool> check_failed_{false};
  PendingCheck pending_;
  // What the last segmented download hashed while it ran; null after a
  // fallback, or when it was not asked to hash.
  std::unique_ptr<PrefixMd5> prefix_md5_;
  std::vector<SpaceNeed> space_needs_;
  // Each component's archive (by its place in the list), held open from
  // the end of its download, or the check that found it already there,
  // until its extraction; null where none is held.
  std::vector<std::unique_ptr<HeldArchive>> held_;

  std::mutex network_mutex_;
  std::condition_variable network_over_cv_;
  bool network_started_ = false;
  bool network_over_ = false;
};

// Overall download percentage: ((p / 100 * s) + f) / t * 100 (0 when t is 0).
double OverallDownloadPercentage(double p, uint64_t size, uint64_t finished, uint64_t total);

}  // namespace velmora::engine
