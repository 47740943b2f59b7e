// One HTTPS GET through libcurl, as the update check needs it: connect and read
// time-outs, no proxy, no headers of our own, up to 5 redirects, certificates checked.
// Blocks the calling thread for the whole exchange; any thread; no shared state.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zantry {

struct HttpsOptions {
  std::chrono::seconds connect_timeout{5};
  // A transfer that moves no byte for this long fails.
  std::chrono::seconds read_timeout{5};
  // Trusted certificate authorities in a PEM file; empty for the system's store.
  std::string ca_file;
};

struct HttpsOutcome {
  // The client's error text; empty when the exchange completed.
  std::string error;
  // The final response's status, 0 when no response headers arrived.
  long status = 0;
  // Whether the failure came while reading a response body, after its headers.
  bool failed_in_body = false;
  std::string body;
};

HttpsOutcome https_get(std::string_view url, const HttpsOptions& options);

}  // namespace zantry
