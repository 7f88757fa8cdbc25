#include "platform/ini_file.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <unistd.h>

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

}  // namespace

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
  // Read with istream::read, which turns a read error into badbit (a folder
  // opens fine and fails only on the first read); a stream buffer's
  // iterators would let the error escape as an exception instead.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char piece[4096];
  bool failed = false;
  try {
    while (in.read(piece, sizeof piece) || in.gcount() > 0)
      text.append(piece, static_cast<size_t>(in.gcount()));
    failed = in.bad();
  } catch (const std::exception&) {  // no memory for the text
    failed = true;
  }
  if (failed) return std::nullopt;
  try {
    return Parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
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

bool IniFile::Save(const std::filesystem::path& path) const {
  // Written beside the target and renamed over it, so a reader never sees a
  // half-written file and a failed write leaves the old one in place.
  const std::filesystem::path tmp = path.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    const std::string text = ToString();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (!ec) return true;
  std::filesystem::remove(tmp, ec);
  return false;
}

}  // namespace velmora::platform
