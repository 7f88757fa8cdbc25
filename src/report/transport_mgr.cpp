#include "report/transport_mgr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "report/request_storage.h"
#include "report/sdk_log.h"
#include "report/wire/session_key.h"

namespace velmora::report {

TransportMgr& TransportMgr::Instance() {
  static TransportMgr* const instance = [] {
    // The manager packs while it drains at exit. The session key is made
    // first, which also sets up the cipher library: exit handlers and static
    // destructors run in reverse order of registration, so the key and the
    // cipher library are torn down only after this handler has stopped the
    // manager's threads. The manager itself is never destroyed, so nothing
    // depends on where its own destructor would fall in that order.
    wire::ProcessSessionKey();
    auto* mgr = new TransportMgr;
    std::atexit([] { Instance().Stop(); });
    return mgr;
  }();
  return *instance;
}

TransportMgr::TransportMgr() = default;

TransportMgr::~TransportMgr() { Stop(); }

void TransportMgr::Configure(TransportSettings settings) { settings_ = std::move(settings); }

RequestPtr TransportMgr::MakeRequest(std::string event_code, ParamMap params) {
  std::shared_ptr<KelvoUploader> uploader;
  if (settings_.uploader_factory)
    uploader = settings_.uploader_factory();
  else if (settings_.uploader_type == 1)
    uploader = std::make_shared<TcpUploader>(running_, &abandon_uploads_);
  else
    uploader = std::make_shared<HttpUploader>();
  return std::make_shared<KelvoRequest>(settings_.app_key, std::move(event_code),
                                        std::move(params), std::move(uploader));
}

void TransportMgr::Enqueue(RequestPtr request) { Append(std::move(request)); }

void TransportMgr::Enqueue(ReportedEvent event) { Append(std::move(event)); }

void TransportMgr::Append(std::variant<RequestPtr, ReportedEvent> item) {
  size_t waiting = 0;
  {
    std::lock_guard lock(incoming_mutex_);
    if (incoming_closed_) {
      // The manager has taken its last look at the queue: nothing would ever
      // store or send this event.
      ++reported_after_stop_;
      const std::string& code = std::holds_alternative<RequestPtr>(item)
                                    ? std::get<RequestPtr>(item)->event_code
                                    : std::get<ReportedEvent>(item).event_code;
      KELVO_LOG(kError, "TransportMgr::Enqueue",
                "1 events lost: reported after the SDK stopped. event_code: {}", code);
      return;
    }
    incoming_.push_back(std::move(item));
    waiting = incoming_.size();
  }
  if (waiting == kStoreBatch) WakeForBacklog();
}

void TransportMgr::WakeForBacklog() {
  // A burst of events is stored a batch at a time as it arrives rather than
  // held in memory until the manager's next round.
  {
    std::lock_guard lock(wake_mutex_);
    wake_pending_ = true;
  }
  wake_cv_.notify_one();
}

RequestPtr TransportMgr::FromIncoming(std::variant<RequestPtr, ReportedEvent>& item,
                                      bool to_store_only) {
  if (auto* request = std::get_if<RequestPtr>(&item)) return std::move(*request);
  auto& event = std::get<ReportedEvent>(item);
  // Report has checked the event code and the session key. A map of this size
  // always fits the frame, so it can wait in the store as reported; a longer
  // one is packed first, cut to fit, so that the store holds what is sent.
  constexpr size_t kAlwaysFits = 32 * 1024;
  RequestPtr request;
  if (to_store_only && event.params.bytes() < kAlwaysFits) {
    request = std::make_shared<KelvoRequest>(KelvoRequest::Unpacked{}, settings_.app_key,
                                             event.event_code, event.params.ToMap());
  } else {
    request = MakeRequest(event.event_code, event.params.ToMap());
    if (request->body.empty()) {
      KELVO_LOG(kError, "TransportMgr::MoveIncoming", "MakeKelvoRequest FAILED. event_code: {}",
                event.event_code);
      return nullptr;
    }
  }
  request->priority = 0;
  request->event_time = event.event_time;
  return request;
}

void TransportMgr::Start() {
  if (started_.exchange(true)) return;
  running_ = true;
  pool_ = std::make_unique<WorkerPool>(settings_.workers);
  thread_ = std::thread([this] { ManagerLoop(); });
  pool_->Start();
  while (!initialised_) std::this_thread::yield();
}

void TransportMgr::Stop() {
  if (!started_ || stopped_.exchange(true)) return;
  const int wait_ms = std::max({0, settings_.stop_wait_ms, settings_.exit_delivery_ms});
  exit_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  running_ = false;
  {
    std::lock_guard lock(wake_mutex_);
    wake_pending_ = true;
  }
  wake_cv_.notify_one();
  {
    std::unique_lock lock(drained_mutex_);
    drained_cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return drained_; });
  }
  exit_ = true;
  // Uploads still running end within a moment instead of after their own
  // time-outs, so a slow or trickling service cannot hold the process.
  abandon_uploads_ = true;
  wake_cv_.notify_one();
  if (thread_.joinable()) thread_.join();
  pool_->Stop();
}

