/*
 * Checks RequestStorage against real SQLite files, judging it by what its calls return and by what
 * a second connection reads from the table. Tests that use AddRow open the store first, because
 * Init creates the table the direct inserts need. LoadPendingRequests hands out parked rows and
 * marks them running=1, so the order of loads matters within a test. Later tests damage, block or
 * lock the file before Init and let a second RequestStorage on the same folder and key play the
 * next run.
 */
#include "report/request_storage.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "report/damaged_store.h"
#include "report/report_test_support.h"
#include "report/request_storage_test_fixture.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using velmora::testing::TempDir;
using velmora::testing::TempPrefix;

class StoreTest : public testing::StoreFixture {};

TEST_F(StoreTest, FreshProfileCreatesBothFolderLevelsAndTheFile) {
  TempPrefix prefix;
  RequestStorage store(&StoreTest::Make);
  ASSERT_TRUE(store.Init("", "ABCDEF0123456789"));
  const auto folder =
      *platform::ToHostPath(platform::RoamingAppDataFolder() + L"\\Halvorn\\kelvo");
  // The test body makes neither level, so Init has to create the parent as well as the folder
  // itself.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(store.path(), folder / "kc_ABCDEF0123456789_0e.db");
  EXPECT_TRUE(std::filesystem::exists(store.path()));
  // A count of 0 needs the table to exist, so this covers the schema and not just an empty file.
  EXPECT_EQ(testing::QueryInt(store.path(), "SELECT COUNT(*) FROM kelvo_events"), 0);
}

TEST_F(StoreTest, RecordUpdateAndDeleteARow) {
  auto store = Open(Key());
  // The keys go in as b, a and are expected back as a, b, with the Chinese character stored as it
  // is rather than as an escape.
  auto r = Make("dt_clck", {{"b", "2"}, {"a", "中"}});
  // Too large for 32 bits, so a value narrowed on its way into or out of the column would show.
  r->event_time = 1700000000123;
  r->report_count = 0;
  int64_t id = 0;
  // The 1 ends up in the running column, and the id of the new row comes back through the last
  // argument.
  ASSERT_TRUE(store->RecordRequest(*r, 1, id));
  EXPECT_GT(id, 0);
  r->id = id;
  SQLite::Database db(store->path().string());
  {
    // The statement lives in its own scope because a stepped query keeps its read open until it is
    // destroyed. Left open, it could hold up the update below or leave the second query looking at
    // the old state.
    SQLite::Statement q(db, "SELECT event_code, event_content, running, event_time, "
                            "last_upload_failed_time FROM kelvo_events WHERE id=" +
                                std::to_string(id));
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "dt_clck");
    EXPECT_EQ(q.getColumn(1).getString(), R"({"a":"中","b":"2"})");
    EXPECT_EQ(q.getColumn(2).getInt(), 1);
    EXPECT_EQ(q.getColumn(3).getInt64(), 1700000000123);
    EXPECT_EQ(q.getColumn(4).getInt(), 0);
  }
  // The count is set in two places because the update writes both: the report_count column, and
  // the parameters that are stored again as event_content.
  r->report_count = 3;
  r->params["report_count"] = "3";
  ASSERT_TRUE(store->UpdateFailedRequest(*r));
  {
    // The comparison yields 0 or 1, so the check does not depend on the exact second of the
    // failure. Running must be back at 0, or no later load would pick the row up.
    SQLite::Statement q(db, "SELECT report_count, running, last_upload_failed_time > 0, "
                            "event_content FROM kelvo_events WHERE id=" + std::to_string(id));
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 3);
    EXPECT_EQ(q.getColumn(1).getInt(), 0);
    EXPECT_EQ(q.getColumn(2).getInt(), 1);
    EXPECT_NE(q.getColumn(3).getString().find(R"("report_count":"3")"), std::string::npos);
  }
  EXPECT_TRUE(store->DeleteRequest(id));
  EXPECT_FALSE(store->DeleteRequest(id)) << "a missing id deletes nothing";
  // Id 0 is what a request carries while it has no row.
  EXPECT_FALSE(store->DeleteRequest(0));
}

