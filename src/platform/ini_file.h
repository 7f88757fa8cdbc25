#pragma once
// Initialisation files ("[Section]" then "key=value" lines, CRLF when written):
// sections and keys are looked up ignoring case, like the Windows profile API.
// Like that API, it reads UTF-16LE text that starts with a byte-order mark as
// well as narrow text, and writes a file back in the encoding it was read in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

class IniFile {
 public:
  enum class Encoding {
    kNarrow,   // bytes as they are (ANSI or UTF-8), no byte-order mark
    kUtf8Bom,  // UTF-8 after EF BB BF
    kUtf16Le,  // UTF-16LE after FF FE
  };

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

  std::string ToString() const;  // CRLF line ends, UTF-8
  // ToString in the file's encoding, with its byte-order mark.
  std::string Encoded() const;
  bool Save(const std::filesystem::path& path) const;

  // What the parsed text was in (kNarrow for a new file); Save writes that.
  Encoding encoding() const { return encoding_; }
  void set_encoding(Encoding encoding) { encoding_ = encoding; }

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  std::vector<Section> sections_;
  Encoding encoding_ = Encoding::kNarrow;
};

}  // namespace velmora::platform
