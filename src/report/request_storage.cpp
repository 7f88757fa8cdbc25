#include "report/request_storage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/shared_block.h"
#include "platform/win_path.h"
#include "report/damaged_store.h"
#include "report/sdk_log.h"
#include "report/store_reserve.h"
#include "report/utf8_path.h"

namespace velmora::report {
namespace {

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void PowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2) {
    sqlite3_result_error(ctx, "POWER takes two arguments", -1);
    return;
  }
  sqlite3_result_double(ctx, std::pow(sqlite3_value_double(argv[0]),
                                      sqlite3_value_double(argv[1])));
}

// Creates `dir` when missing; true when it exists afterwards.
bool EnsureFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  platform::CreateFolder(dir, ec);
  return platform::IsFolder(dir);
}

std::string DefaultFolder() {
  const std::wstring roaming = platform::RoamingAppDataFolder();
  auto level1 = platform::ToHostPath(roaming + L"\\Halvorn");
  auto level2 = platform::ToHostPath(roaming + L"\\Halvorn\\kelvo");
  if (!level1 || !level2) return {};
  std::error_code ec;  // the roaming folder itself is missing on a fresh profile
  platform::CreateFolders(level1->parent_path(), ec);
  if (!EnsureFolder(*level1) || !EnsureFolder(*level2)) return {};
  return Utf8FromPath(*level2);
}

ParamMap ParseParams(const std::string& text) {
  const auto doc = nlohmann::json::parse(text);
  if (!doc.is_object()) throw std::runtime_error("event_content is not a JSON object");
  ParamMap out;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) throw std::runtime_error("event_content value is not a string");
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

}  // namespace

std::string ParamsToJson(const ParamMap& params) {
  return nlohmann::json(params).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RequestStorage::RequestStorage(RequestFactory factory)
    : RequestStorage(std::move(factory), &MoveDamagedStoreAside) {}

RequestStorage::RequestStorage(RequestFactory factory, MoveAside move_aside)
    : factory_(std::move(factory)), move_aside_(std::move(move_aside)) {}

void RequestStorage::SetBusyTimeout(int ms) {
  busy_ms_ = ms;
  if (db_) db_->setBusyTimeout(ms);
}
RequestStorage::~RequestStorage() = default;

std::filesystem::path RequestStorage::DatabasePath(const std::string& data_dir,
                                                   const std::string& app_key) {
  const std::string folder = data_dir.empty() ? DefaultFolder() : data_dir;
  const std::string name = "kc_" + app_key + "_" + "0e" + ".db";
  if (folder.empty()) return name;
  return PathFromUtf8(folder) / name;
}

bool RequestStorage::Init(const std::string& data_dir, const std::string& app_key) {
  path_ = DatabasePath(data_dir, app_key);
  // Openers of one store take turns, so that a damaged file is moved aside
  // once, and never a fresh store that another opener has just made.
  platform::NamedMutex opening("TKelvoStoreOpen_" + app_key);
  const bool turn = opening.lock();
  if (!ClearBlockers()) {
    path_ = FreshNameBeside(path_);
    KELVO_LOG(kError, "RequestStorage::Init", "db init error:store taken over to {}",
              Utf8FromPath(path_));
  }
  room_made_at_open_ = false;
  reserve_ = std::make_unique<StoreReserve>(StoreReserve::FileFor(path_), vfs_);
  Opened opened = StoreFilesBlocked(path_) ? Opened::kFailed : OpenMakingRoom();
  if (opened == Opened::kDamaged) {
    db_.reset();
    const auto aside = move_aside_(path_);
    if (aside.empty()) {
      KELVO_LOG(kError, "RequestStorage::Init",
                "db init error:damaged store cannot be moved aside, path: {}", Utf8FromPath(path_));
      open_fault_ = StoreFault::kDamaged;
    } else {
      KELVO_LOG(kError, "RequestStorage::Init", "db init error:damaged store moved to {}, path: {}",
                Utf8FromPath(aside), Utf8FromPath(path_));
      opened = OpenMakingRoom();
    }
  }
  // Kept while all is well; a run that had to delete it to open the store
  // leaves it for a run that finds room again.
  if (opened == Opened::kReady && !room_made_at_open_ && !reserve_->Ensure()) {
    KELVO_LOG(kError, "RequestStorage::Init", "db init error:no room for the store's reserve, path: {}",
              Utf8FromPath(reserve_->file()));
  }
  if (turn) opening.unlock();
  if (opened != Opened::kReady) {
    db_.reset();
    if (open_fault_ == StoreFault::kNone) open_fault_ = StoreFault::kOther;
    KELVO_LOG(kError, "RequestStorage::Init", "db init error:no store, {}, path: {}",
              FaultText(open_fault_), Utf8FromPath(path_));
    return false;
  }
  open_fault_ = StoreFault::kNone;
  instance_lock_ = std::make_unique<platform::NamedMutex>("TKelvoClient_" + app_key);
  return UpdateRequestState();
}

bool RequestStorage::ClearBlockers() {
  // A folder (or a pipe, a device) at the store's name fails every open, and
  // the store would live in memory only, losing what was not sent by exit; a
  // pipe would even hold the first read. Moved aside like a damaged file.
  // A journal file that is no file goes alone: the store beside it is sound.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path name = path_;
    name += suffix;
    if (!NotARegularFile(name)) continue;
    const auto aside = move_aside_(name);
    if (aside.empty()) {
      KELVO_LOG(kError, "RequestStorage::Init", "db init error:{} is no file and cannot be moved",
                Utf8FromPath(name));
    } else {
      KELVO_LOG(kError, "RequestStorage::Init", "db init error:{} is no file, moved to {}",
                Utf8FromPath(name), Utf8FromPath(aside));
    }
  }
  return !StoreFilesBlocked(path_);
}