void TransportMgr::InitDB() {
  if (settings_.use_storage) {
    auto storage = std::make_shared<RequestStorage>(
        [this](std::string code, ParamMap params) {
          return MakeRequest(std::move(code), std::move(params));
        });
    storage->SetBusyTimeout(settings_.store_busy_ms);
    storage->UseFileLayer(settings_.store_vfs);
    if (storage->Init(settings_.data_dir, settings_.app_key)) {
      storage_ = std::move(storage);
    } else {
      no_store_cause_ = storage->open_fault();
      KELVO_LOG(kError, "TransportMgr::InitDB", "Storage init failed: {}",
                FaultText(no_store_cause_));
    }
  }
  initialised_ = true;
}

void TransportMgr::ManagerLoop() {
  // This thread packs while the process exits and Stop, an exit handler,
  // waits for it; whatever packing registers once is registered now.
  PreparePackingThread();
  InitDB();
  do {
    RunTasks();

    if (running_) {
      MoveIncoming();
      LoadStored();
    }
    Dispatch();

    if (running_) {
      std::unique_lock lock(wake_mutex_);
      wake_cv_.wait_for(lock, std::chrono::milliseconds(300),
                        [this] { return wake_pending_ || exit_.load(); });
      wake_pending_ = false;
    } else {
      BoundStoreWaitsByExit();
      MoveIncoming();
      LoadStored();
      Dispatch();
      if (send_queue_.empty() && in_flight_.empty() && !load_at_once_) {
        {
          std::lock_guard lock(drained_mutex_);
          drained_ = true;
        }
        drained_cv_.notify_all();
        break;
      }
      // Draining: no real sleep, only until the next upload settles.
      std::unique_lock lock(wake_mutex_);
      wake_cv_.wait_for(lock, std::chrono::milliseconds(5),
                        [this] { return wake_pending_ || exit_.load(); });
      wake_pending_ = false;
    }
  } while (!exit_);
  StoreAtExit();
}

void TransportMgr::RunTasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(task_mutex_);
    tasks.swap(tasks_);
  }
  if (tasks.empty()) return;
  RequestStorage::Batch batch(tasks.size() > 1 ? storage_.get() : nullptr);
  for (auto& task : tasks) task();
}

void TransportMgr::MoveIncoming() {
  std::vector<std::variant<RequestPtr, ReportedEvent>> taken;
  {
    std::lock_guard lock(incoming_mutex_);
    taken.swap(incoming_);
  }
  // What the store could not take before goes first, keeping the order of ids.
  bool store_open = StoreUnstored();
  // A batch at a time: one transaction each, and each batch's memory is given
  // back before the next is built. Beyond the in-memory limit, events are
  // parked in the store at once; the load step brings them back when the
  // queue has room.
  const size_t in_memory =
      settings_.max_queued_in_memory ? settings_.max_queued_in_memory : kMaxQueuedInMemory;
  for (size_t begin = 0; begin < taken.size(); begin += kStoreBatch) {
    const size_t end = std::min(taken.size(), begin + kStoreBatch);
    std::vector<RequestPtr> queued, parked;
    for (size_t i = begin; i < end; ++i) {
      const bool park = storage_ && send_queue_.size() + queued.size() >= in_memory;
      RequestPtr r = FromIncoming(taken[i], park);
      taken[i] = RequestPtr();
      if (!r) continue;
      (park ? parked : queued).push_back(std::move(r));
    }
    if (storage_) {
      StoreFault fault = StoreFault::kNone;
      if (store_open) fault = storage_->RecordRequests(queued, 1);
      if (store_open && fault == StoreFault::kNone) fault = storage_->RecordRequests(parked, 0);
      NoteStoreFault(fault);
      store_open = store_open && fault == StoreFault::kNone;
      KeepUnstored(queued, false);
      KeepUnstored(parked, true);
    }
    for (auto& r : queued) send_queue_.push_back(std::move(r));
  }
}

