// bench-file-md5 FILE: prints "<MD5> <seconds> <MiB/s>" for GetFileMd5 over FILE.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ravud/hash/file_md5.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-file-md5 FILE\n");
    return 2;
  }
  std::error_code ec;
  // The size lookup stays outside the timed part, and a path that cannot be read ends the run
  // here, before hashing.
  const auto size = std::filesystem::file_size(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "bench-file-md5: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string md5 = velmora::GetFileMd5(argv[1]);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 1048576 bytes are one MiB, so 524288000 bytes in 0.5 s print 1000.0.
  std::printf("%s %.3f %.1f\n", md5.c_str(), seconds,
              static_cast<double>(size) / 1048576.0 / seconds);
  // A hash text of "null" counts as failure.
  return md5 == "null" ? 1 : 0;
}
