/*
 * Keeps a tree of hives, keys and typed values in one SQLite file. Key and value operations go
 * through OnKey, which splits the path, begins a transaction, walks down from the hive with
 * FindKey and hands the row id to a small lambda that does the work. One mutex per store guards
 * the connection and the error text, so the lambdas call Impl helpers and not the public methods,
 * which would lock again. SQLite failures go through Fail, whose text LastError returns.
 * SystemRegistry picks the store that belongs to the current prefix directory.
 */
#include "platform/registry_database.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "platform/prefix.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

// Several processes share the file; a writer waits this long for another's
// transaction before giving up with an error.
constexpr int kBusyTimeoutMs = 30000;

// Runs on every open, hence IF NOT EXISTS. SQLite assigns ids from 1 upwards, so parent 0 cannot
// be mistaken for a real key. The hive column holds the numeric value of the enum; renumbering
// Hive would move existing keys to another hive.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  hive INTEGER NOT NULL,
  parent INTEGER NOT NULL,          -- 0 for a key directly below its hive
  name TEXT NOT NULL,               -- as created
  name_folded TEXT NOT NULL,        -- upper case, for lookups
  UNIQUE(hive, parent, name_folded));
CREATE TABLE IF NOT EXISTS "values"(
  key_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key_id, name_folded));
)sql";

// Stored name_folded columns and lookups both use this, so a different folding would make rows
// already in a file unfindable.
std::string Folded(std::wstring_view name) { return WideToUtf8(ToUpper(name)); }