// Below 10 attempts a parked row loads whatever its failure time. From 10 on, (report_count - 2)
// squared seconds must have passed since the last failure.
TEST_F(StoreTest, BackOffDecidesWhichParkedRowsLoad) {
  auto store = Open(Key());
  // Without OPEN_CREATE a missing file makes this throw instead of leaving an empty database
  // behind.
  SQLite::Database db(store->path().string(), SQLite::OPEN_READWRITE);
  struct Case {
    int report_count;
    int64_t failed_ago_s;
    bool loaded;
  } cases[] = {
      {3, 1, true},      // under 10 attempts: at once
      {9, 0, true},
      {10, 60, false},   // (10-2)^2 = 64 s
      {10, 70, true},
      {12, 50, false},   // (12-2)^2 = 100 s
      {12, 95, false},   // still inside 100 s; the exact edge would race the clock
      {12, 105, true},
  };
  // Rows are inserted in the order of the table, so case i gets id i + 1. The expected ids rely on
  // that and come out as 1, 2, 4, 7.
  for (const auto& c : cases) AddRow(db, 0, c.report_count, c.failed_ago_s);
  const auto loaded = store->LoadPendingRequests();
  std::vector<int64_t> ids;
  for (const auto& r : loaded) ids.push_back(r->id);
  std::vector<int64_t> expected;
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].loaded) expected.push_back(static_cast<int64_t>(i + 1));
  EXPECT_EQ(ids, expected);
  // Rows still inside their back-off must keep running=0, or they would never be offered again in
  // this run.
  EXPECT_EQ(testing::QueryInt(store->path(), "SELECT COUNT(*) FROM kelvo_events WHERE running=1"),
            static_cast<int64_t>(expected.size()));
}

// The clock set back: a failure stamped a year ahead would hold its row for
// that year. The load takes such a time as now, so the row waits its back-off
// from now, (10-2)^2 = 64 s here.
TEST_F(StoreTest, AFailureTimeInTheFutureCountsAsNow) {
  auto store = Open(Key());
  SQLite::Database db(store->path().string(), SQLite::OPEN_READWRITE);
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The clock is read before and after the load and the stamp is checked against that range, since
  // an exact match would fail whenever a second ticks over.
  const int64_t before = seconds();
  const int64_t year_ahead = before + 365 * 24 * 3600;
  AddRow(db, 0, 10, 0);
  AddRow(db, 0, 10, 1000);  // failed long ago: its time is left alone
  db.exec("UPDATE kelvo_events SET last_upload_failed_time = " + std::to_string(year_ahead) +
          " WHERE id = 1");
  const auto loaded = store->LoadPendingRequests();
  const int64_t after = seconds();
  // Row 2 failed 1000 s ago, well past its 64 s. Row 1 counts as failed just now, so it has its 64
  // s still to wait.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->id, 2);
  // The corrected time has to be written back. If it were only assumed during the load, each load
  // would take it as now again and the wait would not run down.
  const int64_t stamped =
      testing::QueryInt(store->path(), "SELECT last_upload_failed_time FROM kelvo_events WHERE id=1");
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  // AddRow stored its own reading of the clock minus 1000, taken slightly after `before`. The
  // limit of 900 leaves about 100 s for that gap.
  EXPECT_LT(testing::QueryInt(store->path(),
                              "SELECT last_upload_failed_time FROM kelvo_events WHERE id=2"),
            before - 900);
}

