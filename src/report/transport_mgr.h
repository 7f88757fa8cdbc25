#pragma once
// Moves reported events into the store, uploads them on the worker pool,
// deletes them once the service has taken them and retries them when not:
// three attempts back to back, then parked in the store and loaded again
// under the store's back-off rule.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "report/flat_params.h"
#include "report/kelvo_request.h"
#include "report/store_fault.h"
#include "report/worker_pool.h"

namespace velmora::report {

class RequestStorage;

struct TransportSettings {
  std::string app_key;        // the key in force (debug key in debug mode)
  int32_t uploader_type = 1;  // 1 TCP, else HTTP
  std::string data_dir;
  bool use_storage = true;
  int32_t stop_wait_ms = 1000;
  // At exit, how long the manager may go on delivering what waits, the
  // store's backlog included, before it gives up on the uploads still running.
  // Stop waits the longer of this and stop_wait_ms.
  int32_t exit_delivery_ms = 2000;
  // How long a store statement waits for another program's lock on the file
  // (the store's kBusyTimeoutMs); at exit, the time left instead.
  int32_t store_busy_ms = 5000;
  std::string host;           // reporting service
  uint16_t port = 8081;
  size_t workers = 0;         // 0 = WorkerPool::DefaultThreads()
  std::chrono::milliseconds load_interval{5000};
  // Requests held in the send queue at most (kMaxQueuedInMemory by default).
  size_t max_queued_in_memory = 0;
  // The SQLite file layer of the store; "" = SQLite's own (tests: one that
  // fills up or fails).
  std::string store_vfs;
  // Makes the uploader of each request; empty = chosen by uploader_type.
  std::function<std::shared_ptr<KelvoUploader>()> uploader_factory;
};

// An event as Report hands it over. The manager thread turns it into a
// request (uploader chosen, body packed) when it takes the incoming queue, so
// the reporting thread pays neither for packing nor for a full map per
// waiting event.
struct ReportedEvent {
  std::string event_code;
  FlatParams params;
  int64_t event_time = 0;
};

class TransportMgr {
 public:
  // Requests held in the send queue at most; beyond that new events wait in
  // the store (parked) instead of in memory.
  static constexpr size_t kMaxQueuedInMemory = 1000;
  // Incoming events stored per transaction; also the backlog at which a new
  // event wakes the manager instead of waiting for its next round.
  static constexpr size_t kStoreBatch = 256;

  // The process-wide manager, created on first use and never destroyed; a
  // handler registered at its creation stops it at process exit, before any
  // object it uses (session key, cipher library) goes away.
  static TransportMgr& Instance();

  TransportMgr();
  ~TransportMgr();
  TransportMgr(const TransportMgr&) = delete;
  TransportMgr& operator=(const TransportMgr&) = delete;

  // Settings used by Start and by MakeRequest; call before Start.
  void Configure(TransportSettings settings);
  // Once; returns when the manager thread has opened the store.
  void Start();
  // Once; waits at most stop_wait_ms for the queues to drain, then ends the
  // manager thread and the workers.
  void Stop();

  // A request for this manager: the key in force, the uploader, the body packed.
  RequestPtr MakeRequest(std::string event_code, ParamMap params);
  // The incoming queue (any thread).
  void Enqueue(RequestPtr request);
  void Enqueue(ReportedEvent event);

  void RunRequest(const RequestPtr& request);
  void RequestSucceed(RequestPtr request);  // on a worker
  void RequestFailed(RequestPtr request);   // on a worker

  // Events given up at exit and why; each is also a line in the SDK log.
  // Every event reported is delivered, kept in the store for a later run, or
  // counted here (or, when it could not be packed at all, logged as such).
  struct Loss {
    size_t count = 0;
    // Why the store could not take them; with no store, why there was none
    // (kNone: the store was not in use).
    StoreFault cause = StoreFault::kNone;
    bool had_store = true;
  };
  const std::vector<Loss>& losses() const { return losses_; }  // after Stop
  // Events reported after the manager took its last look at the incoming
  // queue (each logged as lost).
  size_t reported_after_stop() const {
    std::lock_guard lock(incoming_mutex_);
    return reported_after_stop_;
  }

