#include "platform/ini_file.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/file_system.h"
#include "platform/long_path.h"
#include "platform/stdio_file.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Byte length of the first `max_chars` UTF-8 characters of `s`.
size_t PrefixBytes(std::string_view s, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) return i;
    ++chars;
  }
  return s.size();
}

template <typename List, typename Name>
auto FindByName(List& list, std::string_view name, Name name_of) -> decltype(list.begin()) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (EqualsIgnoreCase(std::string_view(name_of(*it)), name)) return it;
  return list.end();
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// UTF-16LE code units (an odd last byte is dropped) as UTF-8. A NUL code unit
// ends a value in the profile API's reading too; here it only ends a line, so
// that what follows a stray NUL is still read.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t units = bytes.size() / 2;
  size_t start = 0;
  for (size_t i = 0; i <= units; ++i) {
    if (i < units && (data[2 * i] != 0 || data[2 * i + 1] != 0)) continue;
    out += WideToUtf8(Utf16LeToWide(data + 2 * start, 2 * (i - start)));
    if (i < units) out += '\n';
    start = i + 1;
  }
  return out;
}

}  // namespace

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
  // Plain stdio: a stream buffer throws from inside its iterators on a read
  // error (a folder opens fine and fails only on the first read).
  std::FILE* in = OpenStdioFile(path, "rb");
  if (!in) return std::nullopt;
  std::string text;
  char piece[4096];
  size_t n;
  bool failed = false;
  try {
    while ((n = std::fread(piece, 1, sizeof piece, in)) > 0) text.append(piece, n);
    failed = std::ferror(in) != 0;
  } catch (const std::exception&) {  // no memory for the text
    failed = true;
  }
  std::fclose(in);
  if (failed) return std::nullopt;
  try {
    return Parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  std::string decoded;
  if (text.starts_with(kUtf16LeBom)) {
    ini.encoding_ = Encoding::kUtf16Le;
    decoded = Utf16LeToUtf8(text.substr(kUtf16LeBom.size()));
    text = decoded;
  } else if (text.starts_with(kUtf8Bom)) {
    ini.encoding_ = Encoding::kUtf8Bom;
    text.remove_prefix(kUtf8Bom.size());
  }
  Section* current = nullptr;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string name(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      // A section that appears twice is one section, as the profile API sees it.
      auto it = FindByName(ini.sections_, name, [](const Section& s) -> const std::string& { return s.name; });
      if (it == ini.sections_.end()) {
        ini.sections_.push_back(Section{name, {}});
        current = &ini.sections_.back();
      } else {
        current = &*it;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!current) {  // keys before any section header
      ini.sections_.insert(ini.sections_.begin(), Section{"", {}});
      current = &ini.sections_.front();
    }
    const std::string key(Trim(line.substr(0, eq)));
    auto& entries = current->entries;
    if (FindByName(entries, key, [](const auto& e) -> const std::string& { return e.first; }) != entries.end())
      continue;  // the first of repeated keys is the one read
    entries.emplace_back(key, std::string(Trim(line.substr(eq + 1))));
  }
  return ini;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t max_chars) const {
  std::string_view value = def;
  auto sec = FindByName(sections_, section, [](const Section& s) -> const std::string& { return s.name; });
  if (sec != sections_.end()) {
    auto entry = FindByName(sec->entries, key, [](const auto& e) -> const std::string& { return e.first; });
    if (entry != sec->entries.end()) {
      value = entry->second;
      // The profile API drops one pair of enclosing quotes.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    }
  }
  return std::string(value.substr(0, PrefixBytes(value, max_chars)));
}

long long IniFile::GetInt(std::string_view section, std::string_view key, long long def) const {
  const std::string text = GetString(section, key, "");
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits == 0) return def;
  unsigned long long magnitude = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + digits, magnitude);
  if (ec != std::errc() || magnitude > static_cast<unsigned long long>(INT64_MAX)) return def;
  const auto v = static_cast<long long>(magnitude);
  return negative ? -v : v;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  auto sec = FindByName(sections_, section, [](const Section& s) -> const std::string& { return s.name; });
  if (sec == sections_.end()) {
    sections_.push_back(Section{std::string(section), {}});
    sec = sections_.end() - 1;
  }
  auto& entries = sec->entries;
  auto entry = FindByName(entries, key, [](const auto& e) -> const std::string& { return e.first; });
  if (entry != entries.end())
    entry->second = std::string(value);
  else
    entries.emplace_back(std::string(key), std::string(value));
}

std::string IniFile::ToString() const {
  std::string out;
  for (const auto& section : sections_) {
    if (!section.name.empty()) out += "[" + section.name + "]\r\n";
    for (const auto& [key, value] : section.entries) out += key + "=" + value + "\r\n";
  }
  return out;
}

std::string IniFile::Encoded() const {
  const std::string text = ToString();
  switch (encoding_) {
    case Encoding::kNarrow: return text;
    case Encoding::kUtf8Bom: return std::string(kUtf8Bom) + text;
    case Encoding::kUtf16Le: {
      std::vector<uint8_t> units = WideToUtf16LeZ(Utf8ToWide(text));
      units.resize(units.size() - 2);  // no terminating NUL in a file
      return std::string(kUtf16LeBom) + std::string(units.begin(), units.end());
    }
  }
  return text;
}

bool IniFile::Save(const std::filesystem::path& path) const {
  // Written beside the target and renamed over it, so a reader never sees a
  // half-written file and a failed write leaves the old one in place.
  std::filesystem::path tmp = path;
  tmp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(FileApiPath(tmp), std::ios::binary | std::ios::trunc);
    const std::string text = Encoded();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      RemovePath(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  if (RenamePath(tmp, path, ec)) return true;
  RemovePath(tmp, ec);
  return false;
}

}  // namespace velmora::platform
