#pragma once
// Small helpers shared by the probe and the slices.

#include <map>
#include <string>

typedef void CURL;
struct curl_slist;

namespace ravud {

// One "Name: value" entry per header, in map order; null for an empty map.
curl_slist* BuildHeaderList(const std::map<std::string, std::string>& headers);
// Large receive buffers so that data arrives in few, big callbacks.
void SetTransferTuning(CURL* curl);

}  // namespace ravud
