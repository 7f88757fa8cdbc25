#include "ravud/curl_options.h"

#include <curl/curl.h>

namespace ravud {

curl_slist* BuildHeaderList(const std::map<std::string, std::string>& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    curl_slist* next = curl_slist_append(list, (name + ": " + value).c_str());
    if (next == nullptr) break;
    list = next;
  }
  return list;
}

void SetTransferTuning(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
}

}  // namespace ravud
