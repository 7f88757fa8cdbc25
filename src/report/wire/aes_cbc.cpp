#include "report/wire/aes_cbc.h"

namespace velmora::report::wire {

void PadToBlock(std::vector<uint8_t>& data) {
  const size_t n = kAesBlock - data.size() % kAesBlock;
  data.insert(data.end(), n, static_cast<uint8_t>(n));
}

}  // namespace velmora::report::wire