RequestStorage::Opened RequestStorage::Open() {
  open_fault_ = StoreFault::kNone;
  try {
    db_ = std::make_unique<SQLite::Database>(Utf8FromPath(path_),
                                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, vfs_);
    // Other processes of the key write to the same file: wait for their
    // transactions instead of failing with "database is locked".
    db_->setBusyTimeout(busy_ms_);
  } catch (const SQLite::Exception& e) {
    open_fault_ = FaultOf(e);
    KELVO_LOG(kError, "RequestStorage::Init", "db init error:{} ({}), path: {}", e.what(),
              FaultText(open_fault_), Utf8FromPath(path_));
    return Opened::kFailed;
  } catch (const std::exception& e) {
    open_fault_ = StoreFault::kOther;
    KELVO_LOG(kError, "RequestStorage::Init", "db init error:{}, path: {}", e.what(),
              Utf8FromPath(path_));
    return Opened::kFailed;
  }
  return CreateTableIfNotExist();
}

RequestStorage::Opened RequestStorage::OpenMakingRoom() {
  Opened opened = Open();
  // A full disk can keep the store from opening at all (its shared-memory
  // index and journal are files too): the reserve makes room for them. An
  // I/O error may also pass: without a store, every event of the run that
  // is not delivered by exit is lost.
  if (opened == Opened::kFailed && RoomMayHelp(open_fault_)) {
    db_.reset();
    if (reserve_->Release()) {
      room_made_at_open_ = true;
      KELVO_LOG(kError, "RequestStorage::Init",
                "db init error:{}, the store's reserve deleted to make room, path: {}",
                FaultText(open_fault_), Utf8FromPath(reserve_->file()));
    }
    opened = Open();
  }
  return opened;
}

RequestStorage::Opened RequestStorage::CreateTableIfNotExist() {
  try {
    db_->createFunction("POWER", 2, true, nullptr, &PowerFunction);
    db_->exec(
        "CREATE TABLE IF NOT EXISTS kelvo_events(id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "event_code TEXT,priority INTEGER,report_count INTEGER,event_time BIGINT,"
        "event_content BLOB,last_upload_failed_time INTEGER,running INTEGER)");
    SQLite::Statement test(*db_, "SELECT POWER(2, 2)");
    test.executeStep();
    // A table of another shape, or damaged pages, would fail every later
    // statement in every later run: such a file is replaced, not kept using.
    // Checked before the journal mode is set, which would write to the file.
    std::string problem = SchemaProblem(*db_);
    if (problem.empty()) problem = IntegrityProblem(*db_);
    if (!problem.empty()) {
      KELVO_LOG(kError, "RequestStorage::CreateTableIfNotExist", "db query error:{}", problem);
      return Opened::kDamaged;
    }
    db_->exec("PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;");
    return Opened::kReady;
  } catch (const SQLite::Exception& e) {
    open_fault_ = FaultOf(e);
    KELVO_LOG(kError, "RequestStorage::CreateTableIfNotExist", "db query error:{} ({})", e.what(),
              FaultText(open_fault_));
    return IsDamage(e) ? Opened::kDamaged : Opened::kFailed;
  } catch (const std::exception& e) {
    open_fault_ = StoreFault::kOther;
    KELVO_LOG(kError, "RequestStorage::CreateTableIfNotExist", "db query error:{}", e.what());
    return Opened::kFailed;
  }
}

