#pragma once
// A zip archive held in memory (the skin), read once into a table of entries.
// The reader is per platform (libarchive on Linux, zlib on Windows).

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace velmora::ui {

class ResourceZip {
 public:
  // Reads every regular file of the archive. False (and an empty table) for
  // bytes that are not a readable zip archive.
  bool Load(std::span<const uint8_t> bytes);

  // The bytes of an entry ("img/orv.png", "velmor_install_ui.xml"); nullptr
  // when the archive has no such file. Names use "/" and no leading "./".
  const std::string* Find(const std::string& name) const;
  size_t size() const { return entries_.size(); }

 private:
  // An entry's name as Find takes it: without leading "./".
  static std::string CleanName(std::string name);

  std::map<std::string, std::string> entries_;
};

}  // namespace velmora::ui
