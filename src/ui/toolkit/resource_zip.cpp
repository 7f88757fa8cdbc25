/*
 * Strips leading "./" from names to be stored; lookups are exact and not cleaned, so
 * Find("./ui.xml") gives nullptr.
 */
#include "ui/toolkit/resource_zip.h"

namespace velmora::ui {

std::string ResourceZip::CleanName(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

const std::string* ResourceZip::Find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace velmora::ui
