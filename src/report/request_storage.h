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

// Compact JSON object of the parameters, keys in byte order.
std::string ParamsToJson(const ParamMap& params);

class RequestStorage {
 public:
  // How long a statement waits for another process's transaction on the file.
  static constexpr int kBusyTimeoutMs = 5000;

  explicit RequestStorage(RequestFactory factory);
  ~RequestStorage();
  RequestStorage(const RequestStorage&) = delete;
  RequestStorage& operator=(const RequestStorage&) = delete;

  // The database file for a data folder and key: `data_dir`, or the default
  // folder (roaming app data \Halvorn\kelvo, both levels created), then
  // "kc_<key>_0e.db".
  static std::filesystem::path DatabasePath(const std::string& data_dir,
                                            const std::string& app_key);

  bool Init(const std::string& data_dir, const std::string& app_key);
  bool UpdateRequestState();
  bool RecordRequest(const KelvoRequest& request, int running, int64_t& new_id);
  // RecordRequest for each request inside one transaction; sets each id (0 for
  // a row that could not be written).
  void RecordRequests(const std::vector<RequestPtr>& requests, int running);
  bool DeleteRequest(int64_t id);
  bool UpdateRequest(const KelvoRequest& request);
  bool UpdateFailedRequest(const KelvoRequest& request);
  std::vector<RequestPtr> LoadPendingRequests();

  const std::filesystem::path& path() const { return path_; }

  // Runs the operations made during its life in one transaction, so that a
  // round of settled uploads costs one sync of the file, not one per row.
  // A failure to begin or to commit is logged; the operations then stand
  // each on its own (begin) or are undone (commit) and come again later.
  class Batch {
   public:
    explicit Batch(RequestStorage* storage);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    std::unique_ptr<SQLite::Transaction> tx_;
  };

 private:
  enum class Opened { kReady, kDamaged, kFailed };
  Opened Open();
  Opened CreateTableIfNotExist();
  bool Update(const KelvoRequest& request, bool park);

  RequestFactory factory_;
  std::filesystem::path path_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<platform::NamedMutex> instance_lock_;
};

}  // namespace velmora::report