void TransportMgr::LoadStored() {
  if (!storage_) return;
  const auto now = std::chrono::steady_clock::now();
  // A store with waiting rows is loaded at start-up at once; a backlog goes
  // out load after load for as long as whole loads are delivered. Otherwise
  // loads keep the interval; while draining, only the backlog chain loads.
  bool due = !load_clock_started_ || load_at_once_;
  if (!due && running_) due = now - last_load_ >= settings_.load_interval;
  if (!due) return;
  const size_t limit = pool_->size();
  const size_t busy = in_flight_.size();
  if (busy >= limit || send_queue_.size() >= limit - busy) {
    // No room: a start-up or chained load waits for it, a timed one for its next turn.
    if (load_clock_started_ && !load_at_once_) last_load_ = now;
    return;
  }
  load_clock_started_ = true;
  last_load_ = now;
  load_at_once_ = false;
  current_load_.clear();
  current_load_failed_ = false;
  for (auto& r : storage_->LoadPendingRequests()) {
    current_load_.insert(r.get());
    send_queue_.push_back(std::move(r));
  }
}

void TransportMgr::NoteLoadedSettled(const RequestPtr& request, bool delivered) {
  if (current_load_.erase(request.get()) == 0) return;
  if (!delivered) current_load_failed_ = true;
  // Nothing is deleted before the service has taken it: only a load that went
  // out whole calls for the next one at once.
  if (current_load_.empty() && !current_load_failed_) load_at_once_ = true;
}

void TransportMgr::Dispatch() {
  while (!send_queue_.empty() && in_flight_.size() < pool_->size()) {
    RequestPtr r = std::move(send_queue_.front());
    send_queue_.pop_front();
    in_flight_.push_back(r);
    RunRequest(r);
  }
}

void TransportMgr::RunRequest(const RequestPtr& request) {
  pool_->Post([this, request] { request->Run(*this, settings_.host, settings_.port); });
}

void TransportMgr::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(task_mutex_);
    tasks_.push_back(std::move(task));
  }
  {
    // A settled upload may free room for the next load of a backlog.
    std::lock_guard lock(wake_mutex_);
    wake_pending_ = true;
  }
  wake_cv_.notify_one();
}

void TransportMgr::RequestSucceed(RequestPtr request) {
  PostTask([this, request] { OnSucceed(request); });
}

void TransportMgr::RequestFailed(RequestPtr request) {
  PostTask([this, request] { OnFailed(request); });
}

void TransportMgr::RemoveInFlight(const RequestPtr& request) {
  in_flight_.remove(request);
}

void TransportMgr::OnSucceed(const RequestPtr& r) {
  if (storage_ && r->id == 0) {
    std::erase_if(unstored_, [&](const Unstored& u) { return u.request == r; });
  } else if (storage_) {
    storage_->DeleteRequest(r->id);
  }
  RemoveInFlight(r);
  NoteLoadedSettled(r, true);
  utils::LogRequest("Request_Succeed", *r);
}

void TransportMgr::OnFailed(const RequestPtr& r) {
  NoteLoadedSettled(r, false);
  r->params["report_count"] = std::to_string(r->report_count);
  r->Pack();
  // At exit there is no next attempt: the event waits in the store.
  if (r->report_count < 3 && !exit_) {
    if (storage_) storage_->UpdateRequest(*r);
    RunRequest(r);
  } else {
    RemoveInFlight(r);
    if (storage_ && r->id == 0) {
      auto u = std::find_if(unstored_.begin(), unstored_.end(),
                            [&](const Unstored& e) { return e.request == r; });
      if (u == unstored_.end()) unstored_.push_back({r, true});
      else u->parked = true;
    } else if (storage_) {
      storage_->UpdateFailedRequest(*r);
    } else {
      ++given_up_without_store_;  // nowhere to wait for a later attempt
    }
  }
  utils::LogRequest("Request_Failed", *r);
}

}  // namespace velmora::report
