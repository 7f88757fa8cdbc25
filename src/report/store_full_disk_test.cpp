// The event store on a disk that fills up, fails or cannot be written: the
// fault is named for what it is (never taken for a lock), and the store's
// reserve makes room for the events of the moment the disk fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "report/fault_vfs_test_support.h"
#include "report/request_storage.h"
#include "report/request_storage_test_fixture.h"
#include "report/store_reserve.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using testing::FaultVfs;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

class FullDiskStoreTest : public testing::StoreFixture {
 protected:
  std::unique_ptr<RequestStorage> OpenOn(FaultVfs& vfs) {
    auto s = std::make_unique<RequestStorage>(&StoreFixture::Make);
    s->UseFileLayer(vfs.name());
    EXPECT_TRUE(s->Init(dir_.path().string(), Key()));
    return s;
  }
  std::filesystem::path Db() { return RequestStorage::DatabasePath(dir_.path().string(), Key()); }
  std::filesystem::path Reserve() { return StoreReserve::FileFor(Db()); }
  int64_t Rows() { return testing::QueryInt(Db(), "SELECT COUNT(*) FROM kelvo_events"); }
  // An install's failure event: a few hundred bytes of parameters.
  static RequestPtr FailureEvent(int n) {
    return Make("dt_error", {{"n", std::to_string(n)},
                             {"detail", std::string(300, 'd')},
                             {"error_code", "5"}});
  }
  // Records events one at a time until the store refuses one (at most `limit`).
  static std::pair<int, StoreFault> FillStore(RequestStorage& store, int first, int limit) {
    for (int i = 0; i < limit; ++i) {
      const StoreFault fault = store.RecordRequests({FailureEvent(first + i)}, 0);
      if (fault != StoreFault::kNone) return {i, fault};
    }
    return {limit, StoreFault::kNone};
  }
};

TEST_F(FullDiskStoreTest, TheStoreKeepsAReserveBesideIt) {
  FaultVfs vfs("reserve_kept", dir_.path());
  auto store = OpenOn(vfs);
  ASSERT_TRUE(std::filesystem::is_regular_file(Reserve()));
  EXPECT_EQ(std::filesystem::file_size(Reserve()), static_cast<uintmax_t>(StoreReserve::kBytes));
}

// The disk fills up after the store opened. The next event is stored all the
// same, in the room the journal or the reserve gives back; later ones are
// refused as a full disk, never as a lock, and keep no id. The reserve holds
// a good number of events more than the journal's room alone.
TEST_F(FullDiskStoreTest, TheEventsOfTheMomentTheDiskFillsAreStoredInTheRoomMade) {
  int stored_with_reserve = 0, stored_without = 0;
  for (const bool with_reserve : {true, false}) {
    SCOPED_TRACE(with_reserve ? "with its reserve" : "without");
    velmora::testing::TempDir dir;
    FaultVfs vfs(with_reserve ? "fills_up_1" : "fills_up_2", dir.path());
    RequestStorage store(&StoreFixture::Make);
    store.UseFileLayer(vfs.name());
    ASSERT_TRUE(store.Init(dir.path().string(), Key()));
    const auto db = RequestStorage::DatabasePath(dir.path().string(), Key());
    ASSERT_EQ(store.RecordRequests({FailureEvent(0)}, 0), StoreFault::kNone);
    if (!with_reserve) std::filesystem::remove(StoreReserve::FileFor(db));
    vfs.FillUp();

    const RequestPtr failure = FailureEvent(1);
    EXPECT_EQ(store.RecordRequests({failure}, 0), StoreFault::kNone);
    EXPECT_GT(failure->id, 0);

    const auto [stored, fault] = FillStore(store, 2, 100000);
    EXPECT_EQ(fault, StoreFault::kFull);
    EXPECT_FALSE(std::filesystem::exists(StoreReserve::FileFor(db)));
    const RequestPtr refused = FailureEvent(-1);
    EXPECT_EQ(store.RecordRequests({refused}, 0), StoreFault::kFull);
    EXPECT_EQ(refused->id, 0);
    (with_reserve ? stored_with_reserve : stored_without) = stored + 1;
    EXPECT_EQ(testing::QueryInt(db, "SELECT COUNT(*) FROM kelvo_events"), stored + 2)
        << "every event given an id is in the file";
  }
  std::cout << "events stored after the disk filled: " << stored_with_reserve
            << " with the reserve, " << stored_without << " without\n";
  EXPECT_GT(stored_with_reserve, stored_without + 10);
}

// A batch that does not fit whole: as many as there is room for are stored,
// in the order reported, each with its id; the rest have none.
TEST_F(FullDiskStoreTest, ABatchTooBigForTheRoomLeftStoresWhatFits) {
  FaultVfs vfs("batch_room", dir_.path());
  auto store = OpenOn(vfs);
  std::filesystem::remove(Reserve());
  vfs.SetCapacity(vfs.Used() + 48 * 1024);
  std::vector<RequestPtr> batch;
  for (int i = 0; i < 200; ++i) batch.push_back(FailureEvent(i));
  EXPECT_EQ(store->RecordRequests(batch, 1), StoreFault::kFull);
  size_t with_id = 0;
  while (with_id < batch.size() && batch[with_id]->id > 0) ++with_id;
  EXPECT_GT(with_id, 0u);
  EXPECT_LT(with_id, batch.size());
  for (size_t i = with_id; i < batch.size(); ++i) EXPECT_EQ(batch[i]->id, 0) << i;
  store.reset();
  EXPECT_EQ(Rows(), static_cast<int64_t>(with_id));
}