TEST_F(StoreTest, ElevenRowsLoadAsTenThenOneByPriorityThenId) {
  auto store = Open(Key());
  SQLite::Database db(store->path().string(), SQLite::OPEN_READWRITE);
  // Ids 1 to 10 get priority 0 and only the last row, id 11, gets 5, so order by priority and
  // order by id give different results.
  for (int i = 0; i < 11; ++i) AddRow(db, i == 10 ? 5 : 0, 1, 1);
  auto first = store->LoadPendingRequests();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first[0]->id, 11) << "highest priority first";
  EXPECT_EQ(first[0]->priority, 5);
  EXPECT_EQ(first[1]->id, 1);
  // The ten places go to id 11 and then ids 1 to 9, which leaves id 10 for the next load.
  EXPECT_EQ(first[9]->id, 9);
  EXPECT_EQ(first[1]->params.at("k"), "v");
  EXPECT_EQ(first[1]->report_count, 1u);
  EXPECT_EQ(first[1]->event_time, 5);
  // The first ten rows are now running and are passed over, so repeated loads work through the
  // backlog without handing a row out twice.
  auto second = store->LoadPendingRequests();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->id, 10);
  EXPECT_TRUE(store->LoadPendingRequests().empty());
}

TEST_F(StoreTest, RowsThatDoNotDecodeAreDroppedAndTheRestLoads) {
  auto store = Open(Key());
  SQLite::Database db(store->path().string(), SQLite::OPEN_READWRITE);
  AddRow(db, 0, 1, 1);
  AddRow(db, 0, 1, 1, "not json");
  AddRow(db, 0, 1, 1, R"({"k":1})");  // not a map of strings either
  // A good row behind the damaged ones shows that a failed decode does not end the load.
  AddRow(db, 0, 1, 1, R"({"k":"second good"})");
  const auto loaded = store->LoadPendingRequests();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->id, 1);
  EXPECT_EQ(loaded[1]->id, 4);
  EXPECT_EQ(loaded[1]->params.at("k"), "second good");
  EXPECT_EQ(testing::QueryInt(store->path(), "SELECT COUNT(*) FROM kelvo_events"), 2)
      << "the two damaged rows are gone, so they block no later load";
  EXPECT_EQ(testing::QueryInt(store->path(), "SELECT COUNT(*) FROM kelvo_events WHERE running=1"),
            2);
}

// A store that SQLite cannot use is moved aside under a dated name, kept byte
// for byte, and a fresh store takes its place, in this run and the next.
TEST_F(StoreTest, DamagedStoreIsMovedAsideAndAFreshOneServes) {
  // Builds a store with the full set of columns, closes it, and only then applies the damage, so
  // that no open connection or unwritten page interferes with the change to the file.
  const auto healthy_then = [this](const std::filesystem::path& file, auto&& damage) {
    {
      SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      db.exec("CREATE TABLE kelvo_events(id INTEGER PRIMARY KEY AUTOINCREMENT,event_code TEXT,"
              "priority INTEGER,report_count INTEGER,event_time BIGINT,event_content BLOB,"
              "last_upload_failed_time INTEGER,running INTEGER)");
      SQLite::Transaction tx(db);
      // Each content is 208 bytes, so 2000 rows make more than 400 KB and a cut at half the size
      // takes away pages of real rows. One transaction spares a commit for each insert.
      for (int i = 0; i < 2000; ++i) AddRow(db, 0, 1, 1, R"({"k":")" + std::string(200, 'v') + "\"}");
      tx.commit();
    }
    damage(file);
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"random bytes",
       [](const auto& f) { velmora::testing::WriteFile(f, std::string(8192, '\x5a')); }},
      {"bad header",
       [&](const auto& f) {
         healthy_then(f, [](const auto& file) {
           // Opening for in and out together keeps the existing content, so only the first 16
           // bytes change and the pages behind them stay intact.
           std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
           io.seekp(0);
           io.write("SQLite format 9\0", 16);
         });
       }},
      {"truncated",
       [&](const auto& f) {
         healthy_then(f, [](const auto& file) {
           // The header at the front survives the cut, so the file still starts like a SQLite
           // database.
           std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         });
       }},
      {"wrong schema",
       [](const auto& f) {
         // This file is valid SQLite and has a table of the right name, but without the columns
         // the store uses. Opening it or finding the table is therefore not enough to accept it.
         SQLite::Database db(f.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         db.exec("CREATE TABLE kelvo_events(id INTEGER PRIMARY KEY, payload TEXT)");
         db.exec("INSERT INTO kelvo_events(payload) VALUES ('older layout')");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A key for each case gives it a file of its own, so copies moved aside by earlier cases in
    // the same folder are not counted.
    const std::string key = Key() + "D" + std::to_string(n++);
    const auto file = RequestStorage::DatabasePath(dir_.path().string(), key);
    c.make(file);
    // Read before Init, which is the call that moves the file away.
    const std::string damaged_bytes = velmora::testing::ReadFile(file);

    RequestStorage store(&StoreTest::Make);
    ASSERT_TRUE(store.Init(dir_.path().string(), key));
    int64_t id = 0;
    ASSERT_TRUE(store.RecordRequest(*Make("after", {{"k", "v"}}), 0, id));
    // Exactly one row also shows that nothing from the damaged store was carried over.
    EXPECT_EQ(store.LoadPendingRequests().size(), 1u);

    std::vector<std::filesystem::path> aside;
    // Journal files may stand beside the moved store under the same prefix, so names ending in
    // -wal or -shm are left out and only the database itself is counted.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-") &&
          !entry.path().string().ends_with("-wal") && !entry.path().string().ends_with("-shm"))
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(velmora::testing::ReadFile(aside[0]) == damaged_bytes) << "kept as it was";

    RequestStorage next_run(&StoreTest::Make);
    EXPECT_TRUE(next_run.Init(dir_.path().string(), key)) << "the fresh store stays usable";
  }
}

