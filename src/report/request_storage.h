#pragma once
// The SQLite event store: every reported event that the service has not yet
// taken, so that events survive failed uploads, crashes and the end of the
// process. Used only from the transport manager's thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/kelvo_request.h"
#include "report/store_fault.h"

namespace SQLite {
class Database;
class Transaction;
}  // namespace SQLite
namespace velmora::platform {
class NamedMutex;
}

namespace velmora::report {

// Builds a request (uploader chosen, body packed) from a stored row.
using RequestFactory = std::function<RequestPtr(std::string event_code, ParamMap params)>;
// Moves a damaged store file (or whatever stands at its name) aside; returns
// its new name, or "" when it could not be moved.
using MoveAside = std::function<std::filesystem::path(const std::filesystem::path&)>;

// Compact JSON object of the parameters, keys in byte order.
std::string ParamsToJson(const ParamMap& params);

class StoreReserve;

class RequestStorage {
 public:
  // How long a statement waits for another process's transaction on the file.
  static constexpr int kBusyTimeoutMs = 5000;

  explicit RequestStorage(RequestFactory factory);
  // With a mover of the caller's (tests: one that cannot move).
  RequestStorage(RequestFactory factory, MoveAside move_aside);
  ~RequestStorage();
  RequestStorage(const RequestStorage&) = delete;
  RequestStorage& operator=(const RequestStorage&) = delete;

  // The database file for a data folder and key: `data_dir`, or the default
  // folder (roaming app data \Halvorn\kelvo, both levels created), then
  // "kc_<key>_0e.db".
  static std::filesystem::path DatabasePath(const std::string& data_dir,
                                            const std::string& app_key);

  // The SQLite file layer (VFS) to open the store and its reserve with; ""
  // (the default) is SQLite's own. Tests put a layer there that fills up or
  // fails. Call before Init.
  void UseFileLayer(std::string vfs) { vfs_ = std::move(vfs); }

  // Opens the store, and keeps its reserve of room on the disk
  // (store_reserve.h). False when no store could be opened: open_fault()
  // says why.
  bool Init(const std::string& data_dir, const std::string& app_key);
  // How long a statement waits for another connection's lock (kBusyTimeoutMs
  // until set); at exit the manager shortens it to the time it has left.
  void SetBusyTimeout(int ms);
  bool UpdateRequestState();
  bool RecordRequest(const KelvoRequest& request, int running, int64_t& new_id);
  // RecordRequest for each request inside one transaction; sets each id (0 for
  // a row that could not be written) and returns kNone when all were written.
  // When the store stays locked past the busy time-out, none is written (each
  // on its own would wait again), and the result is kLocked. When the disk is
  // full (or a write fails), room is made (the journal handed back to the
  // file, then the reserve deleted) and the write tried again, then each
  // request alone, in order, until one finds no room: the result is then the
  // fault that kept the rest out.
  StoreFault RecordRequests(const std::vector<RequestPtr>& requests, int running);
  bool DeleteRequest(int64_t id);
  bool UpdateRequest(const KelvoRequest& request);
  bool UpdateFailedRequest(const KelvoRequest& request);
  std::vector<RequestPtr> LoadPendingRequests();

  const std::filesystem::path& path() const { return path_; }
  // Why Init found no usable store (kNone after a good Init).
  StoreFault open_fault() const { return open_fault_; }

  // Runs the operations made during its life in one transaction, so that a
  // round of settled uploads costs one sync of the file, not one per row.
  // A failure to begin or to commit is logged; the operations then stand
  // each on its own (begin) or are undone (commit) and come again later.
  // When the begin found the store locked past the busy time-out, the
  // operations do not wait for it again, each in turn.
  class Batch {
   public:
    explicit Batch(RequestStorage* storage);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    std::unique_ptr<SQLite::Transaction> tx_;
    RequestStorage* without_waiting_ = nullptr;
  };

 private:
  enum class Opened { kReady, kDamaged, kFailed };
  Opened Open();
  Opened OpenMakingRoom();
  // One transaction for all; kNone, or the fault that undid it.
  StoreFault RecordAll(const std::vector<RequestPtr>& requests, int running);
  // Hands the write-ahead journal back to the database file and empties it
  // (the file's free pages take what they can); then, when `reserve`, deletes
  // the reserve. True when something may have freed room.
  bool MakeRoom(bool reserve);
  Opened CreateTableIfNotExist();
  // Moves aside what is not a regular file at the store's names; true when
  // nothing blocks them afterwards.
  bool ClearBlockers();
  // The running flags of rows up to `reset_upto_`, when the reset at Init
  // found the store locked; done by the next load before it reads.
  void ResetLeftRunning();
  bool Update(const KelvoRequest& request, bool park);

  RequestFactory factory_;
  MoveAside move_aside_;
  std::string vfs_;
  StoreFault open_fault_ = StoreFault::kNone;
  std::unique_ptr<StoreReserve> reserve_;
  bool room_made_at_open_ = false;
  int busy_ms_ = kBusyTimeoutMs;
  bool reset_pending_ = false;
  int64_t reset_upto_ = 0;
  std::filesystem::path path_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<platform::NamedMutex> instance_lock_;
};

}  // namespace velmora::report
