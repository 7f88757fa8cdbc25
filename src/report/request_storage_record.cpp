// Writing events into the store, and making room for them when the disk is
// full: the part of the store that meets a full or failing disk.
#include "report/request_storage.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

#include "report/sdk_log.h"
#include "report/store_reserve.h"
#include "report/utf8_path.h"

namespace velmora::report {

namespace {

int64_t InsertRow(SQLite::Database& db, const KelvoRequest& r, int running) {
  SQLite::Statement insert(
      db,
      "INSERT INTO kelvo_events (event_code, priority, report_count, event_time, "
      "event_content, last_upload_failed_time, running) VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, r.event_code);
  insert.bind(2, static_cast<int64_t>(r.priority));
  insert.bind(3, static_cast<int64_t>(r.report_count));
  insert.bind(4, r.event_time);
  insert.bind(5, ParamsToJson(r.params));
  insert.bind(6, static_cast<int64_t>(0));
  insert.bind(7, static_cast<int64_t>(running));
  insert.exec();
  SQLite::Statement last(db, "SELECT last_insert_rowid()");
  if (!last.executeStep()) throw std::runtime_error("no row id after the insert");
  return last.getColumn(0).getInt64();
}

}  // namespace

bool RequestStorage::RecordRequest(const KelvoRequest& r, int running, int64_t& new_id) {
  if (!db_) return false;
  try {
    new_id = InsertRow(*db_, r, running);
    return true;
  } catch (const SQLite::Exception& e) {
    KELVO_LOG(kError, "RequestStorage::RecordRequest", "db query error:{} ({})", e.what(),
              FaultText(FaultOf(e)));
    return false;
  } catch (const std::exception& e) {
    KELVO_LOG(kError, "RequestStorage::RecordRequest", "db query error:{}", e.what());
    return false;
  }
}

StoreFault RequestStorage::RecordAll(const std::vector<RequestPtr>& requests, int running) {
  StoreFault fault = StoreFault::kNone;
  try {
    // All or nothing: after a failed statement SQLite may have rolled the
    // whole transaction back, and rows written after that would stand
    // outside it while their ids were taken for lost.
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& r : requests) r->id = InsertRow(*db_, *r, running);
    tx.commit();
    return StoreFault::kNone;
  } catch (const SQLite::Exception& e) {
    fault = FaultOf(e);
    KELVO_LOG(kError, "RequestStorage::RecordRequest", "db query error:{} ({})", e.what(),
              FaultText(fault));
  } catch (const std::exception& e) {
    fault = StoreFault::kOther;
    KELVO_LOG(kError, "RequestStorage::RecordRequest", "db query error:{}", e.what());
  }
  for (const auto& r : requests) r->id = 0;  // rolled back: no row holds them
  return fault;
}

StoreFault RequestStorage::RecordRequests(const std::vector<RequestPtr>& requests, int running) {
  if (!db_) return StoreFault::kOther;
  if (requests.empty()) return StoreFault::kNone;
  StoreFault fault = RecordAll(requests, running);
  // The journal's room first; the reserve only when that is not enough.
  if (RoomMayHelp(fault) && MakeRoom(false)) fault = RecordAll(requests, running);
  if (RoomMayHelp(fault) && MakeRoom(true)) fault = RecordAll(requests, running);
  if (fault == StoreFault::kNone || fault == StoreFault::kLocked || requests.size() == 1)
    return fault;
  // Not all fit: as many as there is room for, in the order reported.
  StoreFault kept_out = StoreFault::kNone;
  for (const auto& r : requests) {
    const StoreFault one = RecordAll({r}, running);
    if (one == StoreFault::kNone) continue;
    kept_out = one;
    if (one != StoreFault::kOther) break;  // the next would find the same
  }
  return kept_out;
}

bool RequestStorage::MakeRoom(bool reserve) {
  bool freed = false;
  if (reserve) {
    if (!reserve_ || !reserve_->Release()) return false;
    KELVO_LOG(kError, "RequestStorage::RecordRequest",
              "db query error:the disk is full, the store's reserve deleted to make room, path: {}",
              Utf8FromPath(reserve_->file()));
    freed = true;
  }
  try {
    // Not waiting for readers of other processes: one that reads keeps the
    // journal as it is, and the write is tried again all the same.
    db_->setBusyTimeout(0);
    SQLite::Statement checkpoint(*db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (checkpoint.executeStep() && checkpoint.getColumn(0).getInt() == 0) freed = true;
  } catch (const std::exception& e) {
    KELVO_LOG(kError, "RequestStorage::RecordRequest", "db query error:checkpoint: {}", e.what());
  }
  db_->setBusyTimeout(busy_ms_);
  return freed;
}

}  // namespace velmora::report