bool RequestStorage::UpdateRequestState() {
  if (!db_) return false;
  // Only the first process of this key resets the flags; a later one would
  // otherwise take over requests the first still holds.
  if (!instance_lock_ || !instance_lock_->try_lock()) return true;
  try {
    // Rows up to here are earlier processes'; those this one adds come later.
    reset_upto_ = db_->execAndGet("SELECT IFNULL(MAX(id), 0) FROM kelvo_events").getInt64();
    db_->exec("UPDATE kelvo_events SET running = 0");
    KELVO_LOG(kError, "RequestStorage::UpdateRequestState", "update db state........");
    return true;
  } catch (const SQLite::Exception& e) {
    const StoreFault fault = FaultOf(e);
    if (fault != StoreFault::kLocked && !RoomMayHelp(fault)) {
      open_fault_ = fault;
      KELVO_LOG(kError, "RequestStorage::UpdateRequestState", "db query error:{} ({})", e.what(),
                FaultText(fault));
      return false;
    }
    // Another program holds the file (a backup, a scanner), or the disk is
    // full (a run killed on a full disk left its journal behind). The store
    // is still usable, and room can be made for new events; the reset waits
    // for the first load, which reads nothing before it.
    KELVO_LOG(kError, "RequestStorage::UpdateRequestState", "db query error:{} ({}), reset deferred",
              e.what(), FaultText(fault));
    reset_pending_ = true;
    return true;
  } catch (const std::exception& e) {
    KELVO_LOG(kError, "RequestStorage::UpdateRequestState", "db query error:{}", e.what());
    return false;
  }
}

RequestStorage::Batch::Batch(RequestStorage* storage) {
  if (!storage || !storage->db_) return;
  try {
    tx_ = std::make_unique<SQLite::Transaction>(*storage->db_,
                                                SQLite::TransactionBehavior::IMMEDIATE);
  } catch (const SQLite::Exception& e) {
    KELVO_LOG(kError, "RequestStorage::Batch", "db query error:{}", e.what());
    if (IsBusy(e)) {
      without_waiting_ = storage;
      storage->db_->setBusyTimeout(0);
    }
  } catch (const std::exception& e) {
    KELVO_LOG(kError, "RequestStorage::Batch", "db query error:{}", e.what());
  }
}

RequestStorage::Batch::~Batch() {
  if (without_waiting_) without_waiting_->db_->setBusyTimeout(without_waiting_->busy_ms_);
  if (!tx_) return;
  try {
    tx_->commit();
  } catch (const std::exception& e) {
    KELVO_LOG(kError, "RequestStorage::Batch", "db query error:{}", e.what());
  }
}

bool RequestStorage::DeleteRequest(int64_t id) {
  if (!db_) return false;
  try {
    return db_->exec("DELETE FROM kelvo_events WHERE id=" + std::to_string(id)) == 1;
  } catch (const SQLite::Exception& e) {
    KELVO_LOG(kError, "RequestStorage::DeleteRequest", "db query error:{} ({})", e.what(),
              FaultText(FaultOf(e)));
    return false;
  } catch (const std::exception& e) {
    KELVO_LOG(kError, "RequestStorage::DeleteRequest", "db query error:{}", e.what());
    return false;
  }
}

