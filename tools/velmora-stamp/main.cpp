// velmora-stamp: writes a channel record onto a copy of an installer file.
//
//   velmora-stamp [--replace] (--json TEXT | --json-file FILE) INPUT [OUTPUT]
//   velmora-stamp --verify FILE
//
// Without OUTPUT the input file itself is stamped. The result is checked as
// --verify checks it, written to a temporary file beside the target and
// renamed over it, keeping the input's permission bits. --verify checks a
// stamped file: the record reads back, the PE checksum is right and, in a
// signed file, the record lies inside the signature's certificate entry.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "stamp.h"
#include "verify.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: velmora-stamp [--replace] (--json TEXT | --json-file FILE) INPUT [OUTPUT]\n"
    "       velmora-stamp --verify FILE\n";

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (!in || ec) return std::nullopt;
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

bool WriteReplacing(const fs::path& target, const std::string& bytes, fs::perms perms) {
  fs::path temp = target;
  temp += ".stamp-tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::permissions(temp, perms, ec);
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

int Verify(const fs::path& file) {
  const auto bytes = ReadWhole(file);
  if (!bytes) {
    std::fprintf(stderr, "velmora-stamp: cannot read %s\n", file.c_str());
    return 1;
  }
  const velmora::stamp::VerifyOutcome outcome = velmora::stamp::VerifyStampedFile(*bytes);
  if (!outcome.ok) {
    std::fprintf(stderr, "velmora-stamp: %s: %s\n", file.c_str(), outcome.error.c_str());
    return 1;
  }
  std::printf("%s: %s\n", file.c_str(), outcome.summary.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool replace = false;
  bool verify = false;
  std::optional<std::string> json;
  std::optional<fs::path> json_file;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--replace") {
      replace = true;
    } else if (arg == "--verify") {
      verify = true;
    } else if ((arg == "--json" || arg == "--json-file") && i + 1 < argc) {
      if (arg == "--json") json = argv[++i];
      else json_file = fs::path(argv[++i]);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "velmora-stamp: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (verify) {
    if (files.size() != 1 || replace || json || json_file) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return Verify(files[0]);
  }
  if (files.empty() || files.size() > 2 || json.has_value() == json_file.has_value()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (json_file) {
    json = ReadWhole(*json_file);
    if (!json) {
      std::fprintf(stderr, "velmora-stamp: cannot read %s\n", json_file->c_str());
      return 1;
    }
  }
  const fs::path input = files[0];
  const fs::path output = files.size() == 2 ? fs::path(files[1]) : input;
  const auto bytes = ReadWhole(input);
  if (!bytes) {
    std::fprintf(stderr, "velmora-stamp: cannot read %s\n", input.c_str());
    return 1;
  }
  const velmora::stamp::StampOutcome outcome = velmora::stamp::StampFile(*bytes, *json, replace);
  if (!outcome.ok) {
    std::fprintf(stderr, "velmora-stamp: %s: %s\n", input.c_str(), outcome.error.c_str());
    return 1;
  }
  if (const auto check = velmora::stamp::VerifyStampedFile(outcome.bytes); !check.ok) {
    std::fprintf(stderr, "velmora-stamp: %s: the stamped result fails its check: %s\n",
                 input.c_str(), check.error.c_str());
    return 1;
  }
  std::error_code ec;
  const fs::perms perms = fs::status(input, ec).permissions();
  if (!WriteReplacing(output, outcome.bytes, perms)) {
    std::fprintf(stderr, "velmora-stamp: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: record of %zu bytes %s\n", output.c_str(), json->size(),
              outcome.placed_in_certificate_table ? "placed in the certificate table" : "appended");
  return 0;
}
