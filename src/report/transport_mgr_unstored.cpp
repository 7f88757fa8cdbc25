// The transport manager's side of the store's refusals: events the store
// could not take wait in memory and are offered again; at exit what is left
// is stored, or counted lost with the cause.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "report/request_storage.h"
#include "report/sdk_log.h"
#include "report/transport_mgr.h"

namespace velmora::report {

void TransportMgr::StoreAtExit() {
  BoundStoreWaitsByExit();
  // Uploads given up at exit end within a moment. Until they have, whether
  // their events were taken is unknown, and a worker still counts their attempts.
  const auto settle_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!in_flight_.empty() && std::chrono::steady_clock::now() < settle_until) {
    RunTasks();
    std::unique_lock lock(wake_mutex_);
    wake_cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return wake_pending_; });
    wake_pending_ = false;
  }

  // Whatever reached the incoming queue is kept for a later run.
  std::vector<std::variant<RequestPtr, ReportedEvent>> taken;
  {
    std::lock_guard lock(incoming_mutex_);
    taken.swap(incoming_);
    incoming_closed_ = true;
  }
  if (!storage_) {
    // Without a store, what the service has not taken by now is gone.
    const size_t left =
        given_up_without_store_ + taken.size() + send_queue_.size() + in_flight_.size();
    if (left > 0) NoteLoss({left, no_store_cause_, false});
    return;
  }
  BoundStoreWaitsByExit();
  std::vector<RequestPtr> rest;
  for (auto& item : taken)
    if (RequestPtr r = FromIncoming(item, true)) rest.push_back(std::move(r));
  StoreFault fault = storage_->RecordRequests(rest, 0);
  if (fault != StoreFault::kNone) store_fault_ = fault;
  KeepUnstored(rest, true);
  // Nothing sends the queued ones any more: they wait in the store, parked.
  for (auto& u : unstored_) u.parked = u.parked || !IsInFlight(u.request);
  StoreUnstored(true);
  if (!unstored_.empty()) {
    NoteLoss({unstored_.size(),
              store_fault_ == StoreFault::kNone ? StoreFault::kOther : store_fault_, true});
  }
}

void TransportMgr::NoteLoss(Loss loss) {
  losses_.push_back(loss);
  if (loss.had_store) {
    KELVO_LOG(kError, "TransportMgr::Stop", "{}", StoreLossText(loss.count, loss.cause));
  } else if (loss.cause == StoreFault::kNone) {
    KELVO_LOG(kError, "TransportMgr::Stop",
              "{} events lost: not delivered by exit, and kept in memory only (no store in use)",
              loss.count);
  } else {
    KELVO_LOG(kError, "TransportMgr::Stop",
              "{} events lost: not delivered by exit, and no store to keep them ({})", loss.count,
              FaultText(loss.cause));
  }
}

bool TransportMgr::IsInFlight(const RequestPtr& request) const {
  return std::find(in_flight_.begin(), in_flight_.end(), request) != in_flight_.end();
}

void TransportMgr::BoundStoreWaitsByExit() {
  if (!storage_) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        exit_deadline_.load() - std::chrono::steady_clock::now())
                        .count();
  // The time left, even past the usual busy time-out: what is not stored by
  // then is lost.
  storage_->SetBusyTimeout(static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX)));
}

void TransportMgr::KeepUnstored(const std::vector<RequestPtr>& requests, bool parked) {
  if (!storage_) return;
  for (const auto& r : requests)
    if (r->id == 0) unstored_.push_back({r, parked});
}

bool TransportMgr::StoreUnstored(bool at_exit) {
  if (!storage_ || unstored_.empty()) return true;
  // A full or unwritable store is not asked again every round (each attempt
  // also tries to make room); new events wait behind the earlier ones.
  if (!at_exit && std::chrono::steady_clock::now() < next_store_attempt_) return false;
  std::vector<RequestPtr> queued, parked;
  std::vector<Unstored> in_flight;  // stored once settled: a worker has them now
  for (auto& u : unstored_) {
    if (!u.parked && IsInFlight(u.request))
      in_flight.push_back(std::move(u));
    else
      (u.parked ? parked : queued).push_back(std::move(u.request));
  }
  unstored_ = std::move(in_flight);
  // A store still refusing is not asked twice in one round.
  StoreFault fault = storage_->RecordRequests(queued, 1);
  if (fault == StoreFault::kNone) fault = storage_->RecordRequests(parked, 0);
  NoteStoreFault(fault);
  // A parked request has failed attempts: its back-off runs from now.
  for (const auto& r : parked)
    if (r->id != 0 && r->report_count > 0) storage_->UpdateFailedRequest(*r);
  KeepUnstored(queued, false);
  KeepUnstored(parked, true);
  return fault == StoreFault::kNone;
}

void TransportMgr::NoteStoreFault(StoreFault fault) {
  if (fault == StoreFault::kNone) return;
  if (fault != store_fault_) {
    KELVO_LOG(kError, "TransportMgr::MoveIncoming", "events wait in memory: {}", FaultText(fault));
  }
  store_fault_ = fault;
  // A lock is waited for by the store's busy time-out at each write; a full
  // or unwritable disk answers at once, and is asked again a little later.
  if (fault != StoreFault::kLocked)
    next_store_attempt_ = std::chrono::steady_clock::now() + kStoreRetryAfterFault;
}

}  // namespace velmora::report
