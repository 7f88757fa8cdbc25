// read-channel-record: the channel-record reader on Windows. With no
// argument it reads the record at the end of its own file, as the installer
// does at start-up; with one argument, the record of that file.
//
// Prints the record's JSON text and the parsed values (UTF-8) and exits 0, or
// prints the reader's log line and exits 1.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/channel_record.h"

namespace {

std::filesystem::path OwnFile() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc > 2) {
    std::fputs("usage: read-channel-record [FILE]\n", stderr);
    return 2;
  }
  const std::filesystem::path file = argc == 2 ? std::filesystem::path(argv[1]) : OwnFile();
  LocalFree(argv);

  const velmora::ChannelTextRead read = velmora::ReadChannelText(file);
  if (!read.ok) {
    std::printf("error: %s\n", read.error.c_str());
    return 1;
  }
  std::string error;
  const auto record = velmora::ParseChannelJson(read.json, error);
  if (!record) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  std::printf("json: %s\n", read.json.c_str());
  std::printf("channel_id=%u app_id=%s app_type=%u build_id=%u display_name=%s\n",
              record->channel_id, record->app_id.c_str(), record->app_type, record->build_id,
              record->display_name.c_str());
  return 0;
}