// "A\B\C" -> {"A","B","C"}; leading and trailing "\" are ignored, an empty
// name in the middle makes the path invalid.
bool SplitKeyPath(std::wstring_view key, std::vector<std::wstring>& parts) {
  parts.clear();
  while (!key.empty() && key.front() == L'\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == L'\\') key.remove_suffix(1);
  // A path of nothing but separators is valid and has no parts; OnKey decides whether the hive may
  // stand for it.
  if (key.empty()) return true;
  size_t start = 0;
  while (true) {
    // For "A\B" the first find gives 1, so "A" is taken and start becomes 2; the next gives npos
    // and the rest, "B", ends the loop. For "A\\B" the second find gives 2 again, the part is
    // empty and the path is refused.
    const size_t end = key.find(L'\\', start);
    std::wstring_view part = key.substr(start, end == std::wstring_view::npos ? key.npos : end - start);
    if (part.empty()) return false;
    parts.emplace_back(part);
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

// How an operation uses its key: inside a reading or writing transaction,
// whether missing keys are made, and whether the hive itself (an empty path)
// may stand for the key.
struct KeyUse {
  bool write = false;
  bool create = false;
  bool hive_allowed = false;
};
constexpr KeyUse kRead{};
constexpr KeyUse kReadKeyOrHive{.hive_allowed = true};
constexpr KeyUse kWrite{.write = true};
constexpr KeyUse kCreate{.write = true, .create = true};

// A prepared statement that finalises itself.
class Stmt {
 public:
  // The first failing code stays in rc_: later binds are skipped and Step returns it, so callers
  // chain binds and check only the result of Step.
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool prepared() const { return rc_ == SQLITE_OK; }
  Stmt& Bind(int i, int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Stmt& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because callers bind temporaries such as
    // Folded(name) that are gone when Step runs.
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Bind(int i, const std::vector<uint8_t>& v) {
    // A zero-length blob still has to be a blob, not NULL.
    static const uint8_t kEmpty = 0;
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_blob(stmt_, i, v.empty() ? &kEmpty : v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return rc_;
    rc_ = sqlite3_step(stmt_);
    return rc_;
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    // The text is fetched before its length, since fetching may convert the column and the byte
    // count must be that of the converted form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::vector<uint8_t> Blob(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    // SQLite answers null for a zero-length blob, which becomes an empty vector here.
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

}  // namespace

struct RegistryDatabase::Impl {
  // Not recursive, and not taken by Open and Close below: the constructor and destructor run
  // alone, and RegistryDatabase::Close locks first.
  std::mutex mu;
  sqlite3* db = nullptr;
  bool ok = false;
  std::string error;
  std::filesystem::path path;

  ~Impl() { Close(); }

  void Close() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    ok = false;
  }

  // Must run before any further call on the connection, because sqlite3_errmsg describes the
  // latest one. A later successful operation does not clear the text.
  RegStatus Fail(const char* what) {
    error = path.string() + ": " + what + ": " + (db ? sqlite3_errmsg(db) : "no database");
    return RegStatus::kStoreError;
  }

  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  void Open() {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // sqlite creates the file only when it is missing; a file that is not a
    // database fails below with SQLITE_NOTADB and is left exactly as it was.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, so the message is read from it
      // before Close releases it.
      Fail("cannot open");
      Close();
      return;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Switching a new file to WAL can answer "locked" without waiting while
    // another process does the same, so the set-up is retried until the
    // busy time-out has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    const char* failed = nullptr;
    while (true) {
      failed = nullptr;
      // WAL cannot be switched on inside a transaction, so it comes before BEGIN. IMMEDIATE takes
      // the write lock up front, so processes starting together create the tables one after the
      // other.
      if (!Exec("PRAGMA journal_mode=WAL") || !Exec("BEGIN IMMEDIATE")) {
        failed = "cannot open";
      } else if (!Exec(kSchema)) {
        failed = "cannot read the schema";
      } else if (!Exec("COMMIT")) {
        failed = "cannot open";
      }
      if (!failed) break;
      // Read before ROLLBACK can overwrite it. The mask reduces an extended code to its primary
      // one: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
      const int code = sqlite3_errcode(db) & 0xFF;
      Fail(failed);
      Exec("ROLLBACK");
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() > deadline) {
        Close();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Drops the message of an earlier attempt that was retried.
    error.clear();
    ok = true;
  }

  // Runs `body` inside one transaction (IMMEDIATE for writes so that two
  // writers queue on the busy timeout instead of failing on upgrade); commits
  // only when it answers kOk.
  template <typename F>
  RegStatus Transaction(bool write, F&& body) {
    std::lock_guard<std::mutex> lock(mu);
    // The error text is left alone, so it still tells why the store failed to open or that it was
    // closed.
    if (!ok) return RegStatus::kStoreError;
    if (!Exec(write ? "BEGIN IMMEDIATE" : "BEGIN")) return Fail("cannot begin a transaction");
    // Statements are local to the body and finalised when it returns, so none is pending at COMMIT
    // or ROLLBACK.
    RegStatus status = body();
    // A read that answers kNotFound is a normal end and commits too. A write that answers anything
    // but kOk is undone: if SetValue on a new "A\B" fails at the value, the rows for A and B go as
    // well.
    if (status == RegStatus::kOk || (!write && status != RegStatus::kStoreError)) {
      if (Exec("COMMIT")) return status;
      status = Fail("cannot commit");
    }
    Exec("ROLLBACK");
    return status;
  }

  // Finds (and with `create` makes) the key; id 0 stands for the hive itself.
  RegStatus FindKey(Hive hive, const std::vector<std::wstring>& parts, bool create, int64_t& id) {
    id = 0;
    // The id found at one level is the parent for the next. With "A\B" and only A present as id 1,
    // the first pass finds 1; the second looks for B under parent 1 and, with `create`, inserts it
    // there.
    for (const auto& part : parts) {
      const std::string folded = Folded(part);
      Stmt find(db, "SELECT id FROM keys WHERE hive=?1 AND parent=?2 AND name_folded=?3");
      find.Bind(1, static_cast<int64_t>(hive)).Bind(2, id).Bind(3, folded);
      const int rc = find.Step();
      if (rc == SQLITE_ROW) {
        id = find.Int(0);
        continue;
      }
      if (rc != SQLITE_DONE) return Fail("cannot read a key");
      if (!create) return RegStatus::kNotFound;
      Stmt insert(db, "INSERT INTO keys(hive,parent,name,name_folded) VALUES(?1,?2,?3,?4)");
      insert.Bind(1, static_cast<int64_t>(hive)).Bind(2, id).Bind(3, WideToUtf8(part)).Bind(4, folded);
      if (insert.Step() != SQLITE_DONE) return Fail("cannot create a key");
      // The rowid belongs to the connection, and the mutex held by Transaction keeps another
      // thread from inserting in between.
      id = sqlite3_last_insert_rowid(db);
    }
    return RegStatus::kOk;
  }

  // Splits `key`, finds it inside one transaction and runs `body(id)` on it.
  template <typename F>
  RegStatus OnKey(Hive hive, std::wstring_view key, KeyUse use, F&& body) {
    // A bad path is refused before the store is touched, so even a closed store answers
    // kInvalidArgument for it.
    std::vector<std::wstring> parts;
    if (!SplitKeyPath(key, parts) || (parts.empty() && !use.hive_allowed))
      return RegStatus::kInvalidArgument;
    return Transaction(use.write, [&] {
      int64_t id;
      const RegStatus st = FindKey(hive, parts, use.create, id);
      return st == RegStatus::kOk ? body(id) : st;
    });
  }

  RegStatus CountSubkeys(int64_t id, int64_t& count) {
    // Ids are unique across hives, so no hive filter is needed for a real key. It would be for id
    // 0, which all hives share.
    Stmt s(db, "SELECT count(*) FROM keys WHERE parent=?1");
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) return Fail("cannot read a key");
    count = s.Int(0);
    return RegStatus::kOk;
  }

  // `which` is pasted into both statements as SQL, so callers pass fixed literals, with ?1 as the
  // id. Values must go first: DeleteTree's query finds descendants through the keys table, and
  // once those rows are gone their values would stay behind for a key that reuses the id.
  RegStatus DeleteIds(const char* which, int64_t id) {
    Stmt values(db, (std::string("DELETE FROM \"values\" WHERE key_id IN (") + which + ")").c_str());
    values.Bind(1, id);
    if (values.Step() != SQLITE_DONE) return Fail("cannot delete values");
    Stmt keys(db, (std::string("DELETE FROM keys WHERE id IN (") + which + ")").c_str());
    keys.Bind(1, id);
    if (keys.Step() != SQLITE_DONE) return Fail("cannot delete a key");
    return RegStatus::kOk;
  }
};

RegistryDatabase::RegistryDatabase(const std::filesystem::path& db_path) : impl_(std::make_unique<Impl>()) {
  impl_->path = db_path;
  // A failed open shows in ok() and LastError() and is not tried again later.
  impl_->Open();
}

RegistryDatabase::~RegistryDatabase() = default;

bool RegistryDatabase::ok() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->ok;
}

std::string RegistryDatabase::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->error;
}

void RegistryDatabase::Close() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->Close();
  impl_->error = impl_->path.string() + ": closed";
}

RegStatus RegistryDatabase::CreateKey(Hive hive, std::wstring_view key) {
  // FindKey has made the missing levels before the body runs, so nothing is left to do. An
  // existing key answers kOk too.
  return impl_->OnKey(hive, key, kCreate, [](int64_t) { return RegStatus::kOk; });
}

RegStatus RegistryDatabase::OpenKey(Hive hive, std::wstring_view key) {
  return impl_->OnKey(hive, key, kReadKeyOrHive, [](int64_t) { return RegStatus::kOk; });
}

RegStatus RegistryDatabase::DeleteKey(Hive hive, std::wstring_view key) {
  return impl_->OnKey(hive, key, kWrite, [&](int64_t id) {
    // Counting and deleting share one IMMEDIATE transaction, so no other process can add a subkey
    // in between.
    int64_t subkeys = 0;
    if (const RegStatus st = impl_->CountSubkeys(id, subkeys); st != RegStatus::kOk) return st;
    if (subkeys > 0) return RegStatus::kHasSubkeys;
    return impl_->DeleteIds("?1", id);
  });
}

RegStatus RegistryDatabase::DeleteTree(Hive hive, std::wstring_view key) {
  return impl_->OnKey(hive, key, kWrite, [&](int64_t id) {
    // Starts with the key and keeps adding children of the rows found: with A=1, B=2 under 1 and
    // C=3 under 2 it yields 1, 2 and 3.
    return impl_->DeleteIds(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
        "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) SELECT id FROM tree",
        id);
  });
}

RegStatus RegistryDatabase::EnumSubkeys(Hive hive, std::wstring_view key, std::vector<std::wstring>& names) {
  names.clear();
  return impl_->OnKey(hive, key, kReadKeyOrHive, [&](int64_t id) {
    // The hive has to be in the filter because top-level keys of all hives have parent 0.
    Stmt s(impl_->db, "SELECT name FROM keys WHERE hive=?1 AND parent=?2 ORDER BY name_folded");
    s.Bind(1, static_cast<int64_t>(hive)).Bind(2, id);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) names.push_back(Utf8ToWide(s.Text(0)));
    if (rc != SQLITE_DONE) return impl_->Fail("cannot list subkeys");
    return RegStatus::kOk;
  });
}

RegStatus RegistryDatabase::QueryValue(Hive hive, std::wstring_view key, std::wstring_view name, RegValue& out) {
  return impl_->OnKey(hive, key, kRead, [&](int64_t id) {
    Stmt s(impl_->db, "SELECT type, data FROM \"values\" WHERE key_id=?1 AND name_folded=?2");
    s.Bind(1, id).Bind(2, Folded(name));
    const int rc = s.Step();
    // The same answer as for a missing key; `out` is written only on success.
    if (rc == SQLITE_DONE) return RegStatus::kNotFound;
    if (rc != SQLITE_ROW) return impl_->Fail("cannot read a value");
    out.type = static_cast<uint32_t>(s.Int(0));
    out.data = s.Blob(1);
    return RegStatus::kOk;
  });
}

RegStatus RegistryDatabase::SetValue(Hive hive, std::wstring_view key, std::wstring_view name,
                                  const RegValue& value) {
  // Missing keys on the path are made first. Overwriting updates the row in place, so the value
  // also keeps its position in EnumValues.
  return impl_->OnKey(hive, key, kCreate, [&](int64_t id) {
    // The name keeps the case it was first written with, like a key's.
    Stmt s(impl_->db,
           "INSERT INTO \"values\"(key_id,name,name_folded,type,data) VALUES(?1,?2,?3,?4,?5) "
           "ON CONFLICT(key_id,name_folded) DO UPDATE SET type=excluded.type, data=excluded.data");
    s.Bind(1, id).Bind(2, WideToUtf8(name)).Bind(3, Folded(name)).Bind(4, static_cast<int64_t>(value.type))
        .Bind(5, value.data);
    if (s.Step() != SQLITE_DONE) return impl_->Fail("cannot write a value");
    return RegStatus::kOk;
  });
}

RegStatus RegistryDatabase::DeleteValue(Hive hive, std::wstring_view key, std::wstring_view name) {
  return impl_->OnKey(hive, key, kWrite, [&](int64_t id) {
    Stmt s(impl_->db, "DELETE FROM \"values\" WHERE key_id=?1 AND name_folded=?2");
    s.Bind(1, id).Bind(2, Folded(name));
    if (s.Step() != SQLITE_DONE) return impl_->Fail("cannot delete a value");
    // Refers to the DELETE just run; zero rows means there was no such value.
    return sqlite3_changes(impl_->db) > 0 ? RegStatus::kOk : RegStatus::kNotFound;
  });
}

RegStatus RegistryDatabase::EnumValues(Hive hive, std::wstring_view key,
                                    std::vector<std::pair<std::wstring, RegValue>>& values) {
  values.clear();
  return impl_->OnKey(hive, key, kReadKeyOrHive, [&](int64_t id) {
    if (id == 0) return RegStatus::kOk;  // a hive itself holds no values
    // A new row gets a higher rowid than those present, so values come in the order they were
    // first written.
    Stmt s(impl_->db, "SELECT name, type, data FROM \"values\" WHERE key_id=?1 ORDER BY rowid");
    s.Bind(1, id);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      values.emplace_back(Utf8ToWide(s.Text(0)), RegValue{static_cast<uint32_t>(s.Int(1)), s.Blob(2)});
    if (rc != SQLITE_DONE) return impl_->Fail("cannot list values");
    return RegStatus::kOk;
  });
}

RegistryStore& SystemRegistry() {
  static std::mutex mu;
  static std::filesystem::path current_path;
  static std::unique_ptr<RegistryDatabase> current;
  // Stores of earlier prefixes stay alive (closed) so that a reference taken
  // before the switch never dangles.
  static std::vector<std::unique_ptr<RegistryDatabase>> retired;

  std::lock_guard<std::mutex> lock(mu);
  const std::filesystem::path path = PrefixDir() / "registry.db";
  if (!current || path != current_path) {
    if (current) {
      // Waits for an operation in progress; afterwards holders of the old reference get
      // kStoreError. Going back to that prefix later opens a new store, not the retired one.
      current->Close();
      retired.push_back(std::move(current));
    }
    current = std::make_unique<RegistryDatabase>(path);
    current_path = path;
  }
  return *current;
}

}  // namespace velmora::platform
