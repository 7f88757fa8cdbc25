// Packs one event with the reporting SDK's wire code and uploads it with the
// TCP uploader to the service named by VELMORA_REPORT_HOST and
// VELMORA_REPORT_PORT (under the public key of VELMORA_REPORT_PUBLIC_KEY).
// Prints the upload's outcome and the service's verdict; exit code 0 only
// when the service took the event (result 0).
//
//   upload-event.exe EVENT_CODE KEY=VALUE...
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/text.h"
#include "report/wire/session_key.h"
#include "report/wire/upload.h"

int main() {
  using namespace velmora::report;
  // The arguments as UTF-8 (main's own are in the ANSI code page).
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(velmora::platform::WideToUtf8(wide[i]));
  LocalFree(wide);
  if (argc < 2) {
    std::fprintf(stderr, "usage: upload-event EVENT_CODE KEY=VALUE...\n");
    return 2;
  }
  ParamMap params;
  for (int i = 2; i < argc; ++i) {
    const std::string pair = argv[i];
    const auto eq = pair.find('=');
    if (eq == std::string::npos) return 2;
    params[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  if (wire::ProcessSessionKey().wrapped.size() != wire::kWrappedKeyLength) {
    std::printf("no session key wrapped under the service key\n");
    return 3;
  }
  const auto frame = PackEvent("UPLOADTESTKEY001", argv[1], params);
  if (!frame) {
    std::printf("packing failed\n");
    return 3;
  }
  const std::atomic<bool> running{true};
  TcpUploader uploader(running);
  Bytes answer;
  const std::string host = velmora::platform::Setting("VELMORA_REPORT_HOST");
  const int port = std::atoi(velmora::platform::Setting("VELMORA_REPORT_PORT").c_str());
  if (!uploader.Upload(host, static_cast<uint16_t>(port), *frame, answer)) {
    std::printf("upload failed\n");
    return 1;
  }
  const auto result = DecodeAnswer(answer);
  if (!result) {
    std::printf("uploaded; answer of %zu bytes does not decode\n", answer.size());
    return 1;
  }
  std::printf("uploaded; result %d\n", *result);
  return *result == 0 ? 0 : 1;
}