bool RequestStorage::Update(const KelvoRequest& r, bool park) {
  if (!db_) return false;
  try {
    const std::string sql =
        park ? "UPDATE kelvo_events SET event_content = ?, report_count = ?, "
               "last_upload_failed_time = ?, running = ? WHERE id=" +
                   std::to_string(r.id)
             : "UPDATE kelvo_events SET event_content = ?, report_count = ?, "
               "last_upload_failed_time = ? WHERE id=" +
                   std::to_string(r.id);
    SQLite::Statement update(*db_, sql);
    update.bind(1, ParamsToJson(r.params));
    update.bind(2, static_cast<int64_t>(r.report_count));
    update.bind(3, NowSeconds());
    if (park) update.bind(4, static_cast<int64_t>(0));
    update.exec();
    return true;
  } catch (const SQLite::Exception& e) {
    KELVO_LOG(kError, park ? "RequestStorage::UpdateFailedRequest" : "RequestStorage::UpdateRequest",
              "db query error:{} ({})", e.what(), FaultText(FaultOf(e)));
    return false;
  } catch (const std::exception& e) {
    KELVO_LOG(kError, park ? "RequestStorage::UpdateFailedRequest" : "RequestStorage::UpdateRequest",
              "db query error:{}", e.what());
    return false;
  }
}

bool RequestStorage::UpdateRequest(const KelvoRequest& r) { return Update(r, false); }
bool RequestStorage::UpdateFailedRequest(const KelvoRequest& r) { return Update(r, true); }

void RequestStorage::ResetLeftRunning() {
  if (!reset_pending_) return;
  db_->exec("UPDATE kelvo_events SET running = 0 WHERE id <= " + std::to_string(reset_upto_));
  KELVO_LOG(kError, "RequestStorage::UpdateRequestState", "update db state........");
}

std::vector<RequestPtr> RequestStorage::LoadPendingRequests() {
  std::vector<RequestPtr> loaded;
  if (!db_) return loaded;
  const std::string now = std::to_string(NowSeconds());
  const std::string query =
      "SELECT * FROM kelvo_events WHERE running = 0 AND  ( report_count < 10 OR  ( " + now +
      " - last_upload_failed_time )  >  POWER(  ( report_count - 3 + 1 ) ,  2  )  )  "
      "ORDER BY priority DESC  , id ASC  , report_count DESC  LIMIT 10";
  try {
    // IMMEDIATE: the marks that follow the read must not find the file
    // taken by another process's writer half way through.
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    ResetLeftRunning();
    // A failure stamped in the future (the clock has since been set back)
    // would hold its row until the clock caught up, perhaps for a year: the
    // back-off runs from now instead.
    db_->exec("UPDATE kelvo_events SET last_upload_failed_time = " + now +
              " WHERE last_upload_failed_time > " + now);
    SQLite::Statement select(*db_, query);
    SQLite::Statement mark(*db_, "UPDATE kelvo_events SET running=1 WHERE id=?");
    std::vector<int64_t> damaged;
    while (select.executeStep()) {
      const int64_t id = select.getColumn(0).getInt64();
      const std::string code = select.getColumn(1).getString();
      ParamMap params;
      try {
        params = ParseParams(select.getColumn(5).getString());
      } catch (const std::exception& e) {
        // One such row would otherwise end every load, and nothing stored
        // would ever be sent again.
        KELVO_LOG(kError, "RequestStorage::LoadPendingRequests",
                  "LoadPendingRequests db error:row {} dropped, its content does not decode: {}",
                  id, e.what());
        damaged.push_back(id);
        continue;
      }
      RequestPtr r = factory_(code, std::move(params));
      r->id = id;
      r->priority = select.getColumn(2).getInt();
      r->report_count = static_cast<uint32_t>(select.getColumn(3).getInt64());
      r->event_time = select.getColumn(4).getInt64();
      loaded.push_back(std::move(r));
      mark.bind(1, id);
      mark.exec();
      mark.reset();
    }
    for (const int64_t id : damaged)
      db_->exec("DELETE FROM kelvo_events WHERE id=" + std::to_string(id));
    tx.commit();
    reset_pending_ = false;
  } catch (const std::exception& e) {
    // The transaction's destructor rolls the marks back; nothing of this load is used.
    KELVO_LOG(kError, "RequestStorage::LoadPendingRequests", "LoadPendingRequests db error:{}",
              e.what());
    loaded.clear();
  }
  return loaded;
}

}  // namespace velmora::report