// Without a reserve and without room the write is refused, and said to be
// refused for a full disk.
TEST_F(FullDiskStoreTest, NoRoomAtAllIsAFullDisk) {
  FaultVfs vfs("no_room", dir_.path());
  auto store = OpenOn(vfs);
  vfs.SetCapacity(0);
  const RequestPtr failure = FailureEvent(0);
  EXPECT_EQ(store->RecordRequests({failure}, 0), StoreFault::kFull);
  EXPECT_EQ(failure->id, 0);
  EXPECT_NE(StoreLossText(1, StoreFault::kFull).find("the disk is full"), std::string::npos);
  EXPECT_EQ(StoreLossText(1, StoreFault::kFull).find("locked"), std::string::npos);
}

// A store closed by an earlier run cannot even be opened on a full disk (its
// shared-memory index and journal are files too): the reserve makes room.
// Without one, Init fails and says it is for lack of room.
TEST_F(FullDiskStoreTest, OpeningOnAFullDisk) {
  for (const bool with_reserve : {true, false}) {
    SCOPED_TRACE(with_reserve ? "with its reserve" : "without");
    velmora::testing::TempDir dir;
    FaultVfs vfs(with_reserve ? "open_full_1" : "open_full_2", dir.path());
    {
      RequestStorage earlier(&StoreFixture::Make);
      earlier.UseFileLayer(vfs.name());
      ASSERT_TRUE(earlier.Init(dir.path().string(), Key()));
      ASSERT_EQ(earlier.RecordRequests({FailureEvent(0)}, 0), StoreFault::kNone);
    }
    const auto db = RequestStorage::DatabasePath(dir.path().string(), Key());
    if (!with_reserve) std::filesystem::remove(StoreReserve::FileFor(db));
    vfs.FillUp();
    RequestStorage store(&StoreFixture::Make);
    store.UseFileLayer(vfs.name());
    const bool opened = store.Init(dir.path().string(), Key());
    if (with_reserve) {
      ASSERT_TRUE(opened);
      EXPECT_EQ(store.RecordRequests({FailureEvent(1)}, 0), StoreFault::kNone);
      EXPECT_EQ(store.LoadPendingRequests().size(), 2u);
    } else {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(RoomMayHelp(store.open_fault())) << FaultText(store.open_fault());
    }
  }
}

// A run killed on a full disk leaves its journal and index behind; the next
// run, on the still full disk, opens the store (the index is there) but its
// reset of the rows left running cannot be written. The store is used all
// the same: the reset waits for a load, and room is made for new events.
TEST_F(FullDiskStoreTest, AStoreLeftByAKilledRunOpensOnAFullDisk) {
  velmora::testing::TempDir killed;
  {
    auto running = Open(Key());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(running->RecordRequests({FailureEvent(i)}, 1), StoreFault::kNone);
    // The files as a kill would leave them: copied while the store is open.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::path from = Db();
      from += suffix;
      ASSERT_TRUE(std::filesystem::exists(from)) << suffix;
      std::filesystem::copy_file(from, killed.path() / (from.filename()));
    }
  }
  FaultVfs vfs("killed_full", killed.path());
  vfs.FillUp();
  RequestStorage store(&StoreFixture::Make);
  store.UseFileLayer(vfs.name());
  ASSERT_TRUE(store.Init(killed.path().string(), Key())) << FaultText(store.open_fault());
  vfs.SetCapacity(std::nullopt);
  EXPECT_EQ(store.LoadPendingRequests().size(), 3u) << "the deferred reset frees the rows";
}

TEST_F(FullDiskStoreTest, AReadOnlyStoreIsNamedSo) {
  {
    auto earlier = Open(Key());
    int64_t id = 0;
    ASSERT_TRUE(earlier->RecordRequest(*FailureEvent(0), 0, id));
  }
  FaultVfs vfs("read_only", dir_.path());
  vfs.SetReadOnly(true);
  RequestStorage store(&StoreFixture::Make);
  store.UseFileLayer(vfs.name());
  if (!store.Init(dir_.path().string(), Key())) {
    EXPECT_EQ(store.open_fault(), StoreFault::kReadOnly) << FaultText(store.open_fault());
  } else {
    EXPECT_EQ(store.RecordRequests({FailureEvent(1)}, 0), StoreFault::kReadOnly);
  }
}

// What stands at the reserve's name: a file of the right size is kept as it
// is; anything else is replaced by a reserve of its own, written anew.
TEST_F(FullDiskStoreTest, TheReserveIsKeptOrWrittenAnew) {
  const auto file = dir_ / "kc_X_0e.db.reserve";
  const std::string same_size(StoreReserve::kBytes, 'k');
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool kept;
  } cases[] = {
      {"nothing", [] {}, false},
      {"a reserve already", [&] { WriteFile(file, same_size); }, true},
      {"a short file of a run that stopped", [&] { WriteFile(file, "abc"); }, false},
      {"an empty folder", [&] { std::filesystem::create_directory(file); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all(file, ec);
    c.plant();
    StoreReserve reserve(file, "");
    ASSERT_TRUE(reserve.Ensure());
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), static_cast<uintmax_t>(StoreReserve::kBytes));
    EXPECT_EQ(ReadFile(file) == same_size, c.kept);
    EXPECT_TRUE(reserve.Release());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(reserve.Release()) << "nothing left to free";
  }
}

}  // namespace
}  // namespace velmora::report