// A folder where the store or its journal belongs would fail every open, and
// the run would keep its events in memory only. It is moved aside (the store
// beside a folder at the journal's name is kept), or, when it cannot be
// moved, the store takes a fresh name beside it, the same in the next run:
// either way what this run stores, the next run loads.
TEST_F(StoreTest, WhatIsNoFileAtTheStoreNameGivesWayAndTheNextRunLoadsTheRows) {
  struct Case {
    const char* what;
    const char* blocked;  // suffix of the name a folder stands at
    bool movable;
    size_t rows;          // stored rows the next run loads
  } cases[] = {
      {"folder at the store's name", "", true, 1},
      {"folder at the journal's name, beside a store", "-wal", true, 2},
      {"folder at the store's name that cannot be moved", "", false, 1},
  };
  // The empty path tells the store that nothing was moved, which is what sends it to the fresh
  // name.
  const MoveAside cannot_move = [](const std::filesystem::path&) { return std::filesystem::path(); };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = Key() + "B" + std::to_string(n++);
    const auto file = RequestStorage::DatabasePath(dir_.path().string(), key);
    if (c.rows == 2) {  // a store with a row of an earlier run
      // The store is destroyed at the end of this block, so the database is closed before a folder
      // takes its journal's name.
      auto earlier = Open(key);
      int64_t id = 0;
      ASSERT_TRUE(earlier->RecordRequest(*Make("earlier", {{"k", "v"}}), 0, id));
    }
    auto blocker = file;
    blocker += c.blocked;
    // A folder with content cannot be removed by a plain remove, and the file inside later shows
    // that the content moved along.
    std::filesystem::create_directories(blocker / "inside");
    velmora::testing::WriteFile(blocker / "inside" / "kept.txt", "kept");
    const MoveAside mover = c.movable ? MoveAside(&MoveDamagedStoreAside) : cannot_move;
    {
      RequestStorage store(&StoreTest::Make, mover);
      ASSERT_TRUE(store.Init(dir_.path().string(), key));
      // In the journal case only the folder at the -wal name gives way, so the store keeps its
      // usual path and its earlier row.
      EXPECT_EQ(store.path(), c.movable ? file : FreshNameBeside(file));
      int64_t id = 0;
      ASSERT_TRUE(store.RecordRequest(*Make("this_run", {{"k", "v"}}), 0, id));
    }
    if (c.movable) {
      size_t aside = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(blocker.filename().string() + ".damaged-")) {
          ++aside;
          EXPECT_EQ(velmora::testing::ReadFile(entry.path() / "inside" / "kept.txt"), "kept");
        }
      }
      EXPECT_EQ(aside, 1u) << "moved aside, not deleted";
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(blocker / "inside")) << "left where it was";
    }
    // The same mover is used again, so in the unmovable case this run meets the same obstacle and
    // has to arrive at the same fresh name to find the row.
    RequestStorage next_run(&StoreTest::Make, mover);
    ASSERT_TRUE(next_run.Init(dir_.path().string(), key));
    const auto loaded = next_run.LoadPendingRequests();
    ASSERT_EQ(loaded.size(), c.rows);
    // Rows of equal priority load in id order, so the row of this run comes after the earlier one.
    EXPECT_EQ(loaded.back()->event_code, "this_run");
  }
}