  const std::atomic<bool>& running() const { return running_; }
  bool has_storage() const { return storage_ != nullptr; }  // after Start

 private:
  void ManagerLoop();
  // Runs the success and failure steps the workers have handed over.
  void RunTasks();
  bool IsInFlight(const RequestPtr& request) const;
  void InitDB();
  void MoveIncoming();
  // The request for an incoming item; nullptr when its packing failed. With
  // `to_store_only`, an event small enough that its packing cannot fail is
  // left unpacked: it is parked, and packed when it is loaded.
  RequestPtr FromIncoming(std::variant<RequestPtr, ReportedEvent>& item, bool to_store_only);
  void Append(std::variant<RequestPtr, ReportedEvent> item);
  void WakeForBacklog();
  // Loads stored requests when due: at start-up, every load_interval, and at
  // once after a whole load has been delivered (also while draining).
  void LoadStored();
  void NoteLoadedSettled(const RequestPtr& request, bool delivered);
  void Dispatch();
  void RemoveInFlight(const RequestPtr& request);
  void PostTask(std::function<void()> task);
  void OnSucceed(const RequestPtr& request);
  void OnFailed(const RequestPtr& request);
  // Events the store could not take (locked past its busy time-out) stay in
  // memory, and are stored at the next write and at exit.
  void KeepUnstored(const std::vector<RequestPtr>& requests, bool parked);
  // False when the store refused them (or is left alone for now after a
  // fault); at exit it is asked whatever happened before.
  bool StoreUnstored(bool at_exit = false);
  // Remembers why the store refused events, logs it when the cause changes.
  void NoteStoreFault(StoreFault fault);
  void NoteLoss(Loss loss);
  // While draining, store statements wait for a lock as long as time is left.
  void BoundStoreWaitsByExit();
  // At exit: settles the uploads given up, then stores what is left.
  void StoreAtExit();

  TransportSettings settings_;
  std::unique_ptr<WorkerPool> pool_;

  std::atomic<bool> started_{false};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> exit_{false};
  std::atomic<bool> abandon_uploads_{false};  // the time at exit is over
  std::atomic<std::chrono::steady_clock::time_point> exit_deadline_{};

  std::mutex drained_mutex_;
  std::condition_variable drained_cv_;
  bool drained_ = false;

  std::mutex wake_mutex_;  // lets Stop and finished uploads cut the loop's sleep short
  std::condition_variable wake_cv_;
  bool wake_pending_ = false;

  std::thread thread_;

  std::mutex task_mutex_;
  std::vector<std::function<void()>> tasks_;
  mutable std::mutex incoming_mutex_;
  std::vector<std::variant<RequestPtr, ReportedEvent>> incoming_;
  bool incoming_closed_ = false;  // the manager has ended
  size_t reported_after_stop_ = 0;

  // Manager thread only.
  std::deque<RequestPtr> send_queue_;
  std::list<RequestPtr> in_flight_;
  std::shared_ptr<RequestStorage> storage_;
  bool load_clock_started_ = false;
  std::chrono::steady_clock::time_point last_load_;
  // The latest load's requests not yet settled, whether one of them failed,
  // and whether the next load is due at once (the previous one was delivered).
  std::unordered_set<const KelvoRequest*> current_load_;
  bool current_load_failed_ = false;
  bool load_at_once_ = false;
  // Requests without a row: `parked` ones are nowhere else; the others are in
  // the send queue or in flight, and are stored as queued when not in flight.
  struct Unstored {
    RequestPtr request;
    bool parked = false;
  };
  std::vector<Unstored> unstored_;
  // Why events wait in unstored_ (the latest refusal), and when the store is
  // asked again after a fault that answers at once (full, unwritable).
  static constexpr std::chrono::milliseconds kStoreRetryAfterFault{2000};
  StoreFault store_fault_ = StoreFault::kNone;
  std::chrono::steady_clock::time_point next_store_attempt_{};
  StoreFault no_store_cause_ = StoreFault::kNone;  // why Init found no store
  size_t given_up_without_store_ = 0;  // failed three times with no store to wait in
  std::vector<Loss> losses_;
};

}  // namespace velmora::report
