#include "report/transport_mgr.h"

#include <algorithm>

#include "report/request_storage.h"
#include "report/sdk_log.h"
#include "report/wire/session_key.h"

namespace velmora::report {

TransportMgr& TransportMgr::Instance() {
  // The manager may still pack while it stops at process exit, so the session
  // key must be made before it and therefore outlive it.
  wire::ProcessSessionKey();
  static TransportMgr instance;
  return instance;
}

TransportMgr::TransportMgr() = default;

TransportMgr::~TransportMgr() { Stop(); }

void TransportMgr::Configure(TransportSettings settings) { settings_ = std::move(settings); }

RequestPtr TransportMgr::MakeRequest(std::string event_code, ParamMap params) {
  std::shared_ptr<KelvoUploader> uploader;
  if (settings_.uploader_factory)
    uploader = settings_.uploader_factory();
  else if (settings_.uploader_type == 1)
    uploader = std::make_shared<TcpUploader>(running_);
  else
    uploader = std::make_shared<HttpUploader>();
  return std::make_shared<KelvoRequest>(settings_.app_key, std::move(event_code),
                                        std::move(params), std::move(uploader));
}

void TransportMgr::Enqueue(RequestPtr request) {
  std::lock_guard lock(incoming_mutex_);
  incoming_.push_back(std::move(request));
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
  running_ = false;
  {
    std::lock_guard lock(wake_mutex_);
    wake_pending_ = true;
  }
  wake_cv_.notify_one();
  {
    std::unique_lock lock(drained_mutex_);
    drained_cv_.wait_for(lock, std::chrono::milliseconds(std::max(0, settings_.stop_wait_ms)),
                         [this] { return drained_; });
  }
  exit_ = true;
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
    if (storage->Init(settings_.data_dir, settings_.app_key)) {
      storage_ = std::move(storage);
    } else {
      KELVO_LOG(kError, "TransportMgr::InitDB", "Storage init failed");
    }
  }
  initialised_ = true;
}

void TransportMgr::ManagerLoop() {
  InitDB();
  do {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(task_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();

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
      MoveIncoming();
      Dispatch();
      if (send_queue_.empty() && in_flight_.empty()) {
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

  // Whatever reached the incoming queue is kept for a later run.
  std::vector<RequestPtr> rest;
  {
    std::lock_guard lock(incoming_mutex_);
    rest.swap(incoming_);
  }
  if (storage_) storage_->RecordRequests(rest, 0);
}

void TransportMgr::MoveIncoming() {
  std::vector<RequestPtr> moved;
  {
    std::lock_guard lock(incoming_mutex_);
    moved.swap(incoming_);
  }
  if (moved.empty()) return;
  if (!storage_) {
    for (auto& r : moved) send_queue_.push_back(std::move(r));
    return;
  }
  // Beyond the in-memory limit, events are parked in the store at once; the
  // load step brings them back when the queue has room.
  const size_t room =
      send_queue_.size() < kMaxQueuedInMemory ? kMaxQueuedInMemory - send_queue_.size() : 0;
  const size_t keep = std::min(room, moved.size());
  std::vector<RequestPtr> queued(moved.begin(), moved.begin() + keep);
  std::vector<RequestPtr> parked(moved.begin() + keep, moved.end());
  storage_->RecordRequests(queued, 1);
  storage_->RecordRequests(parked, 0);
  for (auto& r : queued) send_queue_.push_back(std::move(r));
}

void TransportMgr::LoadStored() {
  if (!storage_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!load_clock_started_) {
    load_clock_started_ = true;
    last_load_ = now;
    return;
  }
  if (now - last_load_ < settings_.load_interval) return;
  last_load_ = now;
  const size_t limit = pool_->size();
  const size_t busy = in_flight_.size();
  if (busy >= limit || send_queue_.size() >= limit - busy) return;
  for (auto& r : storage_->LoadPendingRequests()) send_queue_.push_back(std::move(r));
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
    std::lock_guard lock(wake_mutex_);
    if (!running_) wake_pending_ = true;  // only the drain waits on settling uploads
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
  if (storage_) storage_->DeleteRequest(r->id);
  RemoveInFlight(r);
  utils::LogRequest("Request_Succeed", *r);
}

void TransportMgr::OnFailed(const RequestPtr& r) {
  r->params["report_count"] = std::to_string(r->report_count);
  r->Pack();
  if (r->report_count < 3) {
    if (storage_) storage_->UpdateRequest(*r);
    RunRequest(r);
  } else {
    RemoveInFlight(r);
    if (storage_) storage_->UpdateFailedRequest(*r);
  }
  utils::LogRequest("Request_Failed", *r);
}

}  // namespace velmora::report
