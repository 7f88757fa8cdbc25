// What file_calls_check.py must refuse (never compiled).
void Example(const std::filesystem::path& p, std::error_code& ec) {
  std::ifstream fine(platform::FileApiPath(p));
  std::filesystem::remove(p, ec);
  std::ofstream out(p, std::ios::binary);
  if (fs::exists(p)) std::FILE* f = std::fopen(p.c_str(), "rb");
  // std::filesystem::remove_all(p) in a comment is no call.
}
