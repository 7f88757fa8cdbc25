// Uploads to the collector service, the Linux side of the development
// server, running in the test (Windows' uploader reaches it from under Wine
// in tests/windows/upload_to_collector_test.sh).

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "report/wire/answer.h"
#include "report/wire/collector_service.h"
#include "report/wire/pack_event.h"
#include "report/wire/test_keys.h"
#include "report/wire/upload.h"

namespace velmora::report::wire {
namespace {

using testing::SharedTestKeys;

class UploadToLinuxCollector : public ::testing::Test {
 protected:
  void SetUp() override {
    CollectorConfig config;
    config.private_key_path = SharedTestKeys().private_path;
    config.out_path = (dir_ / "events.jsonl").string();
    std::string error;
    ASSERT_TRUE(collector_.Start(config, error)) << error;
    key_ = MakeSessionKey(SharedTestKeys().public_path, SessionKey{});
    ASSERT_TRUE(key_.usable());
    request_ = *PackEventWith(key_, 1'700'000'000'000, "VLMRINSTALL00001", "dt_error",
                              {{"card_id", "install_start_card"}, {"seq", "0"}});
  }

  std::vector<nlohmann::json> RecordedLines() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(dir_ / "events.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  velmora::testing::TempDir dir_;
  CollectorService collector_;
  SessionKey key_;
  Bytes request_;
  // Not running: the short time-outs (0.5 s connect, 500 ms receive).
  std::atomic<bool> manager_running_{false};
  TcpUploader uploader_{manager_running_};
};

TEST_F(UploadToLinuxCollector, EachAnswerModeGivesTheUploadResultTheManagerExpects) {
  struct Case {
    CollectorMode mode;
    bool upload_ok;
    std::optional<int32_t> result;  // decoded answer, when there is one to decode
    bool empty_answer;
    const char* printed;  // start of what the uploader prints
  };
  const Case cases[] = {
      {CollectorMode::kAccept, true, 0, false, ""},
      {CollectorMode::kReject, true, -1, false, ""},
      {CollectorMode::kEmpty, true, std::nullopt, true, ""},
      {CollectorMode::kUndecodable, true, std::nullopt, false, ""},
      {CollectorMode::kRandom, true, std::nullopt, false, ""},
      {CollectorMode::kHugeLength, true, std::nullopt, false, ""},
      {CollectorMode::kClose, false, std::nullopt, true, "recv failed with error: 104\n"},
      {CollectorMode::kHang, false, std::nullopt, true, "recv failed with error: 11\n"},
      // An answer past what a frame can hold fails instead of filling memory.
      {CollectorMode::kFlood, false, std::nullopt, false, ""},
  };
  int decoded = 0;
  for (const Case& c : cases) {
    collector_.set_mode(c.mode);
    Bytes answer;
    ::testing::internal::CaptureStdout();
    const bool ok = uploader_.Upload("127.0.0.1", collector_.port(), request_, answer);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.upload_ok) << int(c.mode);
    EXPECT_EQ(printed, c.printed) << int(c.mode);
    EXPECT_EQ(answer.empty(), c.empty_answer) << int(c.mode);
    EXPECT_LE(answer.size(), TcpUploader::kMaxAnswer) << int(c.mode);
    EXPECT_EQ(DecodeAnswerWith(key_.key, answer), c.result) << int(c.mode);
    EXPECT_EQ(collector_.uploads_decoded(), ++decoded) << int(c.mode);
  }
}

TEST_F(UploadToLinuxCollector, CollectorRecordsEveryEventAsOneJsonLine) {
  Bytes answer;
  ASSERT_TRUE(uploader_.Upload("localhost", collector_.port(), request_, answer));
  const auto second = PackEventWith(key_, 1'700'000'001'000, "VLMRINSTALL00001", "dt_complete",
                                    {{"seq", "1"}});
  ASSERT_TRUE(uploader_.Upload("127.0.0.1", collector_.port(), *second, answer));

  const auto lines = RecordedLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event_code"], "dt_error");
  EXPECT_EQ(lines[0]["app_key"], "VLMRINSTALL00001");
  EXPECT_EQ(lines[0]["params"], (nlohmann::json{{"card_id", "install_start_card"}, {"seq", "0"}}));
  EXPECT_EQ(lines[0]["header"].size(), 7u);
  EXPECT_EQ(lines[0]["header"]["kel_key"], key_.wrapped);
  EXPECT_EQ(lines[0]["header"]["cmd"], "request_v2");
  EXPECT_EQ(lines[1]["event_code"], "dt_complete");
  EXPECT_EQ(lines[1]["params"]["seq"], "1");
}

TEST_F(UploadToLinuxCollector, AnUndecodableRequestIsRefusedWithoutARecord) {
  Bytes answer;
  ::testing::internal::CaptureStdout();
  const Bytes garbage = {0x00, 0x08, 'j', 'u', 'n', 'k', 0x0D, 0x0A};
  EXPECT_FALSE(uploader_.Upload("127.0.0.1", collector_.port(), garbage, answer));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(collector_.uploads_decoded(), 0);
  EXPECT_TRUE(RecordedLines().empty());
}

TEST_F(UploadToLinuxCollector, ATricklingServiceIsCutOffByTheUploadLimit) {
  // A byte every 300 ms keeps each receive well inside its 3 s time-out; only
  // the limit on the whole upload (6 s while the manager runs) ends it.
  collector_.set_mode(CollectorMode::kTrickle);
  std::atomic<bool> running{true};
  TcpUploader uploader(running);
  Bytes answer;
  ::testing::internal::CaptureStdout();
  // Without the limit the upload would run until the collector gives up (30 s)
  // and then count as a success.
  EXPECT_FALSE(uploader.Upload("127.0.0.1", collector_.port(), request_, answer));
  // 110 when the limit ended it; 11 only if a starved machine held one byte
  // back past the receive time-out.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed == "recv failed with error: 110\n" ||
              printed == "recv failed with error: 11\n")
      << printed;
}

TEST_F(UploadToLinuxCollector, AnAbandonedUploadEndsAtOnce) {
  // The manager gives up on uploads when its time at exit is over; a trickling
  // service would otherwise hold the worker for the whole upload limit.
  collector_.set_mode(CollectorMode::kTrickle);
  std::atomic<bool> running{true};  // 6 s limit for the whole upload
  std::atomic<bool> abandon{false};
  TcpUploader uploader(running, &abandon);
  Bytes answer;
  std::thread giving_up([&] {
    while (collector_.uploads_decoded() == 0) std::this_thread::yield();
    abandon = true;
  });
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(uploader.Upload("127.0.0.1", collector_.port(), request_, answer));
  // Given up, not timed out: nothing is printed.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  giving_up.join();
}

TEST(TcpUploader, FailsOnAClosedPort) {
  // A port that was just free: bound, read back and closed again.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);

  std::atomic<bool> running{true};
  TcpUploader uploader(running);
  Bytes answer;
  EXPECT_FALSE(uploader.Upload("127.0.0.1", ntohs(address.sin_port), Bytes{1, 2, 3}, answer));
  EXPECT_TRUE(answer.empty());
}

TEST(CollectorService, RefusesAMissingKeyAndUnknownModes) {
  CollectorService collector;
  std::string error;
  EXPECT_FALSE(collector.Start(CollectorConfig{0, "/nonexistent/key.pem", "", CollectorMode::kAccept},
                               error));
  EXPECT_NE(error.find("private key"), std::string::npos);
  EXPECT_EQ(ParseCollectorMode("hang"), CollectorMode::kHang);
  EXPECT_EQ(ParseCollectorMode("undecodable"), CollectorMode::kUndecodable);
  EXPECT_EQ(ParseCollectorMode("random"), CollectorMode::kRandom);
  EXPECT_EQ(ParseCollectorMode("huge-length"), CollectorMode::kHugeLength);
  EXPECT_FALSE(ParseCollectorMode("Accept"));
  EXPECT_FALSE(ParseCollectorMode(""));
}

}  // namespace
}  // namespace velmora::report::wire