// Another program holds the file past the busy time-out. At start-up the
// store is still usable and the reset of rows an earlier process left
// running waits for the first load; rows this run adds meanwhile are not
// taken for an earlier process's. A batch of writes waits once, not once a row.
TEST_F(StoreTest, StoreLockedPastTheBusyTimeOut) {
  const std::string key = Key();
  {
    auto earlier = Open(key);
    int64_t id = 0;
    // Stored with running=1 and never finished, as a process that ends in the middle of an upload
    // leaves it.
    ASSERT_TRUE(earlier->RecordRequest(*Make("left_running", {{"k", "v"}}), 1, id));
  }
  const auto file = RequestStorage::DatabasePath(dir_.path().string(), key);
  // Taken before Init, so that start-up itself runs into the lock.
  testing::StoreLock lock(file);
  RequestStorage store(&StoreTest::Make);
  // At 1000 ms a wait, 20 rows waiting one by one would take 20 s and break the 10 s limit below,
  // while a single wait stays far under it.
  store.SetBusyTimeout(1000);
  ASSERT_TRUE(store.Init(dir_.path().string(), key)) << "usable although locked";
  std::vector<RequestPtr> batch;
  for (int i = 0; i < 20; ++i) batch.push_back(Make("locked_out", {{"n", std::to_string(i)}}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store.RecordRequests(batch, 1), StoreFault::kLocked);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
      << "one wait for the whole batch, not 20";
  // The ids stay 0 because no row was written, which lets the same batch be handed in again after
  // the lock is gone.
  for (const auto& r : batch) EXPECT_EQ(r->id, 0);
  EXPECT_TRUE(store.LoadPendingRequests().empty());

  lock.Release();
  int64_t queued = 0;
  // Recorded as running while the postponed reset is still due. A reset of every running row would
  // release this one too, and the load below would return two rows instead of one.
  ASSERT_TRUE(store.RecordRequest(*Make("queued_now", {{"k", "v"}}), 1, queued));
  const auto loaded = store.LoadPendingRequests();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->event_code, "left_running");
  EXPECT_EQ(store.RecordRequests(batch, 1), StoreFault::kNone);
  for (const auto& r : batch) EXPECT_GT(r->id, queued);
}

TEST_F(StoreTest, UnopenableDatabaseFailsInit) {
  // A plain file stands where the folder should be, so neither the store nor a fresh name beside
  // it can be created.
  const auto blocker = dir_ / "file_not_folder";
  velmora::testing::WriteFile(blocker, "x");
  RequestStorage store(&StoreTest::Make);
  EXPECT_FALSE(store.Init(blocker.string(), Key()));
  EXPECT_NE(store.open_fault(), StoreFault::kNone);
  // Kept apart from kLocked, since a lock leaves the store usable, as the test above shows, and
  // this does not.
  EXPECT_NE(store.open_fault(), StoreFault::kLocked);
  int64_t id = 0;
  // After a failed Init the calls must still answer, with false and an empty list, rather than
  // throw.
  EXPECT_FALSE(store.RecordRequest(*Make("e", {}), 1, id));
  EXPECT_TRUE(store.LoadPendingRequests().empty());
}

}  // namespace
}  // namespace velmora::report
