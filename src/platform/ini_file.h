#pragma once
// Initialisation files ("[Section]" then "key=value" lines, CRLF when written):
// sections and keys are looked up ignoring case, like the Windows profile API.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

class IniFile {
 public:
  // Parses the file; nullopt when it is missing or cannot be read (a folder in
  // its place, a read error). Never throws.
  static std::optional<IniFile> Load(const std::filesystem::path& path);
  static IniFile Parse(std::string_view text);

  // The value, cut to at most `max_chars` characters; `def` when missing.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t max_chars = 65535) const;
  // Leading decimal digits of the value (optionally signed); `def` when missing
  // or not a number.
  long long GetInt(std::string_view section, std::string_view key, long long def) const;

  // Sets a value, keeping the order of existing keys; new keys go to the end of
  // their section, new sections to the end of the file.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::string ToString() const;  // CRLF line ends
  bool Save(const std::filesystem::path& path) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  std::vector<Section> sections_;
};

}  // namespace velmora::platform
