#pragma once
// An event's parameter map packed into one buffer while it waits in the
// transport manager's incoming queue. A std::map of some thirty entries costs
// about 4 KB in nodes and string blocks; the same entries laid end to end take
// their own length plus four bytes each, in a single allocation.

#include <string>

#include "report/wire/upload.h"

namespace velmora::report {

class FlatParams {
 public:
  FlatParams() = default;
  explicit FlatParams(const ParamMap& params);

  // The map back, entries in the same (key) order.
  ParamMap ToMap() const;
  size_t bytes() const { return data_.size(); }

 private:
  // Per entry: key length (4 bytes, little-endian), key, value length, value.
  std::string data_;
};

}  // namespace velmora::report
