// Reporting benchmark: what Report costs its caller, how fast the transport
// manager moves reported events into the store, and what memory does while
// 100,000 events wait for a service that is down.
//
// The "service" is a loopback socket that listens and never answers, so every
// upload ends by its time-out and nothing is delivered.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "report/kelvo_client.h"
#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "report/transport_mgr.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::report::KelvoClient;

// Finds the line such as "VmRSS:   5120 kB", cuts the six characters of the label and lets
// std::stol skip the blanks and stop at the unit, giving 5120. Returns -1 when there is no such
// line.
long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Linux gives ru_maxrss in KiB, the same unit as RssKiB. It is the highest value since the process
// began, not the current one.
long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Listens on a free loopback port and never accepts nor answers.
int SilentService(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0, so the kernel picks a free one; getsockname below reads
  // back which.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The kernel completes connections into this queue without an accept call, so a client can
  // connect and then waits for an answer that does not come.
  listen(fd, 1024);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  // The caller owns the descriptor and has to keep it open during the run: with the socket closed,
  // connections would be refused at once instead of timing out.
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int threads = 4;
  char tmpl[] = "/tmp/velmora-report-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("VELMORA_PREFIX", (dir + "/prefix").c_str(), 1);
  velmora::report::testing::UseSharedServiceKey();
  uint16_t port = 0;
  const int service = SilentService(port);
  // The port is known only after SilentService returns, and the variables are set before InitSDK
  // and before this function starts its threads.
  setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
  setenv("VELMORA_REPORT_PORT", std::to_string(port).c_str(), 1);

  velmora::report::KelvoConfig config;
  config.app_key = "BENCHREPORTKEY01";
  config.data_dir = dir;
  KelvoClient::InitSDK(config);
  // A common map of the installer's size and a few dynamic parameters.
  velmora::report::ParamMap common = {
      {"A3", std::string(32, 'a')}, {"architecture", "x64"}, {"biz_id", "Velmora"},
      {"cpu_core_number", "8"}, {"dpi", "1.00"}, {"graphics_type", ""}, {"graphics_vendor", ""},
      {"guid", std::string(32, 'a')}, {"locale", "zh-CN"}, {"system_type", "windows"},
      {"system_version", "10.0.19045"}, {"physical_memory", "16"}, {"resolution", "1920x1080"},
      {"session_id", std::string(36, 'A')}, {"install_source", "DEFAULT_VALUE"},
      {"client_type", "0"}, {"cpu_vendor", "Intel"}, {"cpu_model", "Intel(R) Core(TM) i7"}};
  KelvoClient::set_common_params(common);
  KelvoClient::set_dynamic_params({{"main_version", [] { return std::string("1.0.0.0"); }},
                                   {"media_channel", [] { return std::string("2000"); }},
                                   {"region", [] { return std::string("CN"); }}});
  // The baseline is taken after the client and its parameters are set up, so later readings show
  // the growth caused by the events.
  const long rss_before = RssKiB();

  // Where a call's time goes, on one thread: the event's map, then packing it.
  const velmora::report::ParamMap sample = {{"page_id", "popup_install"},
                                            {"card_id", "install_start_card"},
                                            {"element_id", "install_btn"}};
  // Runs the step 2000 times and returns element 1000 of the sorted times. The median keeps a few
  // interrupted calls from shifting the result, as they would shift a mean.
  const auto median_us = [](auto&& step) {
    std::vector<double> t;
    for (int i = 0; i < 2000; ++i) {
      const auto a = Clock::now();
      step();
      t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  };
  // Built once outside the timed step, so that pack_us covers PackEvent alone.
  const auto built = KelvoClient::BuildEventParams(sample, "dt_imp", 0);
  const double build_us =
      median_us([&] { (void)KelvoClient::BuildEventParams(sample, "dt_imp", 0); });
  const double pack_us =
      median_us([&] { (void)velmora::report::PackEvent(config.app_key, "dt_imp", built); });

  // Each thread writes only to its own vector, which needs no lock; the main thread reads them
  // after the joins.
  std::vector<std::vector<double>> costs(threads);
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto& mine = costs[t];
      mine.reserve(events / threads);
      // The division drops a remainder: 100001 events on 4 threads give 25000 each, 100000 in all.
      // That is why the totals below come from the recorded costs and not from the argument.
      for (int i = 0; i < events / threads; ++i) {
        const auto a = Clock::now();
        // The parameter map is built inside the timed span, so its cost is part of the figure for
        // a call.
        KelvoClient::Report("dt_imp", {{"page_id", "popup_install"},
                                       {"card_id", "install_start_card"},
                                       {"element_id", "install_btn"},
                                       {"n", std::to_string(i)}});
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
      }
    });
  for (auto& w : workers) w.join();
  const double report_s = std::chrono::duration<double>(Clock::now() - start).count();
  const long rss_reported = RssKiB();

  std::vector<double> all;
  for (auto& c : costs) all.insert(all.end(), c.begin(), c.end());
  std::sort(all.begin(), all.end());
  const int total = static_cast<int>(all.size());

  const auto db = velmora::report::RequestStorage::DatabasePath(dir, config.app_key);
  int64_t rows = 0;
  // Waits until every reported event has a row. The time is taken from the same start as the
  // reporting, so the rate covers the whole way from the first Report to the last row.
  while ((rows = velmora::report::testing::QueryInt(db, "SELECT COUNT(*) FROM kelvo_events")) <
         total) {
    // After five minutes the wait is given up; rows is then below total, the figures are still
    // printed and the exit code is 1.
    if (Clock::now() - start > std::chrono::minutes(5)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double stored_s = std::chrono::duration<double>(Clock::now() - start).count();
  const long rss_stored = RssKiB();
  // The pause separates two memory readings, so the output shows whether usage moves while the
  // stored events wait.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long rss_waiting = RssKiB();

  std::printf("events reported:          %d from %d threads in %.2f s\n", total, threads, report_s);
  // The costs are sorted, so a percentile is an index: with 100000 calls, p90 is element 90000 and
  // p99 element 99000.
  std::printf("Report cost per call:     median %.2f us, p90 %.2f us, p99 %.2f us, max %.0f us\n",
              all[total / 2], all[total * 9 / 10], all[total * 99 / 100], all.back());
  std::printf("one thread, median:        event map %.2f us, packing %.2f us\n", build_us, pack_us);
  std::printf("Report -> stored rows:    %lld rows in %.2f s = %.0f events/s\n",
              static_cast<long long>(rows), stored_s, rows / stored_s);
  std::printf("RSS:                      before %ld KiB, after Report %ld KiB, all stored %ld KiB, "
              "10 s later %ld KiB, peak %ld KiB\n",
              rss_before, rss_reported, rss_stored, rss_waiting, PeakRssKiB());
  std::printf("rows parked (running=0):  %lld\n",
              static_cast<long long>(velmora::report::testing::QueryInt(
                  db, "SELECT COUNT(*) FROM kelvo_events WHERE running=0")));
  std::fflush(stdout);

  // The manager is stopped before its socket is closed and its database directory removed.
  velmora::report::TransportMgr::Instance().Stop();
  close(service);
  std::filesystem::remove_all(dir);
  return rows == total ? 0 : 1;
}
